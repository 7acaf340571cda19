#pragma once

#include <memory>

namespace vorlen::live {

// The driver that holds a part, for the work a part leaves on the loop: holding the handle keeps the driver (and so
// the part) alive; it is empty once the driver is going.
class LivePartOwner {
public:
    virtual std::shared_ptr<void> ownerHandle() = 0;

    template <class Part> std::shared_ptr<Part> partHandle(Part& part)
    {
        auto owner = ownerHandle();
        return owner ? std::shared_ptr<Part>(std::move(owner), &part) : nullptr;
    }

protected:
    ~LivePartOwner() = default;
};

} // namespace vorlen::live

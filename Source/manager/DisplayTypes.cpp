#include "manager/DisplayTypes.hpp"

#include <utility>

namespace vorlen {

SceneElement SceneElement::with(std::string mark) const
{
    SceneElement copy = *this;
    copy.change = std::move(mark);
    return copy;
}

SceneFrame SceneFrame::asReplay() const
{
    SceneFrame copy = *this;
    copy.replay = true;
    for (auto& element : copy.elements) {
        element.change = "created";
    }
    return copy;
}

} // namespace vorlen

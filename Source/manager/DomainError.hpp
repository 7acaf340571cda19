#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vorlen {

// A failure named by a domain and a code, with a sentence for people; the form
// of the unpair and media-volume errors, which the facade passes on unchanged.
class DomainError : public std::exception {
public:
    DomainError(std::string domain, std::int64_t code, std::string description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description))
    {
    }

    const std::string& domain() const noexcept { return domain_; }
    std::int64_t code() const noexcept { return code_; }
    const std::string& localizedDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string domain_;
    std::int64_t code_;
    std::string description_;
};

} // namespace vorlen

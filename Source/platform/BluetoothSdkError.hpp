#pragma once

#include <exception>
#include <optional>
#include <string>

namespace vorlen {

// The kit's one error: a stable snake_case code for programs, a sentence for people, and the glasses' own failure
// code when their report named one.
class BluetoothSdkError : public std::exception {
public:
    BluetoothSdkError(std::string code, std::string message, std::optional<std::string> failureCode);

    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const std::optional<std::string>& failureCode() const noexcept { return failureCode_; }

    // The localized description is always the message.
    const std::string& errorDescription() const noexcept { return message_; }
    // "{code}: {message}", the form that reaches logs.
    std::string description() const;

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string code_;
    std::string message_;
    std::optional<std::string> failureCode_;
};

} // namespace vorlen

#include "vorlen/platform/BluetoothSdkError.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(BluetoothSdkError, DescriptionIsCodeAndMessageWithoutFailureCode)
{
    const BluetoothSdkError error("request_timeout", "Photo request timed out waiting for glasses response.",
                                  std::string("E42"));
    EXPECT_EQ(error.description(), "request_timeout: Photo request timed out waiting for glasses response.");
    EXPECT_EQ(error.errorDescription(), error.message());
    EXPECT_STREQ(error.what(), "Photo request timed out waiting for glasses response.");
    EXPECT_EQ(error.failureCode(), "E42");
}

TEST(BluetoothSdkError, KeepsEmptyTextsAndAbsentFailureCode)
{
    const BluetoothSdkError error("", "", std::nullopt);
    EXPECT_EQ(error.code(), "");
    EXPECT_EQ(error.description(), ": ");
    EXPECT_FALSE(error.failureCode().has_value());
}

TEST(BluetoothSdkError, IsThrownAsStdException)
{
    try {
        throw BluetoothSdkError("sdk_closed", "Bluetooth SDK is closed.", std::nullopt);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Bluetooth SDK is closed.");
    }
}

} // namespace
} // namespace vorlen

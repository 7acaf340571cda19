/*
 * Runs each id maker through a table row that pairs it with a pattern, and checks that its id fits
 * and that a second one differs.
 */
#include "vorlen/sdk/RequestIds.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

using namespace vorlen;

TEST(RequestIds, FormsCarryAFreshUuid)
{
    // Upper-case hex only, so an id with a lower-case UUID fails its case.
    const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
    struct Case {
        const char* name;
        std::function<std::string()> make;
        std::string pattern;
    };
    const Case cases[] = {
        {"settings", [] { return settingsRequestId("gallery_mode"); }, "settings-gallery_mode-" + uuid},
        {"wifi scan", [] { return wifiScanRequestId(); }, "scan-" + uuid},
        {"wifi forget", [] { return wifiForgetRequestId(); }, "forget-" + uuid},
        {"saved networks", [] { return savedWifiNetworksRequestId(); }, "saved-" + uuid},
        {"stream", [] { return streamRequestId(); }, "sdk-" + uuid},
        {"version info", [] { return versionInfoRequestId(); }, uuid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = c.make();
        // regex_match needs the whole string to fit, so extra text before or after the pattern
        // fails too.
        EXPECT_TRUE(std::regex_match(a, std::regex(c.pattern))) << a;
        EXPECT_NE(a, c.make());
    }
}

#pragma once

#include "vorlen/g1/G1Commands.hpp"
#include "vorlen/manager/display/DisplayPlaceholders.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::g1 {

// One phone notification as the glasses read it.
struct NCSNotification {
    std::int64_t msgId = 0;
    std::int64_t type = 1;
    std::string appIdentifier;
    std::string title;
    std::string subtitle;
    std::string message;
    // Seconds since 1970 and the same moment as local "yyyy-MM-dd HH:mm:ss".
    std::int64_t timeS = 0;
    std::string date;
    std::string displayName;

    // Stamped with the current time; the time source fixes the clock, zone and locale.
    static NCSNotification make(std::int64_t msgId, std::string appIdentifier, std::string title, std::string subtitle,
                                std::string message, std::string displayName, std::int64_t type = 1,
                                const DisplayTimeSource& time = {});

    nlohmann::json toJson() const;
    // Throws nlohmann::json::exception when a key is missing or of the wrong type.
    static NCSNotification fromJson(const nlohmann::json& json);
};

// The envelope the glasses take a notification in; its type is always "Add".
struct G1Notification {
    NCSNotification ncsNotification;
    std::string type = "Add";

    // The envelope as a JSON object; empty when it cannot be written.
    nlohmann::json toJson() const;
    std::optional<Bytes> toData() const;
    // Reads only "ncs_notification"; throws when it is missing or malformed.
    static G1Notification fromJson(const nlohmann::json& json);
    // Packets 0x4B, 0x00, count, index, piece of 176 bytes; none when the JSON cannot be written or needs more
    // than 255 packets.
    std::vector<Bytes> constructNotification() const;
};

// An AI answer split into lines and pages.
class AiResponseToG1Model {
public:
    AiResponseToG1Model(std::vector<std::string> lines, std::uint8_t totalPages, bool newScreen,
                        std::uint8_t currentPage, std::uint8_t maxPages, DisplayStatus status);

    std::vector<std::string> lines;
    std::uint8_t totalPages;
    bool newScreen;
    std::uint8_t maxPages;
    DisplayStatus status;

    std::uint8_t currentPage() const { return currentPage_; }
    // Logs every change.
    void setCurrentPage(std::uint8_t page);

private:
    std::uint8_t currentPage_;
};

struct ThirdPartyCloudApp {
    std::string packageName;
    std::string name;
    std::string description;
    std::string webhookURL;
    std::string logoURL;
    bool isRunning = false;
};

} // namespace vorlen::g1

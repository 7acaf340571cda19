#pragma once

#include "live/support/CameraGlassesLink.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <chrono>
#include <map>
#include <string>

namespace vorlen::live::testing {

using namespace std::chrono_literals;
using peers::LiveGlassesPeer;

// The camera glasses with the plain peer, connected by name.
class LiveLinkTest : public CameraGlassesLink<LiveGlassesPeer> {
protected:
    // Connected and set up, as a connect by name makes it.
    void connect()
    {
        driver = makeDriver();
        driver->connectById(peer->name());
        ASSERT_TRUE(linkUp());
    }

    // The pairing trace, for failure messages.
    std::string trace() const
    {
        std::string out;
        for (const auto& m : log.messages())
            if (m.rfind("PAIRFLOW: ", 0) == 0)
                out += m + "\n";
        return out;
    }

    // The store's search results for the camera glasses, by name.
    static std::map<std::string, nlohmann::json> searchResults()
    {
        std::map<std::string, nlohmann::json> out;
        const auto list = DeviceStore::shared().get("bluetooth", "searchResults");
        if (list && list->is_array())
            for (const auto& entry : *list)
                if (entry.contains("name"))
                    out[entry["name"].get<std::string>()] = entry;
        return out;
    }
};

} // namespace vorlen::live::testing

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorlen {

// The folders the kit keeps files in, in place of the phone's file-manager folders. Each is the XDG folder
// (or its usual fallback under $HOME) with an application sub-folder, created on first use:
//   documents            $XDG_DATA_HOME (~/.local/share)/<app>/Documents
//   applicationSupport   $XDG_DATA_HOME (~/.local/share)/<app>
//   caches               $XDG_CACHE_HOME (~/.cache)/<app>
//   config               $XDG_CONFIG_HOME (~/.config)/<app>
//   temporary            $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, then /<app>
// Tests call setRoot() to put every folder under one root (<root>/documents, <root>/caches, ...).
class Paths {
public:
    static constexpr const char* defaultAppName = "VorlenBluetoothSDK";

    static std::filesystem::path documents();
    static std::filesystem::path caches();
    static std::filesystem::path applicationSupport();
    static std::filesystem::path temporary();
    static std::filesystem::path config();

    // The sub-folder name used under each XDG folder (default "VorlenBluetoothSDK"); the app sets its own.
    static void setAppName(std::string name);
    static std::string appName();

    static void setRoot(std::filesystem::path root);
    static void resetRoot();
    static std::optional<std::filesystem::path> root();
};

} // namespace vorlen

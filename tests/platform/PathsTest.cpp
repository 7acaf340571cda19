/*
 * Checks where Paths places its folders: under a test root, under the XDG variables, or under HOME
 * when those are missing or unusable. Asking for a folder also creates it. Tests that need the
 * environment rules call resetRoot after setting their variables, and ScopedEnv puts the variables
 * back at the end.
 */
#include "vorlen/platform/Paths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

using namespace vorlen;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    ~ScopedEnv()
    {
        // An empty optional means the variable did not exist before, so it is removed again and
        // not left behind as an empty string.
        for (const auto& [name, old] : saved_) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        // Only the first change of a name records the old value. XDG_RUNTIME_DIR is set twice in
        // one test below; saving on the second call would restore that test's own path.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // The text is copied because the pointer from getenv may stop being valid once the
            // variable is changed.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Paths, TestRootHoldsEveryFolderAndCreatesThem)
{
    test::TempPathsRoot root;
    auto r = root.path();
    EXPECT_EQ(Paths::root(), r);
    // Building this table calls each getter, and that is what creates the folders the loop then
    // looks for.
    const std::pair<fs::path, fs::path> cases[] = {
        {Paths::documents(), r / "documents" / "VorlenBluetoothSDK"},
        {Paths::caches(), r / "caches" / "VorlenBluetoothSDK"},
        {Paths::applicationSupport(), r / "application-support" / "VorlenBluetoothSDK"},
        {Paths::temporary(), r / "tmp" / "VorlenBluetoothSDK"},
        {Paths::config(), r / "config" / "VorlenBluetoothSDK"},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got, want);
        EXPECT_TRUE(fs::is_directory(want)) << want;
    }
}

TEST(Paths, XdgVariablesAreFollowed)
{
    test::TempDir dir("vorlen-xdg");
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("XDG_CACHE_HOME", (dir / "cache").string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("XDG_RUNTIME_DIR", (dir / "run").string());
    Paths::resetRoot();

    // Documents sits inside the application support folder, since both come from XDG_DATA_HOME.
    EXPECT_EQ(Paths::documents(), dir / "data" / "VorlenBluetoothSDK" / "Documents");
    EXPECT_EQ(Paths::applicationSupport(), dir / "data" / "VorlenBluetoothSDK");
    EXPECT_EQ(Paths::caches(), dir / "cache" / "VorlenBluetoothSDK");
    EXPECT_EQ(Paths::config(), dir / "config" / "VorlenBluetoothSDK");
    EXPECT_EQ(Paths::temporary(), dir / "run" / "VorlenBluetoothSDK");
    EXPECT_TRUE(fs::is_directory(dir / "data" / "VorlenBluetoothSDK" / "Documents"));

    // Without a runtime folder the temporary path moves to TMPDIR. No resetRoot is needed in
    // between, so the variables are read again on each call.
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("TMPDIR", (dir / "tmp").string());
    EXPECT_EQ(Paths::temporary(), dir / "tmp" / "VorlenBluetoothSDK");
}

TEST(Paths, FallBackUnderHomeWhenVariablesAreMissingOrRelative)
{
    test::TempDir dir("vorlen-home");
    ScopedEnv env;
    env.set("HOME", dir.path().string());
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_CACHE_HOME", "relative/cache"); // not absolute: ignored, as XDG says
    // An empty value counts as missing, so the config folder falls back to .config under HOME.
    env.set("XDG_CONFIG_HOME", "");
    Paths::resetRoot();

    EXPECT_EQ(Paths::documents(), dir / ".local" / "share" / "VorlenBluetoothSDK" / "Documents");
    EXPECT_EQ(Paths::caches(), dir / ".cache" / "VorlenBluetoothSDK");
    EXPECT_EQ(Paths::config(), dir / ".config" / "VorlenBluetoothSDK");
}

TEST(Paths, AppNameNamesTheSubFolder)
{
    test::TempPathsRoot root;
    Paths::setAppName("VorlenExample");
    EXPECT_EQ(Paths::caches(), root.path() / "caches" / "VorlenExample");
    // An empty name brings the default back, which also keeps the example name from reaching later
    // tests.
    Paths::setAppName("");
    EXPECT_EQ(Paths::appName(), "VorlenBluetoothSDK");
}

} // namespace

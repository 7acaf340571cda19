#include "vorlen/platform/Paths.hpp"

#include "vorlen/platform/Log.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace vorlen {
namespace {

struct PathsState {
    std::mutex mutex;
    std::optional<std::filesystem::path> root;
    std::string appName = Paths::defaultAppName;
};

PathsState& pathsState()
{
    // Never destroyed: a detached worker (the script benchmark's) may still resolve a folder while the process exits.
    static auto* s = new PathsState;
    return *s;
}

// XDG requires the variables to hold absolute paths; anything else is ignored.
std::optional<std::filesystem::path> envPath(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    std::filesystem::path p(v);
    if (!p.is_absolute())
        return std::nullopt;
    return p;
}

std::filesystem::path home()
{
    if (auto h = envPath("HOME"))
        return *h;
    return std::filesystem::temp_directory_path();
}

enum class Kind { documents, caches, applicationSupport, temporary, config };

std::filesystem::path resolve(Kind kind)
{
    std::optional<std::filesystem::path> root;
    std::string app;
    {
        auto& s = pathsState();
        std::lock_guard lock(s.mutex);
        root = s.root;
        app = s.appName;
    }
    std::filesystem::path dir;
    if (root) {
        switch (kind) {
        case Kind::documents:
            dir = *root / "documents";
            break;
        case Kind::caches:
            dir = *root / "caches";
            break;
        case Kind::applicationSupport:
            dir = *root / "application-support";
            break;
        case Kind::temporary:
            dir = *root / "tmp";
            break;
        case Kind::config:
            dir = *root / "config";
            break;
        }
        dir /= app;
    } else {
        switch (kind) {
        case Kind::documents:
            dir = envPath("XDG_DATA_HOME").value_or(home() / ".local" / "share") / app / "Documents";
            break;
        case Kind::applicationSupport:
            dir = envPath("XDG_DATA_HOME").value_or(home() / ".local" / "share") / app;
            break;
        case Kind::caches:
            dir = envPath("XDG_CACHE_HOME").value_or(home() / ".cache") / app;
            break;
        case Kind::config:
            dir = envPath("XDG_CONFIG_HOME").value_or(home() / ".config") / app;
            break;
        case Kind::temporary: {
            auto base = envPath("XDG_RUNTIME_DIR");
            if (!base)
                base = envPath("TMPDIR");
            dir = base.value_or("/tmp") / app;
            break;
        }
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        Logger("Paths").error("could not create " + dir.string() + ": " + ec.message());
    return dir;
}

} // namespace

std::filesystem::path Paths::documents()
{
    return resolve(Kind::documents);
}
std::filesystem::path Paths::caches()
{
    return resolve(Kind::caches);
}
std::filesystem::path Paths::applicationSupport()
{
    return resolve(Kind::applicationSupport);
}
std::filesystem::path Paths::temporary()
{
    return resolve(Kind::temporary);
}
std::filesystem::path Paths::config()
{
    return resolve(Kind::config);
}

void Paths::setAppName(std::string name)
{
    std::lock_guard lock(pathsState().mutex);
    pathsState().appName = name.empty() ? std::string(defaultAppName) : std::move(name);
}

std::string Paths::appName()
{
    std::lock_guard lock(pathsState().mutex);
    return pathsState().appName;
}

void Paths::setRoot(std::filesystem::path root)
{
    std::lock_guard lock(pathsState().mutex);
    pathsState().root = std::move(root);
}

void Paths::resetRoot()
{
    std::lock_guard lock(pathsState().mutex);
    pathsState().root.reset();
}

std::optional<std::filesystem::path> Paths::root()
{
    std::lock_guard lock(pathsState().mutex);
    return pathsState().root;
}

} // namespace vorlen

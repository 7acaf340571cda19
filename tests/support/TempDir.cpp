/*
 * Creates and removes temporary folders with small file helpers, and moves the process-wide Paths
 * root into such a folder while a test runs.
 */
#include "support/TempDir.hpp"

#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vorlen::test {

TempDir::TempDir(const std::string& prefix)
{
    // mkdtemp replaces the six X in place, so it needs a writable string, which afterwards holds
    // the real folder name.
    auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::list(const std::filesystem::path& dir) const
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(path_ / dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void TempDir::write(const std::filesystem::path& name, const std::string& content) const
{
    auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string TempDir::read(const std::filesystem::path& name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream buffer;
    // A missing file reads as an empty string, just like an empty one.
    buffer << in.rdbuf();
    return buffer.str();
}

TempPathsRoot::TempPathsRoot() : dir_("vorlen-paths")
{
    Defaults::resetStandard();
    Paths::setRoot(dir_.path());
}

TempPathsRoot::~TempPathsRoot()
{
    // Runs before dir_ is destroyed, so the folder still exists while the store and the root are
    // reset.
    Defaults::resetStandard();
    Paths::resetRoot();
}

} // namespace vorlen::test

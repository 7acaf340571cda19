#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlen::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vorlen-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Names of the entries directly inside `dir` (default: the folder itself), sorted.
    std::vector<std::string> list(const std::filesystem::path& dir = {}) const;
    void write(const std::filesystem::path& name, const std::string& content) const;
    std::string read(const std::filesystem::path& name) const;

private:
    std::filesystem::path path_;
};

// Puts Paths under a fresh TempDir for the life of the object and drops the process-wide Defaults store on
// both ends, so each test sees an empty standard store.
class TempPathsRoot {
public:
    TempPathsRoot();
    ~TempPathsRoot();
    TempPathsRoot(const TempPathsRoot&) = delete;
    TempPathsRoot& operator=(const TempPathsRoot&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

} // namespace vorlen::test

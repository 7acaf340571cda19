#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Base64.hpp"

#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Paths.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace vorlen {
namespace {

using nlohmann::json;

const Logger& logger()
{
    static const Logger log("Defaults");
    return log;
}

// Bytes are kept as {"$bytes": "<base64>"} so that the file stays plain JSON.
constexpr const char* bytesTag = "$bytes";
constexpr const char* tempMarker = ".tmp-";

struct StoreFile {
    enum class Kind { missing, unreadable, corrupt, ok } kind = Kind::missing;
    json values;
    std::string problem;
};

bool isBytesObject(const json& v)
{
    return v.is_object() && v.size() == 1 && v.contains(bytesTag) && v.at(bytesTag).is_string();
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable.
void syncFolder(const std::filesystem::path& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Checked before the value is copied: copying, writing and comparing all recurse.
bool refusedAsTooDeep(const std::string& key, const json& value)
{
    if (!nestsTooDeeply(value))
        return false;
    logger().error("Defaults: " + key + " nests deeper than " + std::to_string(maxJsonDepth) + " levels; not stored");
    return true;
}

// nlohmann refuses to write text that is not UTF-8; refused before it can block every later write.
bool refusedAsNotUtf8(const std::string& key, const json& value)
{
    try {
        (void)json{{key, value}}.dump();
        return false;
    } catch (const json::exception&) {
        logger().error("Defaults: value for a key is not valid UTF-8; not stored");
        return true;
    }
}

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// Held while a store reads and replaces its file, so that no other store on the file, in this process or another,
// writes in between or takes a temporary file still being written for a crash's leftover. The folder is locked:
// the file itself is replaced by every write. A run stopped or hung while holding it must not stall this one's
// saves for good, so it is tried for a bounded time (another process's lock: real time, not the kit's clock), and
// the write goes on without it. Stores of this process first take their turn in line: they are alive, so the wait
// is bounded by their own writes, and a poll of the folder's lock would keep losing to a store that takes it again at
// once (its write then going on without the lock, over another's).
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& file)
        : turn_(), fd_(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ < 0)
            return;
        for (int attempt = 0; attempt < lockAttempts; ++attempt) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno == EINTR) {
                --attempt;
                continue;
            }
            if (errno != EWOULDBLOCK)
                break;
            std::this_thread::sleep_for(lockPause);
        }
        logger().error("Defaults: the folder of " + file.string() +
                       " is held by another run; going on without its lock");
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return held_; }

private:
    static constexpr int lockAttempts = 50;
    static constexpr std::chrono::milliseconds lockPause{20}; // 1 s in all

    // First come, first served: a std::mutex lets the store that just let go take it again before a waiter wakes.
    class Turn {
    public:
        Turn()
        {
            std::unique_lock lock(line().mutex);
            const auto mine = line().next++;
            line().changed.wait(lock, [&] { return line().serving == mine; });
        }
        ~Turn()
        {
            {
                std::lock_guard lock(line().mutex);
                ++line().serving;
            }
            line().changed.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        struct Line {
            std::mutex mutex;
            std::condition_variable changed;
            std::uint64_t next = 0;
            std::uint64_t serving = 0;
        };
        // Never destroyed: a store may still write while static objects go at exit.
        static Line& line()
        {
            static auto* shared = new Line;
            return *shared;
        }
    };

    Turn turn_;
    int fd_;
    bool held_ = false;
};

// Sets or removes one key; true when that changed `values`.
bool put(json& values, const std::string& key, const std::optional<json>& value)
{
    if (!value)
        return values.erase(key) > 0;
    auto it = values.find(key);
    if (it != values.end() && *it == *value)
        return false;
    values[key] = *value;
    return true;
}

// Reads without blocking on a FIFO and tells a file that cannot be read apart from one that is not JSON.
StoreFile readStoreFile(const std::filesystem::path& file)
{
    StoreFile out;
    auto unreadable = [&out](int error) {
        out.kind = StoreFile::Kind::unreadable;
        out.problem = std::string("cannot be read (") + std::strerror(error) + ")";
        return out;
    };
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return out;
        return unreadable(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno ? errno : EINVAL;
        ::close(fd);
        return unreadable(error);
    }
    std::string text;
    char block[65536];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return unreadable(error);
        }
        if (n == 0)
            break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A deeper file would load, then overflow the stack at the first write or read of the key.
    auto read = readJson(text);
    out.kind = StoreFile::Kind::corrupt;
    if (read.tooDeep) {
        out.problem = read.error;
    } else if (read.value.is_discarded()) {
        out.problem = "is not valid JSON";
    } else if (!read.value.is_object()) {
        out.problem = "does not hold a JSON object";
    } else {
        out.kind = StoreFile::Kind::ok;
        out.values = std::move(read.value);
    }
    return out;
}

std::mutex standardMutex;
std::unique_ptr<Defaults> standardStore;

} // namespace

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file))
{
    load();
}

Defaults& Defaults::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardStore)
        standardStore = std::make_unique<Defaults>(Paths::config() / "defaults.json");
    return *standardStore;
}

void Defaults::resetStandard()
{
    std::lock_guard lock(standardMutex);
    standardStore.reset();
}

void Defaults::load()
{
    std::error_code ec;
    auto dir = file_.parent_path();
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);

    FolderLock lock(file_);
    // A temporary file is left only by a crash before its rename, and holds nothing the main file lacks that was
    // ever reported as written: a write in flight holds the lock taken here. Without the lock one may be another
    // run's write in flight, so all stay.
    auto prefix = file_.filename().string() + tempMarker;
    for (auto it = std::filesystem::directory_iterator(folderOf(file_), ec);
         lock.held() && !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) {
            std::error_code rmEc;
            std::filesystem::remove(it->path(), rmEc);
        }
    }

    auto read = readStoreFile(file_);
    switch (read.kind) {
    case StoreFile::Kind::missing:
        return;
    case StoreFile::Kind::ok:
        values_ = std::move(read.values);
        return;
    case StoreFile::Kind::corrupt:
        openingProblem_ = keepAside(read.problem);
        return;
    case StoreFile::Kind::unreadable:
        // Not known to be broken: each write reads it again and leaves it alone until it can be read.
        openingProblem_ = "Defaults file " + file_.string() + " " + read.problem + "; left in place, starting empty";
        logger().error(*openingProblem_);
        return;
    }
}

std::string Defaults::keepAside(const std::string& problem)
{
    // Keep the unreadable file for inspection rather than overwrite it with the next change.
    std::error_code ec;
    std::filesystem::path aside;
    for (int n = 1;; ++n) {
        aside = file_;
        aside += ".corrupt-" + std::to_string(n);
        if (!std::filesystem::exists(aside, ec))
            break;
    }
    std::filesystem::rename(file_, aside, ec);
    const auto line =
        ec ? "Defaults file " + file_.string() + " " + problem + " and could not be moved aside (" + ec.message() +
                 "); starting empty"
           : "Defaults file " + file_.string() + " " + problem + "; kept as " + aside.string() + ", starting empty";
    logger().error(line);
    return line;
}

bool Defaults::commit(const std::function<Changes(const json& values)>& decide)
{
    FolderLock lock(file_);
    auto read = readStoreFile(file_);
    if (read.kind == StoreFile::Kind::unreadable) {
        // Not known to be broken: replacing it would lose every setting in it. Kept for when it can be read.
        for (auto& [key, value] : decide(values_)) {
            put(values_, key, value);
            unwritten_[key] = std::move(value); // the file may hold the key
        }
        logger().error("Defaults: " + file_.string() + " " + read.problem +
                       "; the change is kept in memory and the file is left alone");
        return false;
    }
    if (read.kind == StoreFile::Kind::corrupt)
        keepAside(read.problem);
    // What the file holds now, under the changes made here that it does not hold yet, then this one: another
    // store's keys are kept.
    json values = read.kind == StoreFile::Kind::ok ? std::move(read.values) : json::object();
    bool changed = false;
    for (const auto& [key, value] : unwritten_)
        changed = put(values, key, value) || changed;
    for (auto& [key, value] : decide(values)) {
        changed = put(values, key, value) || changed;
        unwritten_[key] = std::move(value);
    }
    values_ = std::move(values);
    if (changed && !writeFile())
        return false;
    unwritten_.clear();
    return true;
}

bool Defaults::writeFile()
{
    static std::atomic<unsigned> counter{0};
    auto text = values_.dump(2) + "\n";
    auto temp = file_;
    temp += std::string(tempMarker) + std::to_string(::getpid()) + "-" + std::to_string(counter++);

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        logger().error("Defaults: cannot create " + temp.string() + ": " + std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temp.c_str(), file_.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        logger().error("Defaults: cannot write " + file_.string() + ": " + std::strerror(savedErrno));
        return false;
    }
    syncFolder(folderOf(file_));
    return true;
}

void Defaults::store(const std::string& key, json value)
{
    if (refusedAsNotUtf8(key, value))
        return;
    std::lock_guard lock(mutex_);
    lastWriteOk_ = commit([&](const json&) { return Changes{{key, std::move(value)}}; });
}

void Defaults::update(const std::function<Changes(const json& values)>& decide)
{
    std::lock_guard lock(mutex_);
    lastWriteOk_ = commit([&](const json& values) {
        auto changes = decide(values);
        for (const auto& [key, value] : changes)
            if (value && (refusedAsTooDeep(key, *value) || refusedAsNotUtf8(key, *value)))
                return Changes{};
        return changes;
    });
}

void Defaults::setString(const std::string& key, std::string_view value)
{
    store(key, std::string(value));
}
void Defaults::setInteger(const std::string& key, std::int64_t value)
{
    store(key, value);
}
void Defaults::setBool(const std::string& key, bool value)
{
    store(key, value);
}

void Defaults::setDouble(const std::string& key, double value)
{
    if (!std::isfinite(value)) {
        logger().error("Defaults: " + key + " is not a finite number; not stored");
        return;
    }
    store(key, value);
}

void Defaults::setBytes(const std::string& key, const std::vector<std::uint8_t>& value)
{
    store(key, json{{bytesTag, base64Encode(value)}});
}

void Defaults::setList(const std::string& key, const json& array)
{
    if (!array.is_array()) {
        logger().error("Defaults: " + key + " is not a list; not stored");
        return;
    }
    if (refusedAsTooDeep(key, array))
        return;
    store(key, array);
}

void Defaults::setDictionary(const std::string& key, const json& object)
{
    if (!object.is_object()) {
        logger().error("Defaults: " + key + " is not a dictionary; not stored");
        return;
    }
    if (refusedAsTooDeep(key, object))
        return;
    store(key, object);
}

void Defaults::setStringMap(const std::string& key, const std::map<std::string, std::string>& value)
{
    json object = json::object();
    for (const auto& [k, v] : value)
        object[k] = v;
    store(key, std::move(object));
}

std::optional<json> Defaults::lookup(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> Defaults::string(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (!v.is_string())
        return std::nullopt;
    return v.get<std::string>();
}

std::optional<std::int64_t> Defaults::integer(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> Defaults::doubleValue(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (!v.is_number())
        return std::nullopt;
    return v.get<double>();
}

std::optional<bool> Defaults::boolValue(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (!v.is_boolean())
        return std::nullopt;
    return v.get<bool>();
}

std::optional<std::vector<std::uint8_t>> Defaults::bytes(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (!isBytesObject(v))
        return std::nullopt;
    return base64Decode(v.at(bytesTag).get<std::string>());
}

std::optional<json> Defaults::list(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (!v.is_array())
        return std::nullopt;
    return v;
}

std::optional<json> Defaults::dictionary(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (!v.is_object() || isBytesObject(v))
        return std::nullopt;
    return v;
}

std::optional<std::map<std::string, std::string>> Defaults::stringMap(const std::string& key) const
{
    auto found = lookup(key);
    if (!found)
        return std::nullopt;
    const json& v = *found;
    if (!v.is_object() || isBytesObject(v))
        return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, item] : v.items()) {
        if (!item.is_string())
            return std::nullopt;
        out.emplace(k, item.get<std::string>());
    }
    return out;
}

void Defaults::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    lastWriteOk_ = commit([&](const json&) { return Changes{{key, std::nullopt}}; });
}

bool Defaults::contains(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::vector<std::string> Defaults::keys() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [k, v] : values_.items())
        out.push_back(k);
    return out;
}

bool Defaults::lastWriteSucceeded() const
{
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

} // namespace vorlen

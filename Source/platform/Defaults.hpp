#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The kit's typed key-value store, in place of the phone's user defaults. All values live in one JSON file that
// is rewritten atomically on every change (temporary file in the same folder, fsync, rename), so a crash never
// loses or half-writes what was set before it. Each change is made onto what the file holds at that moment, under
// an advisory lock on its folder, so that stores on one file in several processes keep each other's keys. Reads
// come from memory: what the file held when opened, with the changes made here, as of the last write.
// Thread-safe. A value read as another type than it was stored with reads as absent.
class Defaults {
public:
    // Keys to set (to a value) or to remove (none).
    using Changes = std::map<std::string, std::optional<nlohmann::json>>;

    // Opens (or starts) the store at `file`. A file that cannot be parsed is moved aside to
    // "<file>.corrupt-<n>" and the store starts empty. A file that cannot be read at all (no permission, a
    // folder) is left in place: the store starts empty and every write fails, leaving the file alone, until
    // it can be read again; the file's values are then kept under the changes made meanwhile.
    explicit Defaults(std::filesystem::path file);
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The process-wide store at <config>/VorlenBluetoothSDK/defaults.json (see Paths::config()), opened on
    // first use.
    static Defaults& standard();
    // Drops the process-wide store so that the next standard() opens it afresh (after Paths::setRoot in tests).
    static void resetStandard();

    const std::filesystem::path& file() const { return file_; }
    // The line logged when opening could not take the file as it was (set aside, or left in place unread), so that
    // a host can show the user why the settings start empty; nothing when it opened cleanly. Fixed once constructed.
    const std::optional<std::string>& openingProblem() const { return openingProblem_; }

    void setString(const std::string& key, std::string_view value);
    void setInteger(const std::string& key, std::int64_t value);
    void setDouble(const std::string& key, double value); // NaN and infinities are not stored
    void setBool(const std::string& key, bool value);
    void setBytes(const std::string& key, const std::vector<std::uint8_t>& value);
    void setList(const std::string& key, const nlohmann::json& array);        // must be a JSON array
    void setDictionary(const std::string& key, const nlohmann::json& object); // must be a JSON object
    void setStringMap(const std::string& key, const std::map<std::string, std::string>& value);

    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const; // integers read as doubles too
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> bytes(const std::string& key) const;
    std::optional<nlohmann::json> list(const std::string& key) const;
    std::optional<nlohmann::json> dictionary(const std::string& key) const;
    std::optional<std::map<std::string, std::string>> stringMap(const std::string& key) const;

    void remove(const std::string& key);
    // Makes the changes `decide` gives for the values as the file holds them now, in one write; no other store on
    // the file writes in between. Nothing is written when they change nothing. A value that could not be written
    // (not UTF-8, nested too deeply) drops the whole set. `decide` runs under the store's lock: it must not use it.
    void update(const std::function<Changes(const nlohmann::json& values)>& decide);
    bool contains(const std::string& key) const;
    std::vector<std::string> keys() const;

    // False when the last write to disk failed (the value is kept in memory and written with the next change).
    bool lastWriteSucceeded() const;

private:
    void load();
    std::optional<nlohmann::json> lookup(const std::string& key) const;
    void store(const std::string& key, nlohmann::json value);
    std::string keepAside(const std::string& problem); // the line it logged
    // These two are called with mutex_ held.
    bool commit(const std::function<Changes(const nlohmann::json& values)>& decide);
    bool writeFile();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    bool lastWriteOk_ = true;
    std::optional<std::string> openingProblem_;
    // Changes the file does not hold yet (it could not be read or written): made again with the next write.
    Changes unwritten_;
};

} // namespace vorlen

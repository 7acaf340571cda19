#pragma once

#include "vorlen/types/VersionInfoResult.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

struct VersionInfoAccumulatorOutcome {
    enum class Kind { complete, ignored, waiting };
    Kind kind = Kind::ignored;
    std::optional<VersionInfoResult> result; // only for complete

    static VersionInfoAccumulatorOutcome complete(VersionInfoResult r) { return {Kind::complete, std::move(r)}; }
    static VersionInfoAccumulatorOutcome ignored() { return {Kind::ignored, std::nullopt}; }
    static VersionInfoAccumulatorOutcome waiting() { return {Kind::waiting, std::nullopt}; }
};

// Merges the "version_info" bodies that answer one waiting request: indexed
// chunks (at most 16, merged in index order) or the older message kinds
// "version_info", "version_info_1", "version_info_2", "version_info_3".
// A body that does not fit is ignored and changes nothing. Main loop only.
class VersionInfoResponseAccumulator {
public:
    static constexpr std::string_view responseChunkKey = "_responseChunk";
    static constexpr std::string_view responseRequestIdKey = "_responseRequestId";
    static constexpr std::string_view responseIndexKey = "_responseChunkIndex";
    static constexpr std::string_view responseCountKey = "_responseChunkCount";
    static constexpr std::string_view responseFinalKey = "_responseFinal";
    static constexpr std::string_view responseSidKey = "_responseSid";
    // Any one of these makes a body an indexed chunk.
    static constexpr std::array<std::string_view, 4> modernKeys{responseRequestIdKey, responseIndexKey,
                                                                responseCountKey, responseFinalKey};

    explicit VersionInfoResponseAccumulator(std::string expectedRequestId);

    VersionInfoAccumulatorOutcome accept(const nlohmann::json& body);

    const std::string& expectedRequestId() const { return expectedRequestId_; }

private:
    static std::optional<std::int64_t> integer(const nlohmann::json* value);
    void merge(const nlohmann::json& chunk);
    VersionInfoAccumulatorOutcome finish();
    VersionInfoAccumulatorOutcome acceptIndexed(const nlohmann::json& body);
    VersionInfoAccumulatorOutcome acceptLegacy(const nlohmann::json& body);

    std::string expectedRequestId_;
    nlohmann::json values_ = nlohmann::json::object();
    std::map<std::int64_t, nlohmann::json> chunks_;
    std::optional<std::int64_t> count_;
    std::optional<std::string> sid_;
    bool legacyStarted_ = false;
    bool legacyTwoChunkResponse_ = false;
    bool completed_ = false;
};

} // namespace vorlen

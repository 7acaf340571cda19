/*
 * Collects JSON bodies until they make up one version answer, then hands back the merged result.
 * accept sends a body with any indexed key to acceptIndexed and the rest to acceptLegacy; both
 * fill values_ through merge and end in finish. Once an indexed chunk has been accepted, older
 * kinds are ignored, and after finish so is everything.
 */
#include "vorlen/utils/VersionInfoResponseAccumulator.hpp"

#include "vorlen/types/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace vorlen {
namespace {

const nlohmann::json* entry(const nlohmann::json& body, std::string_view key)
{
    if (!body.is_object())
        return nullptr;
    auto it = body.find(std::string(key));
    return it == body.end() ? nullptr : &*it;
}

bool isText(const nlohmann::json* v, std::string_view text)
{
    return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

} // namespace

VersionInfoResponseAccumulator::VersionInfoResponseAccumulator(std::string expectedRequestId)
    : expectedRequestId_(std::move(expectedRequestId))
{
}

std::optional<std::int64_t> VersionInfoResponseAccumulator::integer(const nlohmann::json* value)
{
    if (!value || !value->is_number())
        return std::nullopt; // text is not parsed and a boolean is no number here
    const double d = value->get<double>();
    // Index and count both pass through here: 3 and 3.0 give 3, while 0, 2.5 and 17 give nothing.
    // The range test comes before the cast, so the value fits.
    if (!std::isfinite(d) || d < 1 || d > 16 || d != std::floor(d))
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

void VersionInfoResponseAccumulator::merge(const nlohmann::json& chunk)
{
    if (!chunk.is_object())
        return;
    for (auto it = chunk.begin(); it != chunk.end(); ++it) {
        const auto& key = it.key();
        // Keys starting with "_response" describe the chunk, not the version, so they stay out of
        // values_.
        if (key.rfind("_response", 0) == 0 || key == "type")
            continue;
        // An empty string does not overwrite a value from an earlier chunk; other values do, so
        // the later chunk wins.
        if (it->is_string() && it->get_ref<const std::string&>().empty())
            continue;
        values_[key] = *it;
    }
}

VersionInfoAccumulatorOutcome VersionInfoResponseAccumulator::finish()
{
    completed_ = true;
    return VersionInfoAccumulatorOutcome::complete(VersionInfoResult::fromValues(values_));
}

VersionInfoAccumulatorOutcome VersionInfoResponseAccumulator::accept(const nlohmann::json& body)
{
    if (completed_)
        return VersionInfoAccumulatorOutcome::ignored();
    for (auto key : modernKeys)
        if (entry(body, key))
            return acceptIndexed(body);
    return acceptLegacy(body);
}

VersionInfoAccumulatorOutcome VersionInfoResponseAccumulator::acceptIndexed(const nlohmann::json& body)
{
    const auto ignored = VersionInfoAccumulatorOutcome::ignored();
    if (!isText(entry(body, responseRequestIdKey), expectedRequestId_))
        return ignored;
    const auto index = integer(entry(body, responseIndexKey));
    const auto count = integer(entry(body, responseCountKey));
    if (!index || !count)
        return ignored;
    const auto* final = entry(body, responseFinalKey);
    if (!final || !final->is_boolean())
        return ignored;
    const auto* sid = entry(body, responseSidKey);
    if (!sid || !sid->is_string() || sid->get_ref<const std::string&>().empty())
        return ignored;
    if (*count < 1 || *count > 16 || *index < 1 || *index > *count)
        return ignored;
    // The final flag must agree with the numbers: chunk 2 of 3 has to carry false and chunk 3 of 3
    // true.
    if (final->get<bool>() != (*index == *count))
        return ignored;
    const auto& sidText = sid->get_ref<const std::string&>();
    if (count_) {
        if (*count != *count_ || sidText != *sid_)
            return ignored; // a chunk of another answer never restarts this one
    } else {
        values_ = nlohmann::json::object(); // an indexed answer replaces what older kinds merged
        count_ = *count;
        sid_ = sidText;
    }
    // A repeated index replaces its earlier body, so the size counts distinct indexes: after 1, 3,
    // 3 of 3 it is two and the answer still waits. As each index lies in 1..count, a full map
    // holds them all and at() below finds every one.
    chunks_[*index] = body;
    if (static_cast<std::int64_t>(chunks_.size()) < *count_)
        return VersionInfoAccumulatorOutcome::waiting();
    for (std::int64_t i = 1; i <= *count_; ++i)
        merge(chunks_.at(i));
    return finish();
}

VersionInfoAccumulatorOutcome VersionInfoResponseAccumulator::acceptLegacy(const nlohmann::json& body)
{
    if (count_)
        return VersionInfoAccumulatorOutcome::ignored();
    const auto* kindValue = entry(body, responseChunkKey);
    // A missing or non-text kind counts as a complete "version_info" body.
    const std::string kind = (kindValue && kindValue->is_string()) ? kindValue->get<std::string>() : "version_info";
    if (kind == "version_info") {
        values_ = nlohmann::json::object();
        merge(body);
        return finish();
    }
    if (kind == "version_info_1") {
        values_ = nlohmann::json::object();
        legacyStarted_ = true;
        // Only the text "27" matches; a JSON number does not.
        legacyTwoChunkResponse_ = isText(entry(body, "buildNumber"), "27");
        merge(body);
        return VersionInfoAccumulatorOutcome::waiting();
    }
    if (kind == "version_info_2") {
        if (!legacyStarted_)
            return VersionInfoAccumulatorOutcome::ignored();
        merge(body);
        const auto* url = entry(body, "otaVersionUrl");
        // Part 2 ends the answer only if part 1 had build "27", the merged values still do and
        // this body brings a non-blank URL; otherwise the answer stays open for version_info_3.
        if (legacyTwoChunkResponse_ && isText(entry(values_, "buildNumber"), "27") && url && url->is_string() &&
            !unicode::isBlank(url->get_ref<const std::string&>()))
            return finish();
        return VersionInfoAccumulatorOutcome::waiting();
    }
    if (kind == "version_info_3") {
        if (!legacyStarted_)
            return VersionInfoAccumulatorOutcome::ignored();
        merge(body);
        return finish();
    }
    return VersionInfoAccumulatorOutcome::ignored();
}

} // namespace vorlen

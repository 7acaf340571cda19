// Version-information answers as they arrive, one JSON body per line, in any order and mixed with strays: a fresh
// reassembler (waiting for request "req-1") completes at most once, and a body it ignores changes nothing, so
// the same run without the ignored bodies gives the same outcomes.
#include "support/FuzzSupport.hpp"
#include "vorlen/utils/VersionInfoResponseAccumulator.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vorlen;
using Outcome = VersionInfoAccumulatorOutcome;

namespace {

bool same(const Outcome& a, const Outcome& b)
{
    if (a.kind != b.kind || a.result.has_value() != b.result.has_value())
        return false;
    return !a.result || a.result->dictionary() == b.result->dictionary();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text(data, size);
    std::vector<nlohmann::json> bodies;
    for (std::size_t start = 0; start <= text.size() && bodies.size() < 64;) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (auto body = fuzz::parseJson(text.substr(start, end - start)))
            bodies.push_back(std::move(*body));
        start = end + 1;
    }

    VersionInfoResponseAccumulator all("req-1");
    std::vector<Outcome> outcomes;
    std::vector<const nlohmann::json*> kept;
    int completions = 0;
    for (const auto& body : bodies) {
        auto outcome = all.accept(body);
        completions += outcome.kind == Outcome::Kind::complete;
        fuzz::check((outcome.kind == Outcome::Kind::complete) == outcome.result.has_value(),
                    "only a complete outcome carries a result");
        if (outcome.result) {
            (void)outcome.result->description();
            const auto written = outcome.result->dictionary();
            fuzz::check(VersionInfoResult::fromValues(written).dictionary() == written,
                        "a result reads back from its dictionary");
        }
        if (outcome.kind != Outcome::Kind::ignored) {
            kept.push_back(&body);
            outcomes.push_back(std::move(outcome));
        }
    }
    fuzz::check(completions <= 1, "an answer completes once");

    VersionInfoResponseAccumulator withoutIgnored("req-1");
    for (std::size_t i = 0; i < kept.size(); ++i)
        fuzz::check(same(withoutIgnored.accept(*kept[i]), outcomes[i]), "an ignored body changes nothing");
    return 0;
}

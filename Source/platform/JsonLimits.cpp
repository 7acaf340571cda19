/*
 * Limits JSON nesting both while parsing and on values already built. Parsing feeds the library's
 * SAX events to a builder that counts open containers and answers false at the first one too many,
 * which stops the parser. Builder and reader share one JsonRead by reference, and the error text
 * collects there. The check on a finished value keeps its own stack of pending nodes in place of
 * recursion.
 */
#include "vorlen/platform/JsonLimits.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace vorlen {
namespace {

using nlohmann::json;

// nlohmann's own tree builder with a depth check at every container it opens.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    BoundedBuilder(json& result, JsonReadOptions options, JsonRead& read)
        : json_sax_dom_parser(result, false), options_(options), read_(read)
    {
    }

    bool start_object(std::size_t length) { return enter() && json_sax_dom_parser::start_object(length); }
    bool start_array(std::size_t length) { return enter() && json_sax_dom_parser::start_array(length); }
    bool end_object()
    {
        // Closing lowers the count, so siblings do not add up: [[],[]] peaks at 2.
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array()
    {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

    // With the option set, 18446744073709551616 has no '.', 'e' or 'E' and becomes NaN, while 1e20
    // keeps its value.
    bool number_float(double value, const std::string& literal)
    {
        // The lexer hands integer literals that fit no 64-bit type over as doubles.
        if (options_.refuseWideIntegers && literal.find_first_of(".eE") == std::string::npos)
            value = std::numeric_limits<double>::quiet_NaN();
        return json_sax_dom_parser::number_float(value, literal);
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        if (read_.error.empty())
            read_.error = error.what();
        return false;
    }

private:
    bool enter()
    {
        // At the default limit of 64 the 64th open container passes, and the 65th stops the parse
        // before the base class builds it.
        if (++depth_ > options_.maxDepth) {
            read_.tooDeep = true;
            read_.error = "nests deeper than " + std::to_string(options_.maxDepth) + " levels";
            return false;
        }
        return true;
    }

    JsonReadOptions options_;
    JsonRead& read_;
    std::size_t depth_ = 0;
};

} // namespace

std::size_t jsonDepth(const json& value, std::size_t limit)
{
    std::size_t deepest = 0;
    // For [[1]] the root counts as 1, the inner array as 2 and the scalar is skipped, giving 2.
    std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        ++depth;
        if (depth > deepest)
            deepest = depth;
        // Depth grows by one per level, so the result past the limit is limit + 1, which is enough
        // for nestsTooDeeply.
        if (deepest > limit)
            return deepest;
        for (const auto& item : *node)
            pending.emplace_back(&item, depth);
    }
    return deepest;
}

JsonRead readJson(std::string_view text, JsonReadOptions options)
{
    JsonRead read;
    json result;
    BoundedBuilder builder(result, options, read);
    bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
    if (parsed && read.error.empty() && !result.is_discarded()) {
        read.value = std::move(result);
        return read;
    }
    if (read.error.empty())
        read.error = "not valid JSON";
    // Whatever was built before the failure is dropped, so the caller gets no partial tree.
    read.value = json::value_t::discarded;
    return read;
}

} // namespace vorlen

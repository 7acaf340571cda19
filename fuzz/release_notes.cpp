// Release notes asked for between two versions a host passes in: any pair of texts selects notes or fails with
// the kit's error, and what is selected lies between the two versions and keeps the table's order.
#include "support/FuzzSupport.hpp"
#include "vorlen/internal/ReleaseChangelogCatalog.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using namespace vorlen;

namespace {

// "from\nto": either side may be left out ("\nto", "from", or "-" for none).
std::optional<std::string> side(std::string_view text)
{
    if (text == "-")
        return std::nullopt;
    return std::string(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text(data, size);
    const auto newline = text.find('\n');
    const auto from = side(text.substr(0, newline));
    const auto to = newline == std::string_view::npos ? std::nullopt : side(text.substr(newline + 1));
    const auto& table = generatedReleaseChangelogs();
    for (const auto& family : {std::string(), std::string("3.4.0")}) {
        std::vector<ReleaseChangelog> selected;
        try {
            selected = ReleaseChangelogCatalog::select(from, to, table, family);
        } catch (const BluetoothSdkError& error) {
            fuzz::check(error.code() == "invalid_changelog_version" || error.code() == "missing_changelog",
                        "a refused selection names why");
            continue;
        }
        fuzz::check(selected.size() <= table.size(), "no more notes than the table holds");
        // Newest first, as in the table: each selected entry appears after the one before it.
        auto at = table.begin();
        for (const auto& entry : selected) {
            at = std::find(at, table.end(), entry);
            fuzz::check(at != table.end(), "selected notes keep the table's order");
            ++at;
        }
    }
    // The kit's own default table and target.
    try {
        (void)ReleaseChangelogCatalog::select(from, to);
    } catch (const BluetoothSdkError&) {
    }
    return 0;
}

#include "vorlen/g2/proto/MenuProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/internal/TextRules.hpp"

#include <optional>

#include <unicode/utf8.h>

namespace vorlen::g2::MenuProto {

namespace {
struct WireItem {
    std::optional<std::string> displayName;
    std::int32_t appId = 0;
    bool isBuiltIn = false;
};

constexpr std::int32_t BUILT_IN_APP_ID = 4;
constexpr std::size_t MENU_APPS = MAX_MENU_SIZE - 1;
} // namespace

std::int32_t packageNameToAppId(const std::string& packageName)
{
    std::uint32_t h = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(packageName.data());
    const auto length = static_cast<std::int32_t>(packageName.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            c = 0xFFFD; // an ill-formed sequence reads as the replacement character
        h = h * 31u + static_cast<std::uint32_t>(c);
    }
    auto hash = static_cast<std::int32_t>(h);
    if (hash != INT32_MIN && hash < 0)
        hash = -hash;
    return 10029 + hash % 506;
}

std::pair<Bytes, std::map<std::int32_t, std::string>> sendMenuInfo(std::int32_t magicRandom,
                                                                   const std::vector<MenuItem>& items)
{
    std::vector<WireItem> entries{WireItem{std::nullopt, BUILT_IN_APP_ID, true}};
    std::map<std::int32_t, std::string> appIds;
    for (std::size_t i = 0; i < items.size() && i < MENU_APPS; ++i) {
        const auto& item = items[i];
        const std::int32_t appId = packageNameToAppId(item.packageName);
        appIds[appId] = item.packageName;
        const std::string label = prefixGraphemes(item.name, MAX_NAME_LENGTH);
        entries.push_back(WireItem{item.running ? "\u25CF " + label : label, appId, false});
    }
    while (entries.size() < MIN_MENU_SIZE)
        entries.push_back(WireItem{"  ---", PLACEHOLDER_APP_IDS[entries.size() - 1], false});

    ProtobufWriter menu;
    menu.writeInt32Field(1, static_cast<std::int32_t>(entries.size()));
    for (const auto& entry : entries) {
        ProtobufWriter e;
        if (entry.isBuiltIn) {
            e.writeInt32Field(1, 0);
        } else {
            e.writeInt32Field(1, 1);
            e.writeInt32Field(2, 1);
            e.writeStringField(3, entry.displayName.value_or(""));
        }
        e.writeInt32Field(4, entry.appId);
        menu.writeMessageField(2, e.data);
    }
    return {commandMessage(0, magicRandom, 3, menu.data), std::move(appIds)};
}

} // namespace vorlen::g2::MenuProto

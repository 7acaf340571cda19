// A protobuf message from the G2 glasses, read both ways the driver reads one: as a map of fields, and by walking
// tags and values. Neither may read past the bytes, and every length-delimited value lies within them.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

using namespace vorlen::g2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    ProtobufReader mapReader(input);
    for (const auto& [field, value] : mapReader.parseFields()) {
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
            vorlen::fuzz::check(bytes->size() <= size, "field longer than the message");
            ProtobufReader nested(*bytes);
            nested.parseFields();
        }
    }

    ProtobufReader walker(input);
    for (int steps = 0; walker.hasMore() && steps < 4096; ++steps) {
        const auto tag = walker.readTag();
        if (!tag)
            break;
        if (tag->second == 2)
            walker.readString();
        else
            walker.skipField(tag->second);
    }
    return 0;
}

// Hex text read into bytes: what reads back writes out and reads again to the same bytes, and never more bytes
// than half the text.
#include "support/FuzzSupport.hpp"
#include "vorlen/g1/G1Bytes.hpp"

#include <cstddef>
#include <cstdint>

using namespace vorlen::g1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = bytesFromHexString(vorlen::fuzz::text(data, size));
    if (!bytes)
        return 0;
    vorlen::fuzz::check(bytes->size() <= size / 2, "more bytes than the text spells");
    const auto again = bytesFromHexString(hexEncodedString(*bytes));
    vorlen::fuzz::check(again && *again == *bytes, "written hex does not read back");
    return 0;
}

// Any JSON text through the compact codec of the camera glasses' binary link: decoding never throws, encoding a
// message and decoding it again gives the message back, and the canonical text and hash are total.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/wire/BleJsonCompact.hpp"

using namespace vorlen::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlen::fuzz::quietLogs();
    auto value = vorlen::fuzz::parseJson(vorlen::fuzz::text(data, size));
    if (!value || !value->is_object())
        return 0;
    BleJsonCompact::markSessionConnected(size % 2 ? 1'700'000'000'000 : 0);
    (void)BleJsonCompact::decodeIfSupported(*value);
    (void)BleJsonCompact::decodeIfSupported(*value); // a cached configuration may now resolve a reference
    (void)BleJsonCompact::hashConfig(*value);

    BleJsonCompact::resetSession();
    const auto encoded = BleJsonCompact::encode(*value);
    if (encoded != *value && !value->contains("timestamp")) {
        const auto back = BleJsonCompact::decodeIfSupported(encoded);
        vorlen::fuzz::check(back && *back == *value, "compacted message does not come back");
    }
    BleJsonCompact::resetSession();
    return 0;
}

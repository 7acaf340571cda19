// Answers of the media server and of the glasses' gallery, as the camera flows read them: any body reads as an
// upload record, a gallery listing and a status reply without failing, and every address it yields parses.
#include "support/FuzzSupport.hpp"
#include "core/CameraAddresses.hpp"
#include "core/CameraReplies.hpp"
#include "vorlen/platform/JsonLimits.hpp"

#include <cstddef>
#include <cstdint>

using namespace vorlen;
using namespace vorlen::example;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogs();
    const auto read = readJson(fuzz::text(data, size));
    if (!read.ok())
        return 0;
    const auto& body = read.value;
    for (const auto& preview : {photoRecordPreview(body), videoRecordPreview(body)})
        fuzz::check(!preview || parseUrl(*preview).has_value(), "a record's preview is an address");
    (void)galleryPhotoCount(body);
    if (auto photo = galleryPhotoInListing(body, "photo-1")) {
        fuzz::check(!photo->name.empty(), "a listed photo has a name");
        if (auto address = galleryPhotoAddress("http://127.0.0.1:8089", *photo))
            fuzz::check(parseUrl(*address).has_value(), "a photo address parses");
    }
    return 0;
}

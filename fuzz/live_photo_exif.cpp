// A photo from the camera glasses read for its IMU text and cut of its Exif tail: the EXIF reading and the TIFF scan
// end on any bytes (each IFD once), and a stripped file is shorter than the input and its top-level boxes tile it
// exactly.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/media/BlePhotoUploadService.hpp"

using vorlen::live::BlePhotoUploadService;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto imu = BlePhotoUploadService::readImuJsonFromTiff(input);
    vorlen::fuzz::check(!imu || imu->size() <= size, "text longer than the input");
    std::vector<std::string> lines;
    const auto read = BlePhotoUploadService::readImuJsonFromImageData(input, lines);
    // UTF-16 read as UTF-8 grows by half at most.
    vorlen::fuzz::check(!read || read->size() <= size * 3 / 2, "text longer than its bytes allow");
    const auto stripped = BlePhotoUploadService::stripAvifExifTail(input);
    vorlen::fuzz::check(stripped.size() <= size, "stripped file grew");
    if (stripped.size() < size) {
        std::size_t at = 0;
        while (stripped.size() - at >= 8) {
            const std::size_t box = std::size_t{stripped[at]} << 24 | std::size_t{stripped[at + 1]} << 16 |
                                    std::size_t{stripped[at + 2]} << 8 | stripped[at + 3];
            vorlen::fuzz::check(box >= 8 && box <= stripped.size() - at, "box outside the stripped file");
            at += box;
        }
        vorlen::fuzz::check(at == stripped.size(), "stripped file does not end with its last box");
    }
    (void)BlePhotoUploadService::describeContainer(input);
    return 0;
}

/*
 * Turns a bitmap into JPEG bytes in memory with libjpeg. encodeJpeg checks the input, flattens
 * alpha, builds the optional EXIF payload and fills a zeroed EncodeJob; compress then makes the
 * libjpeg calls on that job. The job only points into the flattened bitmap and the EXIF block, so
 * both must outlive the call to compress.
 */
#include "vorlen/platform/image/JpegEncoder.hpp"

#include "vorlen/platform/image/Exif.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace vorlen::image {
namespace {

// As in the decoder: the error callback leaves through longjmp, which only crosses libjpeg's C frames; the
// function that calls setjmp keeps all state in a plain struct its caller owns.
struct JpegEncodeErrors {
    // First member, so that the error manager pointer libjpeg holds can be cast back to the whole
    // struct in errorExit.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegEncodeErrors*>(cinfo->err)->jump, 1);
}
void silence(j_common_ptr) {}

struct EncodeJob {
    jpeg_compress_struct cinfo;
    JpegEncodeErrors errors;
    // Set once jpeg_create_compress has returned, so that encodeJpeg destroys only a compressor
    // that was made.
    bool created;
    unsigned char* output; // malloc'd by libjpeg's memory destination
    unsigned long outputSize;
    const std::uint8_t* pixels;
    std::size_t stride;
    int width;
    int height;
    int components;
    J_COLOR_SPACE space;
    int quality;
    const std::uint8_t* exif;
    std::size_t exifSize;
};

// Gives false when libjpeg reports an error at any step: errorExit jumps back to the setjmp below,
// which then returns 1.
bool compress(EncodeJob* job)
{
    // The error manager goes in before jpeg_create_compress, because creation itself can already
    // report an error.
    job->cinfo.err = jpeg_std_error(&job->errors.pub);
    job->errors.pub.error_exit = errorExit;
    job->errors.pub.output_message = silence;
    if (setjmp(job->errors.jump))
        return false;
    jpeg_create_compress(&job->cinfo);
    job->created = true;
    jpeg_mem_dest(&job->cinfo, &job->output, &job->outputSize);
    job->cinfo.image_width = static_cast<JDIMENSION>(job->width);
    job->cinfo.image_height = static_cast<JDIMENSION>(job->height);
    job->cinfo.input_components = job->components;
    job->cinfo.in_color_space = job->space;
    jpeg_set_defaults(&job->cinfo);
    jpeg_set_quality(&job->cinfo, job->quality, TRUE);
    // EXIF readers expect the APP1 segment first, so a file with EXIF goes without the JFIF header.
    if (job->exif)
        job->cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&job->cinfo, TRUE);
    if (job->exif)
        jpeg_write_marker(&job->cinfo, JPEG_APP0 + 1, job->exif, static_cast<unsigned int>(job->exifSize));
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(job->pixels + job->cinfo.next_scanline * job->stride);
        jpeg_write_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_compress(&job->cinfo);
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality,
                                                    const std::optional<ExifProperties>& exif)
{
    // NaN has to be refused here: std::clamp would pass it through, and lround has no defined
    // result for it.
    if (!bitmap.valid() || std::isnan(quality) || bitmap.width > JPEG_MAX_DIMENSION ||
        bitmap.height > JPEG_MAX_DIMENSION)
        return std::nullopt;
    const Bitmap opaque = withoutAlpha(bitmap);

    std::optional<std::vector<std::uint8_t>> exifBlock;
    if (exif) {
        exifBlock = exif::app1Payload(*exif, opaque.width, opaque.height);
        if (!exifBlock)
            return std::nullopt;
    }

    auto job = std::make_unique<EncodeJob>();
    // The zeros matter: a null output makes libjpeg allocate the buffer itself, a null exif means
    // no marker, and created starts as false.
    std::memset(job.get(), 0, sizeof(EncodeJob));
    job->pixels = opaque.pixels.data();
    job->stride = opaque.stride();
    job->width = opaque.width;
    job->height = opaque.height;
    job->components = static_cast<int>(opaque.channels());
    job->space = opaque.format == PixelFormat::grey8 ? JCS_GRAYSCALE : JCS_RGB;
    // A quality of 0.854 becomes 85.4 and rounds to 85; 1.7 is clamped to 1.0 and gives 100.
    job->quality = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0)); // libjpeg takes 0 as 1
    if (exifBlock) {
        job->exif = exifBlock->data();
        job->exifSize = exifBlock->size();
    }

    bool ok = compress(job.get());
    std::optional<std::vector<std::uint8_t>> out;
    if (ok && job->output && job->outputSize > 0)
        out.emplace(job->output, job->output + job->outputSize);
    if (job->created)
        jpeg_destroy_compress(&job->cinfo);
    std::free(job->output);
    return out;
}

} // namespace vorlen::image

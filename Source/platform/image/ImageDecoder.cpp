/*
 * Recognizes JPEG, PNG and AVIF data by its leading bytes, then either reports size, orientation
 * and texts or decodes to 8-bit RGB or RGBA. For each format both tasks begin with the same header
 * parsing, and the decoders test the declared size against the caller's pixel cap before
 * allocating the bitmap. The libjpeg and libpng state lives in a job struct that the outer
 * function must destroy on every way out, while the libavif decoder has an owning wrapper. Pixels
 * come out as stored, and decodeImage turns them at the very end if asked. A failed header or
 * pixel step gives no result instead of a partial picture.
 */
#include "vorlen/platform/image/ImageDecoder.hpp"

#include "vorlen/platform/image/Exif.hpp"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <algorithm>
#include <memory>
#include <thread>

#include <avif/avif.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace vorlen::image {
namespace {

// libjpeg and libpng report errors by calling back, and the callbacks below leave through longjmp. The jump only
// ever crosses the libraries' own C frames: every function that calls setjmp keeps its state in a plain struct
// owned by its caller and holds no object with a destructor, so nothing is skipped that would need cleaning.

// Progressive files can make the decoder run scan after scan over the whole picture; real files have a handful.
constexpr int maxJpegScans = 500;

bool startsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix)
{
    // The size test has to come first, since this form of std::equal reads as many bytes from data
    // as the prefix has.
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

bool isJpeg(std::span<const std::uint8_t> d)
{
    return startsWith(d, {0xFF, 0xD8, 0xFF});
}
bool isPng(std::span<const std::uint8_t> d)
{
    return startsWith(d, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
}

bool withinCap(std::uint64_t w, std::uint64_t h, std::uint64_t cap)
{
    // Callers pass sides of at most 32 bits, so the 64-bit product cannot wrap. The cap is
    // inclusive: 6000 by 4000 passes a cap of 24000000.
    return w > 0 && h > 0 && w * h <= cap;
}

// ---- JPEG ----

struct JpegErrors {
    jpeg_error_mgr pub; // first, so that the library's pointer to it is a pointer to this
    std::jmp_buf jump;
};

// libjpeg expects error_exit not to return. The jump lands in the setjmp made last, which must
// belong to a function still running, so libjpeg calls that can fail belong inside jpegReadHeader
// or jpegReadPixels.
void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// libjpeg only warns when picture data is missing or damaged, and fills the rest of the picture with grey.
bool meansMissingOrCorruptData(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:      // the file ends early
    case JWRN_HIT_MARKER:    // a marker (an early end of image, say) cuts the data short
    case JWRN_MUST_RESYNC:   // restart markers out of order
    case JWRN_HUFF_BAD_CODE: // damaged entropy-coded data
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// Takes the place of libjpeg's own handler. The level is -1 for a warning and 0 or more for trace
// messages, which are ignored here.
void jpegMessage(j_common_ptr cinfo, int level)
{
    // Treat such a file as the broken input it is. Other warnings (stray bytes between segments, a damaged ICC
    // profile, an unknown JFIF revision) leave the picture itself whole.
    if (level < 0 && meansMissingOrCorruptData(cinfo->err->msg_code))
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// The default output_message prints to stderr.
void jpegSilence(j_common_ptr) {}

// libjpeg calls this during its long passes too, such as the one inside jpeg_start_decompress that
// takes in the scans of a progressive file. Scan 500 is still accepted, scan 501 jumps out.
void jpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > maxJpegScans)
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// The caller must zero it before use, because destroy reads created even if the header step failed
// early. It must not move after jpegReadHeader, since cinfo then points to errors and progress
// inside the same struct.
struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    bool created;
};

void destroy(JpegJob* job)
{
    if (job->created)
        jpeg_destroy_decompress(&job->cinfo);
    job->created = false;
}

bool jpegReadHeader(JpegJob* job, const std::uint8_t* data, std::size_t size)
{
    // jpeg_std_error fills in defaults, so the callbacks are set after it. All of this precedes
    // jpeg_create_decompress, which can already report an error.
    job->cinfo.err = jpeg_std_error(&job->errors.pub);
    job->errors.pub.error_exit = jpegErrorExit;
    job->errors.pub.emit_message = jpegMessage;
    job->errors.pub.output_message = jpegSilence;
    // Gives 0 when the target is set and 1 when a callback jumps back. The caller then destroys
    // the job, with created telling whether there is anything to release.
    if (setjmp(job->errors.jump))
        return false;
    jpeg_create_decompress(&job->cinfo);
    job->created = true;
    // Connected only now because jpeg_create_decompress clears the struct apart from a few fields
    // and would lose the progress pointer.
    job->progress.progress_monitor = jpegProgress;
    job->cinfo.progress = &job->progress;
    // libjpeg keeps this pointer without copying, so data must stay alive until the last row is
    // read.
    jpeg_mem_src(&job->cinfo, data, static_cast<unsigned long>(size));
    // Must precede jpeg_read_header, which otherwise skips APP1 segments and leaves jpegExif
    // nothing to search. 0xFFFF is enough to keep any segment whole.
    jpeg_save_markers(&job->cinfo, JPEG_APP0 + 1, 0xFFFF);
    return jpeg_read_header(&job->cinfo, TRUE) == JPEG_HEADER_OK;
}

bool jpegReadPixels(JpegJob* job, std::uint8_t* out, std::size_t stride, J_COLOR_SPACE space)
{
    // A new target is needed because the one set in jpegReadHeader ended when that function
    // returned.
    if (setjmp(job->errors.jump))
        return false;
    job->cinfo.out_color_space = space;
    jpeg_start_decompress(&job->cinfo);
    // The caller sized out from image_width and image_height, so rows of another output size would
    // not fit it.
    if (job->cinfo.output_width != job->cinfo.image_width || job->cinfo.output_height != job->cinfo.image_height)
        return false;
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        // output_scanline is the library's own row counter and moves on with each call, so the row
        // address is worked out afresh every time.
        JSAMPROW row = out + job->cinfo.output_scanline * stride;
        if (jpeg_read_scanlines(&job->cinfo, &row, 1) != 1)
            return false;
    }
    // Reads on to the end-of-image marker, so data that stops short of it can still jump to the
    // setjmp above and fail the decode.
    jpeg_finish_decompress(&job->cinfo);
    return true;
}

// Overwrites the orientation as well as both texts, so a caller with another source for the
// orientation must set it afterwards, as avifInfo does.
void readTiff(std::span<const std::uint8_t> tiff, ImageInfo& info)
{
    info.orientation = exif::orientationFromTiff(tiff);
    auto texts = exif::textsFromTiff(tiff);
    info.userComment = std::move(texts.userComment);
    info.imageDescription = std::move(texts.imageDescription);
}

// Orientation and texts from the first EXIF segment.
void jpegExif(const jpeg_decompress_struct& cinfo, ImageInfo& info)
{
    for (auto* m = cinfo.marker_list; m; m = m->next) {
        // APP1 segments also carry XMP, so the header has to match. A segment holding the header
        // alone is passed over and the search goes on.
        if (m->marker == JPEG_APP0 + 1 && m->data_length > sizeof exif::header &&
            std::memcmp(m->data, exif::header, sizeof exif::header) == 0) {
            readTiff(std::span<const std::uint8_t>(m->data + sizeof exif::header, m->data_length - sizeof exif::header),
                     info);
            return;
        }
    }
}

// Leaves the job open on success and on failure: decodeJpeg continues from the header just read,
// and the caller destroys the job.
std::optional<ImageInfo> jpegInfo(JpegJob& job, std::span<const std::uint8_t> data)
{
    if (!jpegReadHeader(&job, data.data(), data.size()))
        return std::nullopt;
    ImageInfo info;
    info.format = ImageFormat::jpeg;
    info.storedWidth = static_cast<int>(job.cinfo.image_width);
    info.storedHeight = static_cast<int>(job.cinfo.image_height);
    jpegExif(job.cinfo, info);
    if (info.storedWidth <= 0 || info.storedHeight <= 0)
        return std::nullopt;
    return info;
}

std::optional<Bitmap> decodeJpeg(std::span<const std::uint8_t> data, const DecodeOptions& options, int& orientation)
{
    auto job = std::make_unique<JpegJob>();
    std::memset(job.get(), 0, sizeof(JpegJob));
    auto info = jpegInfo(*job, data);
    // A small file can declare a huge picture, so the cap is applied to the header's numbers
    // before any pixel memory is allocated.
    if (!info || !withinCap(static_cast<std::uint64_t>(info->storedWidth),
                            static_cast<std::uint64_t>(info->storedHeight), options.maxPixels)) {
        destroy(job.get());
        return std::nullopt;
    }
    orientation = info->orientation;
    // CMYK (Adobe files store it inverted) is converted here; everything else libjpeg turns into RGB itself.
    const bool cmyk = job->cinfo.jpeg_color_space == JCS_CMYK || job->cinfo.jpeg_color_space == JCS_YCCK;
    const std::size_t inChannels = cmyk ? 4 : 3;
    Bitmap bitmap;
    bitmap.width = info->storedWidth;
    bitmap.height = info->storedHeight;
    bitmap.format = PixelFormat::rgb8;
    // CMYK needs a fourth byte per pixel while decoding: 100 by 50 takes 20000 bytes here and is
    // cut to 15000 after the conversion.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bitmap.width) * bitmap.height * inChannels);
    bool ok = jpegReadPixels(job.get(), buffer.data(), static_cast<std::size_t>(bitmap.width) * inChannels,
                             cmyk ? JCS_CMYK : JCS_EXT_RGB);
    const bool adobeInverted = job->cinfo.saw_Adobe_marker;
    destroy(job.get());
    if (!ok)
        return std::nullopt;
    if (cmyk) {
        const std::size_t count = static_cast<std::size_t>(bitmap.width) * bitmap.height;
        for (std::size_t i = 0; i < count; ++i) {
            // Converts in place from front to back. Output at i * 3 does not overtake input at i *
            // 4, but for the first pixels the two overlap, so all four inputs are copied out
            // before anything is written.
            unsigned c = buffer[i * 4], m = buffer[i * 4 + 1], y = buffer[i * 4 + 2], k = buffer[i * 4 + 3];
            // Brings both conventions to the inverted one, where 255 means no ink.
            if (!adobeInverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            // Ink and black each let part of the light through, so the two are multiplied, and 127
            // rounds to the nearest value: c = 200 and k = 128 give (25600 + 127) / 255 = 100.
            buffer[i * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
            buffer[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
            buffer[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        }
        buffer.resize(count * 3);
        buffer.shrink_to_fit();
    }
    bitmap.pixels = std::move(buffer);
    return bitmap;
}

// ---- PNG ----

struct PngJob {
    png_structp png;
    png_infop info;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // position stays at or below size, so the subtraction cannot wrap, as position + length might.
    // png_error does not return, so the copy is not reached for a short input.
    if (length > job->size - job->position)
        png_error(png, "truncated");
    std::memcpy(out, job->data + job->position, length);
    job->position += length;
}

// libpng expects its error callback not to return. The jump goes to the target last set through
// png_jmpbuf, so each function making calls that can fail sets its own.
void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// Needs no setjmp, as both create calls report failure by returning null. After a false the caller
// still calls destroy, which copes with either pointer being null.
bool pngCreate(PngJob* job)
{
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, pngError, pngWarning);
    if (!job->png)
        return false;
    job->info = png_create_info_struct(job->png);
    return job->info != nullptr;
}

void destroy(PngJob* job)
{
    if (job->png)
        png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, nullptr);
    job->png = nullptr;
    job->info = nullptr;
}

bool pngReadHeader(PngJob* job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    png_set_read_fn(job->png, job, pngRead);
    // Stops at the start of the image data, so chunks placed behind the pixels are not known yet.
    png_read_info(job->png, job->info);
    return true;
}

bool pngReadPixels(PngJob* job, std::uint8_t* out, std::size_t stride, int height)
{
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    png_set_expand(job->png); // palette to RGB, low bit depths to 8, tRNS to alpha
    png_set_strip_16(job->png);
    png_set_gray_to_rgb(job->png);
    // Gives 7 for an interlaced file and 1 otherwise. Each pass fills in more of the same rows, so
    // their contents must be kept between passes.
    int passes = png_set_interlace_handling(job->png);
    // Has to follow the png_set calls above, because it works out the row layout that they lead
    // to.
    png_read_update_info(job->png, job->info);
    // libpng writes this many bytes into each row, so it must equal the caller's stride: 100
    // pixels of RGB make 300.
    if (png_get_rowbytes(job->png, job->info) != stride)
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_read_row(job->png, out + static_cast<std::size_t>(y) * stride, nullptr);
    return true;
}

// The chunks after the image only matter for an eXIf placed there; a broken tail does not spoil the picture.
void pngReadEnd(PngJob* job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return;
    png_read_end(job->png, job->info);
}

// The EXIF bytes belong to job.info, so this must run before destroy. decodePng calls it again
// after pngReadEnd, because an eXIf chunk may stand behind the pixels.
int pngOrientation(const PngJob& job)
{
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 length = 0;
    png_bytep exifData = nullptr;
    if (png_get_eXIf_1(job.png, job.info, &length, &exifData) && exifData && length > 0)
        return exif::orientationFromTiff(std::span<const std::uint8_t>(exifData, length));
#else
    (void)job;
#endif
    return 1;
}

std::optional<ImageInfo> pngInfo(PngJob& job, std::span<const std::uint8_t> data)
{
    // pngRead draws on these fields, so they are set before the header is read; position is
    // already 0 from the caller's initialization. As with jpegInfo, the job stays open and the
    // caller destroys it.
    job.data = data.data();
    job.size = data.size();
    if (!pngCreate(&job) || !pngReadHeader(&job))
        return std::nullopt;
    ImageInfo info;
    info.format = ImageFormat::png;
    png_uint_32 w = png_get_image_width(job.png, job.info);
    png_uint_32 h = png_get_image_height(job.png, job.info);
    // The upper limit keeps the conversions to int in range.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return std::nullopt;
    info.storedWidth = static_cast<int>(w);
    info.storedHeight = static_cast<int>(h);
    info.orientation = pngOrientation(job);
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 length = 0;
    png_bytep exifData = nullptr;
    if (png_get_eXIf_1(job.png, job.info, &length, &exifData) && exifData && length > 0)
        readTiff(std::span<const std::uint8_t>(exifData, length), info);
#endif
    return info;
}

std::optional<Bitmap> decodePng(std::span<const std::uint8_t> data, const DecodeOptions& options, int& orientation)
{
    PngJob job{};
    auto info = pngInfo(job, data);
    if (!info || !withinCap(static_cast<std::uint64_t>(info->storedWidth),
                            static_cast<std::uint64_t>(info->storedHeight), options.maxPixels)) {
        destroy(&job);
        return std::nullopt;
    }
    const int colorType = png_get_color_type(job.png, job.info);
    // png_set_expand turns a tRNS chunk into an alpha channel, so it counts as alpha here.
    // Otherwise libpng's rows would have 4 bytes a pixel against a stride of 3, and pngReadPixels
    // would refuse them.
    const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(job.png, job.info, PNG_INFO_tRNS);
    Bitmap bitmap;
    bitmap.width = info->storedWidth;
    bitmap.height = info->storedHeight;
    bitmap.format = alpha ? PixelFormat::rgba8 : PixelFormat::rgb8;
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * bitmap.channels());
    bool ok = pngReadPixels(&job, bitmap.pixels.data(), bitmap.stride(), bitmap.height);
    if (ok) {
        pngReadEnd(&job);
        orientation = pngOrientation(job);
    }
    destroy(&job);
    if (!ok)
        return std::nullopt;
    return bitmap;
}

// ---- AVIF ----

bool isAvif(std::span<const std::uint8_t> d)
{
    avifROData data{d.data(), d.size()};
    return d.size() >= 12 && avifPeekCompatibleFileType(&data);
}

// Owns the decoder and, through it, the image it exposes, so references to decoder->image must not
// outlive this object. Copying is deleted because two copies would destroy the same decoder.
struct AvifDecoder {
    avifDecoder* decoder = avifDecoderCreate();
    ~AvifDecoder()
    {
        if (decoder)
            avifDecoderDestroy(decoder);
    }
    AvifDecoder(const AvifDecoder&) = delete;
    AvifDecoder& operator=(const AvifDecoder&) = delete;
    AvifDecoder() = default;

    // Parses the container (no pixels); the metadata is read only when asked for.
    bool parse(std::span<const std::uint8_t> d, bool metadata)
    {
        if (!decoder)
            return false;
        // Photos from other writers are taken as a lenient reader takes them.
        decoder->strictFlags = AVIF_STRICT_DISABLED;
        decoder->ignoreExif = metadata ? AVIF_FALSE : AVIF_TRUE;
        decoder->ignoreXMP = AVIF_TRUE;
        // hardware_concurrency may return 0 when the number is unknown, which becomes 1 here; 16
        // becomes 8.
        decoder->maxThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        // The bytes are read in place, so d must outlive the decoder. The limits on width and
        // height keep later conversions to int in range.
        return avifDecoderSetIOMemory(decoder, d.data(), d.size()) == AVIF_RESULT_OK &&
               avifDecoderParse(decoder) == AVIF_RESULT_OK && decoder->image && decoder->image->width > 0 &&
               decoder->image->height > 0 && decoder->image->width <= 0x7FFFFFFF &&
               decoder->image->height <= 0x7FFFFFFF;
    }
};

// The rotation (anticlockwise, applied first) and mirror properties as the EXIF orientation that means the same.
int avifOrientation(const avifImage& image)
{
    // Counts quarter turns: 1 is 90 degrees anticlockwise, the same as 270 clockwise, which is
    // EXIF orientation 8.
    const int angle = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle % 4 : 0;
    if (!(image.transformFlags & AVIF_TRANSFORM_IMIR)) {
        static constexpr int rotated[4] = {1, 8, 3, 6};
        return rotated[angle];
    }
    // Mode 0 exchanges top and bottom, mode 1 left and right.
    static constexpr int topBottom[4] = {4, 5, 2, 7};
    // A half turn followed by a left-right mirror equals exchanging top and bottom, so angle 2
    // gives 4 here.
    static constexpr int leftRight[4] = {2, 7, 4, 5};
    return image.imir.mode == 0 ? topBottom[angle] : leftRight[angle];
}

// The Exif item's TIFF structure: the item may still start with the "Exif\0\0" header.
std::span<const std::uint8_t> avifTiff(const avifRWData& exifItem)
{
    // Only a view: it is valid as long as the image that holds the item.
    std::span<const std::uint8_t> tiff(exifItem.data, exifItem.size);
    if (tiff.size() >= sizeof exif::header && std::memcmp(tiff.data(), exif::header, sizeof exif::header) == 0)
        tiff = tiff.subspan(sizeof exif::header);
    return tiff;
}

std::optional<ImageInfo> avifInfo(std::span<const std::uint8_t> data)
{
    // A damaged Exif item loses only its texts: the picture's headers are read without it, as the decode reads them.
    std::optional<AvifDecoder> avif(std::in_place);
    if (!avif->parse(data, true)) {
        // Destroys the decoder whose parse failed and makes a new one, so no state of the first
        // attempt reaches the second.
        avif.emplace();
        if (!avif->parse(data, false))
            return std::nullopt;
    }
    const avifImage& image = *avif->decoder->image;
    ImageInfo info;
    info.format = ImageFormat::avif;
    info.storedWidth = static_cast<int>(image.width);
    info.storedHeight = static_cast<int>(image.height);
    if (image.exif.size > 0) {
        readTiff(avifTiff(image.exif), info);
    }
    // Must come after readTiff, which has just stored the Exif item's orientation. The picture is
    // turned by its own rotation and mirror properties, which decodeAvif reports too, so both
    // entry points agree.
    info.orientation = avifOrientation(image);
    return info;
}

std::optional<Bitmap> decodeAvif(std::span<const std::uint8_t> data, const DecodeOptions& options, int& orientation)
{
    AvifDecoder avif;
    if (!avif.parse(data, false))
        return std::nullopt;
    const avifImage& header = *avif.decoder->image;
    // Parsing has given the size without decoding, so an oversized picture is turned away before
    // the costly avifDecoderNextImage.
    if (!withinCap(header.width, header.height, options.maxPixels))
        return std::nullopt;
    if (avifDecoderNextImage(avif.decoder) != AVIF_RESULT_OK)
        return std::nullopt;
    // Fetched again after the decode, which is what supplies the planes: alphaPlane decides the
    // format. The size is tested once more because the buffer is allocated from these values.
    avifImage* image = avif.decoder->image;
    orientation = avifOrientation(*image);
    Bitmap bitmap;
    bitmap.width = static_cast<int>(image->width);
    bitmap.height = static_cast<int>(image->height);
    bitmap.format = image->alphaPlane ? PixelFormat::rgba8 : PixelFormat::rgb8;
    if (!withinCap(image->width, image->height, options.maxPixels))
        return std::nullopt;
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * bitmap.channels());
    avifRGBImage rgb;
    // Fills in every field first, so the settings below must follow it. Format, depth and row size
    // have to match the bitmap, since libavif writes straight into its pixels; a depth of 8 also
    // brings 10-bit pictures down to bytes.
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = image->alphaPlane ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = bitmap.pixels.data();
    rgb.rowBytes = static_cast<std::uint32_t>(bitmap.stride());
    if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK)
        return std::nullopt;
    return bitmap;
}

} // namespace

// Takes no pixel cap because no pixels are decoded. Width and height are those stored, before any
// turning, and data of an unknown format gives nothing.
std::optional<ImageInfo> readImageInfo(std::span<const std::uint8_t> data)
{
    if (isJpeg(data)) {
        auto job = std::make_unique<JpegJob>();
        std::memset(job.get(), 0, sizeof(JpegJob));
        auto info = jpegInfo(*job, data);
        destroy(job.get());
        return info;
    }
    if (isPng(data)) {
        PngJob job{};
        auto info = pngInfo(job, data);
        destroy(&job);
        return info;
    }
    if (isAvif(data))
        return avifInfo(data);
    return std::nullopt;
}

std::optional<Bitmap> decodeImage(std::span<const std::uint8_t> data, const DecodeOptions& options)
{
    // Stays at 1, meaning upright, unless a decoder reports something else.
    int orientation = 1;
    std::optional<Bitmap> bitmap;
    if (isJpeg(data))
        bitmap = decodeJpeg(data, options, orientation);
    else if (isPng(data))
        bitmap = decodePng(data, options, orientation);
    else if (isAvif(data))
        bitmap = decodeAvif(data, options, orientation);
    // Returns early on failure, when the caller wants the pixels as stored, or when there is
    // nothing to turn, which spares building a second bitmap.
    if (!bitmap || !options.applyOrientation || orientation == 1)
        return bitmap;
    return oriented(*bitmap, orientation);
}

} // namespace vorlen::image

/*
 * Geometry and colour operations on bitmaps held as tightly packed bytes. The public operations
 * leave their source untouched and return a new bitmap, checking valid() first because the loops
 * index the buffer without bounds checks. Resizing rests on taps(), which works out for an output
 * sample which source samples to read and how strongly; scaled() applies one such table along the
 * rows and another down the columns, and scaledToFit() just picks the size for it. Alpha is
 * removed by multiplying the straight colour by it in rounded integer arithmetic.
 */
#include "vorlen/platform/image/Bitmap.hpp"

#include <algorithm>
#include <cmath>

namespace vorlen::image {

bool Bitmap::valid() const
{
    if (width <= 0 || height <= 0)
        return false;
    // The format is an enum whose value doubles as the channel count, so a value cast from
    // elsewhere could hold any byte; just 1, 3 and 4 are accepted.
    auto c = channels();
    if (c != 1 && c != 3 && c != 4)
        return false;
    return pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * c;
}

// Negative sides become 0, so the size computation cannot wrap round; the result then has no
// pixels and fails valid().
Bitmap Bitmap::filled(int width, int height, PixelFormat format, std::uint8_t value)
{
    Bitmap b;
    b.width = std::max(width, 0);
    b.height = std::max(height, 0);
    b.format = format;
    b.pixels.assign(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height) * b.channels(), value);
    return b;
}

Bitmap oriented(const Bitmap& stored, int orientation)
{
    // Orientation 1 is already upright and takes this way out together with values outside the
    // range; an invalid bitmap is copied unchanged.
    if (orientation < 2 || orientation > 8 || !stored.valid())
        return stored;
    const int w = stored.width;
    const int h = stored.height;
    // From 5 on the picture is transposed, so dx runs over the stored height and dy over the
    // stored width. That keeps sx and sy in range in the cases below.
    const bool swap = orientation >= 5;
    Bitmap out;
    out.format = stored.format;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.pixels.resize(stored.pixels.size());
    const std::size_t c = stored.channels();
    for (int dy = 0; dy < out.height; ++dy) {
        for (int dx = 0; dx < out.width; ++dx) {
            // Where the upright pixel (dx, dy) sits in the stored picture.
            int sx = dx;
            int sy = dy;
            switch (orientation) {
            case 2:
                sx = w - 1 - dx;
                break;
            case 3:
                sx = w - 1 - dx;
                sy = h - 1 - dy;
                break;
            case 4:
                sy = h - 1 - dy;
                break;
            case 5:
                sx = dy;
                sy = dx;
                break;
            case 6:
                // A quarter turn clockwise: with 3 x 2 stored, output (0, 0) reads (0, 1), so the
                // bottom left corner moves to the top left.
                sx = dy;
                sy = h - 1 - dx;
                break;
            case 7:
                sx = w - 1 - dy;
                sy = h - 1 - dx;
                break;
            case 8:
                sx = w - 1 - dy;
                sy = dx;
                break;
            }
            std::copy_n(stored.pixel(sx, sy), c, out.pixels.data() + dy * out.stride() + dx * c);
        }
    }
    return out;
}

namespace {

// One output sample of a 1-D resampling: the source samples it reads and their weights (summing to 1).
struct Tap {
    int first = 0;
    std::vector<float> weights;
};

// Builds one Tap for each of the `to` output samples along one axis. Both arguments must be
// positive, since `from` is a divisor and the upper clamp bound.
std::vector<Tap> taps(int from, int to)
{
    std::vector<Tap> out(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(to) / from;
    for (int i = 0; i < to; ++i) {
        Tap& t = out[static_cast<std::size_t>(i)];
        if (scale >= 1.0) {
            // Maps the middle of the output sample to source coordinates. Going from 2 to 4,
            // sample 1 lands at 0.25 and weighs the two sources 0.75 and 0.25.
            double centre = (i + 0.5) / scale - 0.5;
            int i0 = static_cast<int>(std::floor(centre));
            double f = centre - i0;
            int a = std::clamp(i0, 0, from - 1);
            int b = std::clamp(i0 + 1, 0, from - 1);
            t.first = a;
            // At the borders both neighbours clamp to the same sample (sample 0 of that example
            // lands at -0.25), which then gets the full weight.
            if (a == b) {
                t.weights = {1.0f};
            } else {
                t.weights = {static_cast<float>(1.0 - f), static_cast<float>(f)};
            }
        } else {
            // Each output sample averages the stretch of source it covers, partial samples by their share.
            double begin = i / scale;
            double end = (i + 1) / scale;
            int s0 = static_cast<int>(std::floor(begin));
            // Rounding in the division can push `end` slightly past the source, and ceil would
            // then add a sample that does not exist; hence the cap.
            int s1 = std::min(static_cast<int>(std::ceil(end)), from);
            t.first = s0;
            // Going from 3 to 2, the first output covers 0 to 1.5: sample 0 counts 1 / 1.5 and
            // sample 1 counts 0.5 / 1.5.
            double total = end - begin;
            for (int s = s0; s < s1; ++s) {
                double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
                t.weights.push_back(static_cast<float>(std::max(overlap, 0.0) / total));
            }
        }
    }
    return out;
}

// Rounds to nearest. The clamp absorbs float weights whose sum drifts a little off 1, which could
// otherwise wrap a white pixel round to black.
std::uint8_t toByte(float v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

std::optional<Bitmap> scaled(const Bitmap& source, int width, int height)
{
    // The sides are known to be positive before the casts, and the 64-bit product of two ints
    // cannot overflow.
    if (!source.valid() || width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > defaultMaxPixels)
        return std::nullopt;
    if (width == source.width && height == source.height)
        return source;
    // The axes are independent, so one side may grow while the other shrinks. Keeping the
    // intermediate rows as floats means rounding happens once, at the end.
    const std::size_t c = source.channels();
    const auto xTaps = taps(source.width, width);
    const auto yTaps = taps(source.height, height);

    // Horizontal pass into floats, then vertical pass into bytes.
    std::vector<float> rows(static_cast<std::size_t>(source.height) * width * c);
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.pixels.data() + y * source.stride();
        float* out = rows.data() + static_cast<std::size_t>(y) * width * c;
        for (int x = 0; x < width; ++x) {
            const Tap& t = xTaps[static_cast<std::size_t>(x)];
            for (std::size_t k = 0; k < c; ++k) {
                float sum = 0;
                for (std::size_t j = 0; j < t.weights.size(); ++j)
                    sum += t.weights[j] * in[(t.first + j) * c + k];
                out[x * c + k] = sum;
            }
        }
    }
    Bitmap result;
    result.width = width;
    result.height = height;
    result.format = source.format;
    result.pixels.resize(static_cast<std::size_t>(width) * height * c);
    const std::size_t rowLength = static_cast<std::size_t>(width) * c;
    for (int y = 0; y < height; ++y) {
        const Tap& t = yTaps[static_cast<std::size_t>(y)];
        std::uint8_t* out = result.pixels.data() + y * rowLength;
        for (std::size_t i = 0; i < rowLength; ++i) {
            float sum = 0;
            // Here the tap picks whole intermediate rows, and i runs over pixels and channels
            // alike, as a column keeps its channel from row to row.
            for (std::size_t j = 0; j < t.weights.size(); ++j)
                sum += t.weights[j] * rows[(t.first + j) * rowLength + i];
            out[i] = toByte(sum);
        }
    }
    return result;
}

std::optional<Bitmap> scaledToFit(const Bitmap& source, int maxWidth, int maxHeight)
{
    if (!source.valid() || maxWidth <= 0 || maxHeight <= 0)
        return std::nullopt;
    // The tighter side decides: 400 x 300 into 100 x 100 gives 0.25 and so 100 x 75.
    double scale =
        std::min(static_cast<double>(maxWidth) / source.width, static_cast<double>(maxHeight) / source.height);
    // Without the lower bound a thin picture would lose a side: 1000 x 2 into 100 x 100 scales the
    // height to 0.2, truncated to 0, which scaled() refuses.
    int w = std::clamp(static_cast<int>(source.width * scale), 1, maxWidth);
    int h = std::clamp(static_cast<int>(source.height * scale), 1, maxHeight);
    return scaled(source, w, h);
}

Bitmap greyscale(const Bitmap& source)
{
    if (!source.valid())
        return Bitmap{};
    if (source.format == PixelFormat::grey8)
        return source;
    Bitmap out = Bitmap::filled(source.width, source.height, PixelFormat::grey8);
    const std::size_t c = source.channels();
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = source.pixels.data() + i * c;
        // 77 + 150 + 29 = 256, so white stays 255.
        unsigned y = (77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8;
        // Adding 127 before dividing rounds to nearest: grey 100 at alpha 128 gives 12927 / 255,
        // so 50. Alpha 255 leaves the value unchanged.
        if (c == 4)
            y = (y * p[3] + 127u) / 255u;
        out.pixels[i] = static_cast<std::uint8_t>(y);
    }
    return out;
}

Bitmap withoutAlpha(const Bitmap& source)
{
    // An invalid bitmap is handed back as it came, unlike in greyscale(), which answers with an
    // empty one.
    if (!source.valid() || source.format != PixelFormat::rgba8)
        return source;
    Bitmap out = Bitmap::filled(source.width, source.height, PixelFormat::rgb8);
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = source.pixels.data() + i * 4;
        for (int k = 0; k < 3; ++k)
            out.pixels[i * 3 + k] = static_cast<std::uint8_t>((p[k] * p[3] + 127u) / 255u);
    }
    return out;
}

} // namespace vorlen::image

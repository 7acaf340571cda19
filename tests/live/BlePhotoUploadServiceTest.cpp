/*
 * Exercises the photo path from raw bytes to a saved file: finding IMU text in EXIF data, cutting
 * the EXIF tail off an AVIF, converting to JPEG with the text carried over, and the threads on
 * which callbacks run and die. Small builders make the input byte by byte, so a test can bend a
 * single offset, size or tag. The scan and conversion tests share the TIFF builder, while the
 * container tests assemble bare boxes. The service tests submit undecodable bytes and watch a
 * shared witness object. The last two tests provoke real write errors through Linux system calls.
 */
#include "vorlen/live/media/BlePhotoUploadService.hpp"

#include "support/TempDir.hpp"
#include "vorlen/platform//TestLoop.hpp"
#include "vorlen/platform/http/HttpClient.hpp"

#include "platform/image/AvifTestData.hpp"
#include "platform/image/ImageTestData.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/sim/peers/live/LiveFilePackets.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vorlen::live {
namespace {

using S = BlePhotoUploadService;

// Takes the length from the view, so a literal with NULs inside needs its length passed along:
// string_view("Exif\0\0", 6) keeps both NULs, while the plain literal would stop after four bytes.
Bytes text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "Exif\0\0" and a little-endian TIFF block whose first IFD holds `entries`; `extra` follows the IFD at offset 8 +
// 2 + 12n + 4 from the TIFF start.
struct Tiff {
    // Sets the byte order of numbers only. The bytes in extra go out as they are, so a nested IFD
    // placed there has to be written with this object's own put16 and put32.
    bool le = true;
    // The value goes out as one 32-bit number in the chosen byte order, which matters for a short
    // inline text: 0x00006968 gives 'h', 'i', 0, 0 in little-endian.
    std::vector<std::array<std::uint32_t, 4>> entries; // tag, type, count, value or offset
    Bytes extra;

    void put16(Bytes& b, std::uint32_t v) const
    {
        if (le)
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        else
            b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    void put32(Bytes& b, std::uint32_t v) const
    {
        if (le)
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
        else
            b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    // Depends on the number of entries, so add the entries first and patch their offsets
    // afterwards. One entry gives 8 + 2 + 12 + 4 = 26, two give 38.
    std::uint32_t extraOffset() const { return static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4); }
    Bytes bytes() const
    {
        Bytes b = text(std::string_view("Exif\0\0", 6));
        b.insert(b.end(),
                 le ? std::initializer_list<std::uint8_t>{'I', 'I'} : std::initializer_list<std::uint8_t>{'M', 'M'});
        put16(b, 42);
        // The first IFD follows the 8-byte header directly: two bytes of byte order, two of magic
        // and these four.
        put32(b, 8);
        put16(b, static_cast<std::uint32_t>(entries.size()));
        for (const auto& e : entries) {
            put16(b, e[0]);
            put16(b, e[1]);
            put32(b, e[2]);
            put32(b, e[3]);
        }
        // No further IFD follows. These four bytes are the + 4 in extraOffset(), so without them
        // every offset into extra would be wrong.
        put32(b, 0);
        b.insert(b.end(), extra.begin(), extra.end());
        return b;
    }
};

// An EXIF UserComment starts with an 8-byte character code, here ASCII padded with NULs, so the
// count of its entry is 8 plus the length of the text.
Bytes userComment(std::string_view imu)
{
    return join({text(std::string_view("ASCII\0\0\0", 8)), text(imu)});
}

TEST(BlePhotoUploadServiceTest, ReadsTheImuTextFromTiff)
{
    const std::string imu = R"({"ax":0.1,"gz":-2})";
    Tiff direct;
    // The text has 18 characters, which makes the count 26. The offset patched in below is 26 as
    // well, but that comes from the single entry and not from the text.
    direct.entries = {{0x9286, 7, std::uint32_t(8 + imu.size()), 0}};
    direct.entries[0][3] = direct.extraOffset();
    direct.extra = userComment(imu);

    // Through the Exif IFD pointer, big-endian.
    Tiff nested;
    nested.le = false;
    // The pointer comes second, so the reader has to walk past an unrelated entry to reach it.
    // With two entries the nested IFD starts at 38.
    nested.entries = {{0x010F, 2, 2, 0}, {0x8769, 4, 1, 0}};
    nested.entries[1][3] = nested.extraOffset();
    Bytes sub;
    nested.put16(sub, 1);
    nested.put16(sub, 0x9286);
    nested.put16(sub, 7);
    nested.put32(sub, std::uint32_t(8 + imu.size()));
    // The nested IFD takes 2 + 12 + 4 = 18 bytes, which puts the comment at 38 + 18 = 56. Like the
    // other offsets it counts from the TIFF start, not from the nested IFD.
    nested.put32(sub, nested.extraOffset() + 2 + 12 + 4);
    nested.put32(sub, 0);
    nested.extra = join({sub, userComment(imu)});

    Tiff shortComment; // 8 bytes or fewer: no prefix is skipped, NULs are trimmed
    shortComment.entries = {{0x9286, 7, 4, 0x00006968}};

    Tiff loop; // an Exif pointer back to the first IFD: visited once, no endless descent
    loop.entries = {{0x8769, 4, 1, 8}};

    Tiff badMagic = direct;
    auto wrongThenRight = direct.bytes();
    // Index 8 lies past the six marker bytes and the two of "II", on the low byte of the
    // little-endian 42. The scan has to go on to the next marker instead of giving up at the
    // first.
    wrongThenRight[8] = 43; // magic 43 in the first block
    wrongThenRight = join({wrongThenRight, direct.bytes()});

    Tiff pastEnd;
    // The block ends long before 100 + 5000, so the entry has to be refused without reading its
    // value.
    pastEnd.entries = {{0x9286, 7, 5000, 100}};

    struct Case {
        const char* name;
        Bytes data;
        std::optional<std::string> imu;
    };
    // The junk ahead of the first block shows that offsets count from the TIFF block and not from
    // the start of the data. The last case ends right after the byte order, with no magic or IFD
    // offset left to read.
    const Case cases[] = {
        {"direct", join({text("junk"), direct.bytes()}), imu},
        {"nested big-endian", nested.bytes(), imu},
        {"short comment", shortComment.bytes(), "hi"},
        {"pointer loop", loop.bytes(), std::nullopt},
        {"second marker after a bad magic", wrongThenRight, imu},
        {"value past the end", pastEnd.bytes(), std::nullopt},
        {"no marker", text("nothing here at all"), std::nullopt},
        {"marker at the end", text(std::string_view("abcExif\0\0II", 11)), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::readImuJsonFromTiff(c.data), c.imu) << c.name;
}

Bytes box(std::string_view type, const Bytes& payload)
{
    // The size counts its own 8-byte header and is written big-endian: six bytes of payload give
    // 0, 0, 0, 14.
    const auto size = static_cast<std::uint32_t>(payload.size() + 8);
    Bytes b{std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)};
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

TEST(BlePhotoUploadServiceTest, StripsTheExifTailOfAnAvif)
{
    const auto ftyp = box("ftyp", text("avifmif1"));
    const auto meta = box("meta", text("items"));
    const auto exif = text(std::string_view("Exif\0\0MM\0*", 10));
    // The tail lies inside mdat, so cutting it also means rewriting the box size, from 8 + 6 + 10
    // = 24 to 14. Comparing with a freshly built box checks both.
    const auto avif = join({ftyp, meta, box("mdat", join({text("PIXELS"), exif}))});
    EXPECT_TRUE(S::isAvifData(avif));
    EXPECT_EQ(S::describeContainer(avif), "iso_bmff/ftyp=avif");
    EXPECT_EQ(S::stripAvifExifTail(avif), join({ftyp, meta, box("mdat", text("PIXELS"))}));

    struct Case {
        const char* name;
        Bytes data;
    };
    // A cut needs an intact walk to an mdat box with picture bytes ahead of the marker; otherwise
    // the input comes back byte for byte. The third case declares 0x1000 = 4096 bytes with far
    // fewer left, and in the fourth a size of 1 cannot even cover the box's own header.
    const Case unchanged[] = {
        {"marker outside mdat", join({ftyp, box("meta", exif), box("mdat", text("PIXELS"))})},
        {"marker at the payload start", join({ftyp, box("mdat", exif)})},
        {"box running past the end", join({ftyp, Bytes{0, 0, 0x10, 0, 'm', 'd', 'a', 't'}, exif})},
        {"box size below 8", join({Bytes{0, 0, 0, 1, 'f', 't', 'y', 'p'}, exif})},
        {"no marker", join({ftyp, box("mdat", text("PIXELS"))})},
    };
    for (const auto& c : unchanged)
        EXPECT_EQ(S::stripAvifExifTail(c.data), c.data) << c.name;
}

TEST(BlePhotoUploadServiceTest, ContainersAndLoggedAddresses)
{
    EXPECT_EQ(S::describeContainer(Bytes{0xFF, 0xD8}), "jpeg");
    EXPECT_EQ(S::describeContainer(Bytes{}), "unknown");
    // The brand is the four bytes after "ftyp", read here although the declared box size is 0. The
    // byte 0xE9 comes out as a question mark instead of going raw into the text.
    EXPECT_EQ(S::describeContainer(join({Bytes{0, 0, 0, 0}, text("ftyp"), Bytes{'h', 0xE9, 'i', 'c'}})),
              "iso_bmff/ftyp=h?ic");
    EXPECT_FALSE(S::containsExifMarker(text("Exif")));

    // The scheme, the host and an explicit port remain. User, password, path, query and fragment
    // are dropped, as they can carry credentials such as the token here.
    EXPECT_EQ(S::loggableUrl("https://user:pw@host.example:8443/p/a?token=t#f"), "https://host.example:8443");
    EXPECT_EQ(S::loggableUrl("http://h"), "http://h");
    EXPECT_EQ(S::loggableUrl("not a url"), "(unparsed address)");

    // An input that is already JPEG passes unchanged, even when damaged past its marker.
    std::string error;
    std::vector<std::string> lines;
    const Bytes damaged{0xFF, 0xD8, 0x00, 0x01};
    EXPECT_EQ(S::convertToJpegPreservingExif(damaged, error, lines), damaged);
    std::vector<std::string> none;
    // Empty input fails with the same text as data that does not decode, so the error alone does
    // not tell the two apart.
    EXPECT_EQ(S::convertToJpegPreservingExif({}, error, none), std::nullopt);
    EXPECT_EQ(error, "Failed to decode image data");
}

// Compares whole lines, so an expected line has to match to the last character, lengths included.
bool logged(const std::vector<std::string>& lines, std::string_view line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(BlePhotoUploadServiceTest, ConvertsAnAvifKeepingItsImuText)
{
    const std::string imu = R"({"ax":0.12,"ay":-9.81,"gz":3})";
    // The flag chooses whether the Exif bytes follow the picture, as a tail that can be cut, or
    // come ahead of it.
    const auto avifWith = [](const Tiff& tiff, bool atEnd = true) {
        return image::test::writeAvif(image::test::quadrants(32, 16), {.exif = tiff.bytes(), .exifAtEnd = atEnd});
    };
    Tiff inIfd0; // the TIFF scan finds it where the EXIF reader does not look
    inIfd0.entries = {{0x9286, 7, std::uint32_t(8 + imu.size()), 0}};
    inIfd0.entries[0][3] = inIfd0.extraOffset();
    inIfd0.extra = userComment(imu);
    Tiff nulComment;
    nulComment.entries = {{0x8769, 4, 1, 0}};
    nulComment.entries[0][3] = nulComment.extraOffset();
    nulComment.put16(nulComment.extra, 1);
    nulComment.put16(nulComment.extra, 0x9286);
    nulComment.put16(nulComment.extra, 7);
    nulComment.put32(nulComment.extra, 12);
    // The nested IFD fills 18 bytes, so the comment starts at 26 + 18 = 44. Its count of 12 covers
    // the character code and four NULs: a comment that is present but holds no text.
    nulComment.put32(nulComment.extra, nulComment.extraOffset() + 18);
    nulComment.put32(nulComment.extra, 0);
    const auto nuls = join({text(std::string_view("ASCII\0\0\0", 8)), Bytes(4, 0)});
    nulComment.extra.insert(nulComment.extra.end(), nuls.begin(), nuls.end());
    Tiff description; // a PNG whose ImageDescription carries the text
    // An ASCII value counts its closing NUL, so the 29 characters of the text make a count of 30.
    description.entries = {{0x010E, 2, std::uint32_t(imu.size() + 1), 0}};
    description.entries[0][3] = description.extraOffset();
    description.extra = join({text(imu), Bytes{0}});
    image::test::PngSpec png;
    png.width = 2;
    png.rows = {1, 2, 3, 4, 5, 6};
    const auto descriptionBytes = description.bytes();
    // A PNG stores the bare TIFF block, so the six bytes of the Exif marker are left off.
    png.exif = Bytes(descriptionBytes.begin() + 6, descriptionBytes.end());

    struct Case {
        const char* name;
        Bytes photo;
        std::optional<std::string> imu; // in the output's UserComment
        std::string line;               // logged on the way
    };
    const std::string found = "BlePhotoUploadService: Re-attached IMU EXIF UserComment on output JPEG (29 chars)";
    // The expected line pins the route by which the text was found or missed, not just the
    // outcome: the reader's UserComment, its ImageDescription, or the TIFF scan of the raw bytes.
    // The 29 in these lines is the length of imu, so changing that text means changing them too.
    const Case cases[] = {
        {"as the glasses write it", peers::avifPhotoWithImu(32, 16, imu), imu,
         "BlePhotoUploadService: ImageIO EXIF UserComment=len=29 preview=\"" + imu + "\", ImageDescription=null"},
        // Cutting at the Exif marker would lose the picture that follows it: the whole file is decoded instead.
        {"Exif item ahead of the picture", avifWith(inIfd0, false), imu,
         "BlePhotoUploadService: Read IMU UserComment via TIFF scan (29 chars)"},
        {"UserComment in IFD0", avifWith(inIfd0), imu,
         "BlePhotoUploadService: Read IMU UserComment via TIFF scan (29 chars)"},
        {"UserComment of NULs", avifWith(nulComment), std::nullopt,
         "BlePhotoUploadService: No IMU from ImageIO (container=iso_bmff/ftyp=avif, rawHasExifMarker=true)"},
        {"no Exif", image::test::writeAvif(image::test::quadrants(32, 16)), std::nullopt,
         "BlePhotoUploadService: No IMU from ImageIO (container=iso_bmff/ftyp=avif, rawHasExifMarker=false)"},
        {"PNG ImageDescription", image::test::writePng(png), imu,
         "BlePhotoUploadService: ImageIO EXIF UserComment=null, ImageDescription=len=29 preview=\"" + imu + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::vector<std::string> lines;
        const auto jpeg = S::convertToJpegPreservingExif(c.photo, error, lines);
        ASSERT_TRUE(jpeg) << error;
        EXPECT_TRUE(logged(lines, c.line));
        // The line about re-attaching has to be absent when there was no text, or the log would
        // claim IMU data that the output lacks.
        EXPECT_EQ(logged(lines, found), c.imu.has_value());
        const auto info = image::readImageInfo(*jpeg);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, image::ImageFormat::jpeg);
        EXPECT_EQ(info->orientation, 1);
        EXPECT_EQ(info->userComment, c.imu);
        // The PNG is only 2 pixels wide, so size and colour are checked for the AVIF cases alone.
        if (S::isAvifData(c.photo)) {
            EXPECT_EQ(info->width(), 32);
            const auto pixels = image::decodeImage(*jpeg);
            ASSERT_TRUE(pixels);
            // Column 24 of 32 and row 4 of 16 lie in the middle of the upper right quadrant. JPEG
            // is lossy, so the colour is tested for nearness and not for equality.
            EXPECT_TRUE(image::test::near(pixels->pixel(24, 4), image::test::green));
        }
    }
    // The glasses' layout is cut for decoding, at its Exif marker.
    std::string error;
    std::vector<std::string> lines;
    const auto photo = peers::avifPhotoWithImu(32, 16, imu);
    ASSERT_TRUE(S::convertToJpegPreservingExif(photo, error, lines));
    const auto cut = S::stripAvifExifTail(photo).size();
    EXPECT_LT(cut, photo.size());
    EXPECT_TRUE(image::decodeImage(S::stripAvifExifTail(photo)));
    EXPECT_TRUE(logged(lines, "BlePhotoUploadService: Stripped Exif metadata item for decode: " +
                                  std::to_string(photo.size()) + " -> " + std::to_string(cut) + " bytes"));

    // A text too long for the output's EXIF block fails as the IMU writer does.
    Tiff huge = inIfd0;
    const std::string long_(70000, 'x');
    // The number of entries is unchanged, so the offset copied from inIfd0 still points at extra.
    // The count becomes 70008, while a JPEG segment has a 16-bit length and cannot hold that much.
    huge.entries[0][2] = std::uint32_t(8 + long_.size());
    huge.extra = userComment(long_);
    EXPECT_FALSE(S::convertToJpegPreservingExif(avifWith(huge), error, lines));
    EXPECT_EQ(error, "Failed to decode image data");
}

TEST(BlePhotoUploadServiceTest, DescribesExifAttributes)
{
    EXPECT_EQ(S::describeExifAttribute(std::nullopt), "null");
    EXPECT_EQ(S::describeExifAttribute(""), "empty");
    EXPECT_EQ(S::describeExifAttribute("{\"a\":1}"), "len=7 preview=\"{\"a\":1}\"");
    // Eighty characters are still shown whole; one more, as below, brings the ellipsis, while len
    // goes on giving the full length.
    const std::string eighty(80, 'a');
    EXPECT_EQ(S::describeExifAttribute(eighty), "len=80 preview=\"" + eighty + "\"");
    // Counted in characters: 81 of them, the last two bytes each.
    EXPECT_EQ(S::describeExifAttribute(eighty + "\u00e9"), "len=81 preview=\"" + eighty + "\u2026\"");
}

// Notes the thread that lets go of the last copy of a callback.
struct DestroyedOn {
    // Has to stay valid until the last copy is gone, so the tests declare the id outside the block
    // that holds the service.
    std::thread::id* where;
    ~DestroyedOn() { *where = std::this_thread::get_id(); }
};

TEST(BlePhotoUploadServiceTest, CallbacksRunAndEndOnTheLoop)
{
    TestLoop loop;
    vorlen::test::TempDir dir;
    std::thread::id destroyedOn;
    std::optional<std::thread::id> calledOn;
    {
        BlePhotoUploadService service{loop.runtime(), http::HttpClient::shared()};
        // The temporary handed to make_shared dies at once and already stores this thread's id.
        // The value checked below is the last one written, when the final shared copy goes.
        auto witness = std::make_shared<DestroyedOn>(DestroyedOn{&destroyedOn});
        // Bytes that do not decode lead to the second callback, the one that takes two strings, so
        // the first can stay empty.
        service.processAndSavePhoto(
            text("not an image"), "req-1", dir.path(), [witness](auto&&...) {},
            [witness, &calledOn](const std::string&, const std::string&) { calledOn = std::this_thread::get_id(); });
        // Gives up the test's own copy, so that the callbacks hold the remaining ones. Otherwise
        // the last release could be this one, and a release on the worker would go unseen.
        witness.reset();
        ASSERT_TRUE(loop.runUntil([&] { return calledOn.has_value(); }));
    }
    // The test's own thread drives the loop, so its id here means that neither the call nor the
    // last release happened on the worker.
    EXPECT_EQ(*calledOn, std::this_thread::get_id());
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

// A service let go drops what it has not finished, waits for its worker and calls nothing later.
TEST(BlePhotoUploadServiceTest, AServiceLetGoCallsNothingAndLetsGoOfItsCallbacksOnTheLoop)
{
    TestLoop loop;
    vorlen::test::TempDir dir;
    std::thread::id destroyedOn;
    int called = 0;
    {
        BlePhotoUploadService service{loop.runtime(), http::HttpClient::shared()};
        auto witness = std::make_shared<DestroyedOn>(DestroyedOn{&destroyedOn});
        // The loop is not run inside this block, so the service is destroyed before the test has
        // given any of the three requests a chance to report.
        for (int i = 0; i < 3; ++i)
            service.processAndSavePhoto(
                text("not an image"), "req-" + std::to_string(i), dir.path(),
                [witness, &called](auto&&...) { ++called; }, [witness, &called](auto&&...) { ++called; });
        witness.reset();
    }
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
    // Runs whatever may still be queued on the loop. A late callback would raise the count here,
    // and called is declared outside the block so that it is still alive for that.
    loop.poll();
    EXPECT_EQ(called, 0);
}

// A write that fails says why in the system's words, and leaves neither the file nor its temporary behind. A
// file-size limit makes the write fail; it is set in a child process, so that it binds nothing else.
TEST(WriteFileAtomicallyTest, AFailedWriteCarriesTheSystemsReason)
{
    vorlen::test::TempDir dir;
    const auto target = dir / "photo_1.jpg";
    int pipeEnds[2];
    // Carries the child's result back. After the fork the child works on a copy of the memory, so
    // a failed expectation there would not reach this process.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors, so its copy of dir does not
    // delete the directory that the parent inspects afterwards.
    if (child == 0) {
        ::close(pipeEnds[0]);
        // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored,
        // the write fails with EFBIG instead, and that error's text is what the test wants.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 64 KiB below cannot fit into 4096 bytes. The limit applies to files and not to
        // pipes, so the report still gets through.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const std::string out = writeFileAtomically(target, Bytes(64 * 1024, 0x5A), error) ? "written" : error;
        (void)!::write(pipeEnds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string reported;
    char buffer[512];
    // The loop ends when read returns 0, which needs every write end closed: the child's by its
    // exit, the parent's own just above.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        reported.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The error names the temporary, the file being written at the time, and not the target.
    EXPECT_EQ(reported, "cannot write " + target.string() + ".part: File too large");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));
}

// A full disk, as a tmpfs of 64 KiB: the error says so. Needs the right to mount, which not every machine gives.
TEST(WriteFileAtomicallyTest, AFullDiskSaysNoSpaceLeftOnDevice)
{
    vorlen::test::TempDir dir;
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // Declared after dir and so destroyed before it: the tmpfs is gone by the time TempDir is
    // destroyed. MNT_DETACH takes the mount out of the tree even while something still uses it.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir.path().string()};
    const auto target = dir / "photo_2.jpg";
    std::string error;
    // 256 KiB against a disk of 64 KiB, so the space runs out part way through the write.
    EXPECT_FALSE(writeFileAtomically(target, Bytes(256 * 1024, 0x5A), error));
    EXPECT_EQ(error, "cannot write " + target.string() + ".part: No space left on device");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));
    // The space is back for a file that fits.
    EXPECT_TRUE(writeFileAtomically(target, Bytes(1024, 0x5A), error)) << error;
}

} // namespace
} // namespace vorlen::live

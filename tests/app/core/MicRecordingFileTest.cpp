#include "core/MicRecordingFile.hpp"
#include "core/ExampleStorage.hpp"
#include "core/MicPlayback.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace vorlen::example {
namespace {

TEST(MicRecordingFile, WavBytesForKnownPcm)
{
    std::vector<std::uint8_t> pcm{0x01, 0x02, 0x03};
    std::vector<std::uint8_t> expected{
        'R',  'I',  'F', 'F', 39,   0,    0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1,    0,    1,   0,
        0x80, 0x3E, 0,   0,   0x00, 0x7D, 0, 0, 2,   0,   16,  0,   'd', 'a', 't', 'a', 3,  0, 0, 0, 0x01, 0x02, 0x03};
    EXPECT_EQ(wavData(pcm), expected);
}

TEST(MicRecordingFile, WrittenAtomicallyAndReadBack)
{
    vorlen::test::TempDir dir;
    auto file = dir.path() / "vorlen-mic-last.wav";
    std::vector<std::uint8_t> pcm(32001, 7);
    writeFileAtomically(file, wavData(pcm));
    writeFileAtomically(file, wavData(pcm)); // replaces the old file
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 32001u + 44u);
    auto parsed = parseWav(bytes);
    EXPECT_EQ(parsed.sampleRate, 16000u);
    EXPECT_EQ(parsed.channels, 1);
    EXPECT_EQ(parsed.samples.size(), 16000u); // the odd byte is no whole sample
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u); // no temporary file left behind
}

TEST(MicRecordingFile, UnwritableFolderFailsWithoutPartialFile)
{
    EXPECT_THROW(writeFileAtomically("/proc/no-such-dir/x.wav", {1, 2, 3}), std::runtime_error);
}

TEST(MicRecordingFile, MalformedWavIsRefused)
{
    std::vector<std::vector<std::uint8_t>> inputs{{}, {'R', 'I', 'F', 'F'}, wavData({1, 2})};
    inputs[2][16] = 0xFF; // fmt chunk size larger than the file
    for (const auto& input : inputs)
        EXPECT_THROW(parseWav(input), std::runtime_error);
}

// The start's line of a record it could not read back (`what` is the line's middle), or none.
std::optional<std::string> unreadLine(const std::filesystem::path& file, const char* what, const char* without)
{
    if (!what)
        return std::nullopt;
    return "Defaults file " + file.string() + ": " + what + "; starting without " + without + " record left as it is";
}

TEST(ExampleStorage, DefaultDeviceRecord)
{
    vorlen::test::TempDir dir;
    Defaults defaults(dir.path() / "d.json");
    EXPECT_FALSE(loadPersistedDefaultDevice(defaults));
    Device device(DeviceModel::g1, "G1_L", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt);
    savePersistedDefaultDevice(defaults, device);
    EXPECT_EQ(defaults.integer(DefaultDeviceStorage::versionKey), 1);
    EXPECT_EQ(defaults.string(DefaultDeviceStorage::identifierKey), "");
    Defaults reopened(dir.path() / "d.json");
    auto loaded = loadPersistedDefaultDevice(reopened);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->model(), DeviceModel::g1);
    EXPECT_EQ(loaded->name(), "G1_L");
    EXPECT_FALSE(loaded->identifier());

    EXPECT_FALSE(persistedDefaultDeviceProblem(reopened));
    // A model no glasses have would be read as the camera glasses': the record is not used, and said.
    reopened.setString(DefaultDeviceStorage::modelKey, "Nothing Known");
    reopened.remove(DefaultDeviceStorage::versionKey);
    EXPECT_FALSE(loadPersistedDefaultDevice(reopened));
    EXPECT_TRUE(persistedDefaultDeviceProblem(reopened));
    // Without a name no glasses are saved: their model is nothing to tell of.
    reopened.setString(DefaultDeviceStorage::nameKey, "");
    EXPECT_FALSE(loadPersistedDefaultDevice(reopened));
    EXPECT_FALSE(persistedDefaultDeviceProblem(reopened));
    // An empty model beside a name is a broken record, not "none saved".
    reopened.setString(DefaultDeviceStorage::nameKey, "G1_L");
    reopened.setString(DefaultDeviceStorage::modelKey, "");
    EXPECT_FALSE(loadPersistedDefaultDevice(reopened));
    EXPECT_TRUE(persistedDefaultDeviceProblem(reopened));

    savePersistedDefaultDevice(reopened, std::nullopt);
    EXPECT_TRUE(reopened.keys().empty());
}

TEST(ExampleStorage, CloudRecordNeedsVersionOne)
{
    vorlen::test::TempDir dir;
    Defaults defaults(dir.path() / "d.json");
    defaults.setString(CloudUrlStorage::streamUrlKey, "rtmp://x");
    EXPECT_FALSE(loadPersistedCloudUrls(defaults).streamUrl);
    savePersistedCloudUrls(defaults, ExampleStreamProtocol::srt, "srt://y", "");
    auto urls = loadPersistedCloudUrls(defaults);
    EXPECT_EQ(urls.streamProtocol, ExampleStreamProtocol::srt);
    EXPECT_EQ(urls.streamUrl, "srt://y");
    EXPECT_EQ(urls.webhookUrl, "");
    defaults.setString(CloudUrlStorage::streamProtocolKey, "dash");
    EXPECT_FALSE(loadPersistedCloudUrls(defaults).streamProtocol);
}

// A record of saved glasses read back, or not and said at start, whatever made it so; a record without a name, the
// kit's own "none saved", is not said.
TEST(ExampleStorage, SavedGlassesRecordNotReadIsSaid)
{
    const char* const ringWords = "\" is the ring, not glasses; the ring is paired on its own, in a record of its own";
    const std::string model = "the saved glasses' model (vorlen.example.defaultDevice.model)";
    const std::string ring = model + " \"Even Realities R1" + ringWords;
    const std::string ringLabel = model + " \"R1" + ringWords;
    const std::string ringWord = model + " \"r1" + ringWords;
    const std::string simulatedWord =
        model + " \"simulated\" is a model word of --simulate; the file names that model \"Simulated Glasses\"";
    const std::string liveWord =
        model + " \"live\" is a model word of --simulate; the file names that model \"Vorlen Live\"";
    const std::string empty = model + " is empty";
    const std::string missing = model + " is missing";
    const struct {
        const char* record; // beside "vorlen.example.defaultDevice.name": "G1_L" unless it names itself
        std::optional<DeviceModel> loaded;
        const std::string* problem; // the line's middle, or none
    } cases[] = {
        {R"({"vorlen.example.defaultDevice.version": 1, "vorlen.example.defaultDevice.model": "Even Realities G1"})",
         DeviceModel::g1, nullptr},
        // The version is written, never read: records without it or of another are read as ever.
        {R"({"vorlen.example.defaultDevice.model": "Even Realities G1"})", DeviceModel::g1, nullptr},
        {R"({"vorlen.example.defaultDevice.version": 2, "vorlen.example.defaultDevice.model": "Even Realities G1"})",
         DeviceModel::g1, nullptr},
        {R"({"vorlen.example.defaultDevice.version": "1", "vorlen.example.defaultDevice.model": "Even Realities G1"})",
         DeviceModel::g1, nullptr},
        {R"({"vorlen.example.defaultDevice.version": 1, "vorlen.example.defaultDevice.model": ""})", std::nullopt,
         &empty},
        {R"({"vorlen.example.defaultDevice.version": 1})", std::nullopt, &missing},
        {R"({"vorlen.example.defaultDevice.version": 1, "vorlen.example.defaultDevice.model": "Even Realities R1"})",
         std::nullopt, &ring},
        {R"({"vorlen.example.defaultDevice.version": 1, "vorlen.example.defaultDevice.model": "R1"})", std::nullopt,
         &ringLabel},
        {R"({"vorlen.example.defaultDevice.version": 1, "vorlen.example.defaultDevice.model": "r1"})", std::nullopt,
         &ringWord},
        {R"({"vorlen.example.defaultDevice.version": 1, "vorlen.example.defaultDevice.model": "simulated"})",
         std::nullopt, &simulatedWord},
        {R"({"vorlen.example.defaultDevice.version": 1, "vorlen.example.defaultDevice.model": "live"})", std::nullopt,
         &liveWord},
        // No name, no glasses saved: nothing else of the record is told of.
        {R"({"vorlen.example.defaultDevice.version": 2, "vorlen.example.defaultDevice.name": ""})", std::nullopt,
         nullptr},
        {R"({"vorlen.example.defaultDevice.model": "", "vorlen.example.defaultDevice.name": ""})", std::nullopt,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        vorlen::test::TempDir dir;
        const auto file = dir.path() / "d.json";
        auto record = nlohmann::json::parse(c.record);
        if (!record.contains(DefaultDeviceStorage::nameKey))
            record[DefaultDeviceStorage::nameKey] = "G1_L";
        std::ofstream(file) << record.dump();
        Defaults defaults(file);
        const auto loaded = loadPersistedDefaultDevice(defaults);
        EXPECT_EQ(loaded ? std::optional(loaded->model()) : std::nullopt, c.loaded);
        EXPECT_EQ(persistedDefaultDeviceProblem(defaults),
                  unreadLine(file, c.problem ? c.problem->c_str() : nullptr, "saved glasses, their"));
    }
}

// A paired ring's record that names a ring the app does not ask for is said at start, whatever made it so; an empty
// record, or one the app wrote, is not.
TEST(ExampleStorage, PairedRingRecordNotReadIsSaid)
{
    struct Case {
        const char* record;
        std::optional<std::string> loaded;
        const char* problem; // the line's middle, or none
    };
    const Case cases[] = {
        {R"({"vorlen.example.pairedRing.version": 1, "vorlen.example.pairedRing.name": "7F3A"})", "7F3A", nullptr},
        {R"({"vorlen.example.pairedRing.version": 2, "vorlen.example.pairedRing.name": "7F3A"})", std::nullopt,
         "the paired ring's record (vorlen.example.pairedRing.version) is not of version 1"},
        {R"({"vorlen.example.pairedRing.version": "1", "vorlen.example.pairedRing.name": "7F3A"})", std::nullopt,
         "the paired ring's record (vorlen.example.pairedRing.version) is not of version 1"},
        {R"({"vorlen.example.pairedRing.name": "7F3A"})", std::nullopt,
         "the paired ring's record (vorlen.example.pairedRing.version) is not of version 1"},
        {R"({"vorlen.example.pairedRing.version": 1, "vorlen.example.pairedRing.name": 7})", std::nullopt,
         "the paired ring's name (vorlen.example.pairedRing.name) is not text"},
        {R"({"vorlen.example.pairedRing.version": 2, "vorlen.example.pairedRing.name": ""})", std::nullopt, nullptr},
        {R"({"vorlen.example.pairedRing.version": 2})", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        vorlen::test::TempDir dir;
        const auto file = dir.path() / "d.json";
        std::ofstream(file) << c.record;
        Defaults defaults(file);
        EXPECT_EQ(loadPersistedRingName(defaults), c.loaded);
        EXPECT_EQ(persistedRingProblem(defaults), unreadLine(file, c.problem, "the paired ring, its"));
    }
}

// The recording's id survives a reopening of the store; an empty id or none, or a record of another version, is no
// recording.
TEST(ExampleStorage, VideoRecordingIdRecord)
{
    vorlen::test::TempDir dir;
    Defaults defaults(dir.path() / "d.json");
    EXPECT_FALSE(loadPersistedVideoRecordingId(defaults));
    savePersistedVideoRecordingId(defaults, std::string("video-1700000000000"));
    EXPECT_EQ(defaults.integer(VideoRecordingStorage::versionKey), 1);
    Defaults reopened(dir.path() / "d.json");
    EXPECT_EQ(loadPersistedVideoRecordingId(reopened), "video-1700000000000");
    reopened.setInteger(VideoRecordingStorage::versionKey, 2);
    EXPECT_FALSE(loadPersistedVideoRecordingId(reopened));
    for (const auto& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        savePersistedVideoRecordingId(reopened, std::string("video-2"));
        savePersistedVideoRecordingId(reopened, none);
        EXPECT_TRUE(reopened.keys().empty());
        EXPECT_FALSE(loadPersistedVideoRecordingId(reopened));
    }
}

} // namespace
} // namespace vorlen::example

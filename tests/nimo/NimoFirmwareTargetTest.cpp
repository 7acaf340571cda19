#include "vorlen/nimo/NimoFirmwareTarget.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::nimo {
namespace {

namespace T = NimoFirmwareTarget;
using ::testing::Contains;

TEST(NimoFirmwareTargetTest, OnlyThisImageCountsAsCurrent)
{
    struct Case {
        const char* packed;
        const char* detail;
        bool current;
    };
    const std::vector<Case> cases{
        {"0.1.1.1", "", true},
        {"0.1.1.1", "nimo-v0.1.1.1-537cf1-release", true},
        {"0.1.1.1", "nimo-v0.1.1.1-537cf1", false},
        {"0.1.1.1", "nimo-537CF1-", false},
        {"0.1.1.10", "", false},
        {"0.1.1.0", "x-537cf1-y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T::isCurrent(c.packed, c.detail), c.current) << c.packed << " " << c.detail;
    EXPECT_EQ(T::hash(Bytes{'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(T::updatingText.size(), 54u);
}

// Roots with generated images; nothing of a real image is used or kept.
class NimoFirmwareImageTest : public ::testing::Test {
protected:
    NimoFirmwareImageTest()
    {
        image.resize(3000);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    ~NimoFirmwareImageTest() override { T::resetConfiguration(); }
    void put(const std::filesystem::path& folder, const Bytes& bytes)
    {
        std::filesystem::create_directories(folder);
        kit.write(folder / "nimo-firmware-0.1.1.1-537cf1.bin", std::string(bytes.begin(), bytes.end()));
    }

    testing::KitTestEnvironment env;
    test::TempDir kit{"nimo-kit"};
    test::TempDir app{"nimo-app"};
    Bytes image;
    testing::BridgeRecorder bridge;
    std::vector<std::string>& logs = bridge.logs();
};

TEST_F(NimoFirmwareImageTest, TheFirstImageFoundIsCheckedAgainstTheDigest)
{
    // Only in the second root, inside its nested resource folder.
    put(app.path() / "VorlenNimoFirmware", image);
    T::configure({{kit.path(), app.path()}, T::hash(image)});
    EXPECT_EQ(T::load(), image);

    // Directly in the first root, damaged: no fallback to the good copy.
    Bytes damaged = image;
    damaged[10] ^= 1;
    put(kit.path(), damaged);
    EXPECT_FALSE(T::load());
    EXPECT_THAT(logs, Contains("NIMO: bundled firmware hash mismatch"));

    T::configure({{kit.path() / "missing"}, T::hash(image)});
    EXPECT_FALSE(T::load());
    EXPECT_THAT(logs, Contains("NIMO: bundled firmware unavailable"));

    // Without a digest nothing can be verified.
    T::configure({{app.path()}, ""});
    EXPECT_FALSE(T::load());
}

} // namespace
} // namespace vorlen::nimo

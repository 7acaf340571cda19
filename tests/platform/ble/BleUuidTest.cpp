/*
 * Checks the value types of the Bluetooth layer: UUID parsing and printing, error domains with
 * their codes, and the company id in advertisement data. A UUID has one value however it was
 * written, so equality, hashing and printing must agree between the short and long forms. The
 * tests are plain calls on values and need no loop or backend.
 */
#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vorlen;

TEST(BleUuid, ShortAndLongFormsAreTheSameValue)
{
    auto shortForm = BleUuid::parse("71ff");
    auto longForm = BleUuid::parse("000071FF-0000-1000-8000-00805f9b34fb");
    ASSERT_TRUE(shortForm && longForm);
    EXPECT_EQ(*shortForm, *longForm);
    EXPECT_EQ(*shortForm, BleUuid::fromShort(0x71FF));
    EXPECT_EQ(shortForm->toString(), "71FF");
    EXPECT_EQ(shortForm->canonical(), "000071FF-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(shortForm->shortValue(), 0x71FFu);

    std::unordered_set<BleUuid> set{*shortForm};
    // The set holds the short form and is asked for the long one, so equal UUIDs must have equal
    // hashes too.
    EXPECT_TRUE(set.count(*longForm));
}

TEST(BleUuid, FormatsLikeThePlatform)
{
    struct Case {
        const char* input;
        const char* text;
    };
    // Text is shortened when the UUID ends like the Bluetooth base UUID: to four digits if the
    // first four are zero, else to eight. The last case starts with 0000 but has another ending,
    // so it prints in full.
    const Case cases[] = {
        {"6e400002-b5a3-f393-e0a9-e50e24dcca9e", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E"},
        {"00004860-0000-1000-8000-00805f9b34fb", "4860"},
        {"2902", "2902"},
        {"12345678", "12345678"},
        {"12345678-0000-1000-8000-00805F9B34FB", "12345678"},
        {"00002760-08C2-11E1-9073-0E8AC72E0000", "00002760-08C2-11E1-9073-0E8AC72E0000"},
    };
    for (const auto& c : cases) {
        auto u = BleUuid::parse(c.input);
        ASSERT_TRUE(u) << c.input;
        EXPECT_EQ(u->toString(), c.text) << c.input;
        // The canonical form must parse back to the same value, whichever form came in.
        EXPECT_EQ(BleUuid::parse(u->canonical()), u) << c.input;
    }
}

TEST(BleUuid, RejectsMalformedText)
{
    // Covers wrong lengths, wrong digits and misplaced hyphens. The last two entries are four
    // characters long like a valid short form, so a check of the length alone would let them
    // through.
    const char* bad[] = {"",
                         "7FF",
                         "71FG",
                         "000071FF00001000800000805F9B34FB",
                         "000071FF-0000-1000-8000-00805F9B34F",
                         "000071FF-0000-1000-8000-00805F9B34FBX",
                         "000071FF+0000-1000-8000-00805F9B34FB",
                         "000071FF-0000-1000-8000-00805F9B34-B",
                         "0x71",
                         " 71F"};
    for (auto text : bad)
        EXPECT_FALSE(BleUuid::parse(text)) << '"' << text << '"';
}

TEST(BleUuid, RandomIdentifiersAreVersionFourAndPrintInFull)
{
    auto a = BleUuid::random();
    auto b = BleUuid::random();
    EXPECT_NE(a, b);
    // The high half of byte 6 holds the version. The base UUID has 1 there, so a version 4 value
    // cannot match it and is not shortened, as the last check expects.
    EXPECT_EQ(a.bytes()[6] >> 4, 4);
    EXPECT_EQ(a.toString().size(), 36u);
    EXPECT_EQ(a.toString(), a.canonical());
}

TEST(BleError, CarriesThePlatformDomainsAndCodes)
{
    auto stale = BleError::platform(BleErrorCode::peerRemovedPairingInformation);
    EXPECT_EQ(stale.domain, "CBErrorDomain");
    EXPECT_EQ(stale.code, 14);
    EXPECT_TRUE(stale.is(BleErrorCode::peerRemovedPairingInformation));
    EXPECT_FALSE(stale.is(AttErrorCode::unlikelyError)); // same code, other domain

    auto auth = BleError::att(AttErrorCode::insufficientAuthentication);
    EXPECT_EQ(auth.domain, "CBATTErrorDomain");
    EXPECT_EQ(auth.code, 5);
    // Code 15 stands for insufficientEncryption here and for encryptionTimedOut in the platform
    // domain below, so a code means something only together with its domain.
    EXPECT_EQ(BleError::att(AttErrorCode::insufficientEncryption).code, 15);
    EXPECT_EQ(BleError::platform(BleErrorCode::connectionTimeout).code, 6);
    EXPECT_EQ(BleError::platform(BleErrorCode::peripheralDisconnected).code, 7);
    EXPECT_EQ(BleError::platform(BleErrorCode::unknownDevice).code, 12);
    EXPECT_EQ(BleError::platform(BleErrorCode::encryptionTimedOut).code, 15);
    EXPECT_FALSE(auth.description.empty());
}

TEST(AdvertisementData, CompanyIdIsTheLittleEndianStartOfManufacturerData)
{
    AdvertisementData ad;
    EXPECT_FALSE(ad.companyId());
    // One byte is too short for the two-byte id, so there is none, just as with no data.
    ad.manufacturerData = Bytes{0x4C};
    EXPECT_FALSE(ad.companyId());
    ad.manufacturerData = Bytes{0x4C, 0x00, 0x01};
    // The low byte comes first: 0x4C + (0x00 << 8) = 0x004C. The third byte is not part of the id.
    EXPECT_EQ(ad.companyId(), 0x004C);
}

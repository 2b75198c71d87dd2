/*
 * Checks the ATA IDENTIFY decoder against data built by the fake_sysfs helpers: the hex text form
 * must parse to the same bytes as the binary sector form, decodeAtaIdentity must read the strings,
 * rotation rate and SMART flags back out, and parseIdentifyText must refuse text whose word count
 * or digits are off.
 */
#include "platform/linux/ata_identify.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_sysfs.h"

namespace kelvane::platform::linux_ {
namespace {

TEST(AtaIdentify, TextAndSectorFormsDecodeAlike) {
    auto text = testing::identifyText("KELVANE SATA HDD", "KVSATA0001", "KV01", 7200);
    auto sector = testing::identifySector("KELVANE SATA HDD", "KVSATA0001", "KV01", 7200);
    // parseIdentifyText yields a byte sequence, compared below element by element with the
    // 512-byte sector; a 256-word result would fail on length alone.
    auto fromText = parseIdentifyText(text);
    ASSERT_TRUE(fromText);
    EXPECT_TRUE(std::equal(fromText->begin(), fromText->end(), sector.begin(), sector.end()));
    auto identity = decodeAtaIdentity(*fromText);
    EXPECT_EQ(identity.model, "KELVANE SATA HDD");
    EXPECT_EQ(identity.serial, "KVSATA0001");
    EXPECT_EQ(identity.firmware, "KV01");
    EXPECT_EQ(identity.rotationRate, 7200u);
    EXPECT_TRUE(identity.smartSupported);
    EXPECT_TRUE(identity.smartEnabled);
}

// identifyWords writes the rotation argument straight into word 217, so each case drives that
// word; only 1 and 5400 come back as a rate, and 0, 0x0400 and 0xFFFF give none.
TEST(AtaIdentify, RotationRateOnlyWhenReported) {
    struct Case {
        std::uint16_t word;
        std::optional<std::uint32_t> rate;
    };
    for (auto c : {Case{0, std::nullopt}, Case{1, 1u}, Case{0x0400, std::nullopt}, Case{5400, 5400u},
                   Case{0xFFFF, std::nullopt}}) {
        auto words = parseIdentifyText(testing::identifyText("M", "S", "F", c.word)).value();
        EXPECT_EQ(decodeAtaIdentity(words).rotationRate, c.rate) << c.word;
    }
}

TEST(AtaIdentify, MalformedTextIsRefused) {
    auto good = testing::identifyText("M", "S", "F", 1);
    EXPECT_FALSE(parseIdentifyText(good.substr(0, good.size() - 6)));  // 255 words
    EXPECT_FALSE(parseIdentifyText(good + " 0000"));                   // 257 words
    // The first word's two leading hex digits are replaced with non-hex letters.
    EXPECT_FALSE(parseIdentifyText("zz" + good.substr(2)));
    // The first word's four digits become five, so one word is too long while the count stays the
    // same.
    EXPECT_FALSE(parseIdentifyText("12345" + good.substr(4)));
    EXPECT_FALSE(parseIdentifyText(""));
}

}  // namespace
}  // namespace kelvane::platform::linux_

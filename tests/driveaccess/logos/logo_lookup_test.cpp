/*
 * Tests how a drive model is mapped to a maker logo name and then to a logo file. logoNameForModel
 * and logoPathNameForModel are checked against their two rule lists, and capitalisedLogoName
 * against mixed separators. LogoLookupTest builds a resource folder per test with marked PNG
 * files. Through it the tests check the search order, the rejection of files that are not PNG
 * images, and that no model can name a file outside the folders. The last test checks the shipped
 * resource folder against makerLogoNames.
 */
#include "driveaccess/logos/logo_lookup.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "driveaccess/logos/maker_logo_names.h"

namespace kelvane::driveaccess::logos {
namespace {

namespace fs = std::filesystem;

// Takes the first word of the model, with '_' treated as a blank, lower-cased. Prefix rules are
// tried in order and the first match names the maker. With no matching rule the word itself is
// returned, and an empty first word gives "". "EXTREME PRO" gives "sandisk" because the "extre"
// rule comes before "e". "AP100" gives "ap100" because "ap" alone is no rule.
TEST(MakerLogoNames, TheFirstWordsPrefixNamesTheMaker) {
    const std::pair<const char*, const char*> cases[] = {
        {"CT500MX500SSD1", "crucial"},
        {"ST4000DM004-2CV104", "seagate"},
        {"ST_4000DM004", "seagate"},  // "_" is a blank
        {"WDC WD40EFRX-68N32N0", "westerndigital"},
        {"Samsung SSD 860 EVO 500GB", "samsung"},  // no rule: the first word itself
        {"SK hynix SC311", "skhynix"},
        {"sk", "skhynix"},
        {"TEKQ-Drive", "tekq"},
        {"tekqm", "tekq"},
        {"EXTREME PRO", "sandisk"},  // "extre" comes before "e"
        {"EVO", "newertech"},
        {"FT-128", "g.skill"},  // "ft-" comes before "ft"
        {"FTM28GK25H", "supertalent"},
        {"FM-25S2S", "g.skill"},
        {"MM1000GBKAL", "hewlettpackard"},
        {"MTFDDAK256MAY", "micron"},
        {"Micron_5200_MTFDDAK480TDC", "micron"},  // by its own first word
        {"M4-CT256M4SSD2", "crucial"},
        {"HTS545050A7E380", "hitachi"},
        {"Hitachi HTS545050", "hitachi"},
        {"AXIOM C560", "axiom"},
        {"AP128GAS2280", "apacer"},
        {"AP100", "ap100"},  // "ap" alone is no rule
        {"toshiba-tr150", "toshiba"},
        {"TOSHIBA MQ01ABD100", "toshiba"},
        {" ST4000DM004", ""},  // a leading blank: an empty first word
        {"", ""},
    };
    for (const auto& [model, logo] : cases) EXPECT_EQ(logoNameForModel(model), logo) << model;
}

// A different, shorter rule list. "HTS545050A7E380" and "EVO" fall through to their own
// lower-cased first word, where logoNameForModel gives "hitachi" and "newertech".
TEST(MakerLogoNames, ThePathLookupHasItsOwnShorterList) {
    const std::pair<const char*, const char*> cases[] = {
        {"M4-CT256M4SSD2", "crucial"},
        {"CT500MX500SSD1", "crucial"},
        {"ST4000DM004", "seagate"},
        {"WDC WD40EFRX", "westerndigital"},
        {"SPCC Solid State Disk", "siliconpower"},
        {"NewerTech Voyager", "newertech"},
        {"Hitachi HTS545050", "hitachi"},
        {"HTS545050A7E380", "hts545050a7e380"},  // no "hts" rule here
        {"EVO", "evo"},
    };
    for (const auto& [model, logo] : cases) EXPECT_EQ(logoPathNameForModel(model), logo) << model;
}

// Capitalises the first letter after the start, a '-' or a '.', and leaves digits and other
// letters as they are.
TEST(MakerLogoNames, CapitalisedFormTakesEveryWord) {
    EXPECT_EQ(capitalisedLogoName("samsung"), "Samsung");
    EXPECT_EQ(capitalisedLogoName("promise-tech"), "Promise-Tech");
    EXPECT_EQ(capitalisedLogoName("g.skill"), "G.Skill");
    EXPECT_EQ(capitalisedLogoName("hts545050a"), "Hts545050a");
}

class LogoLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvane-logos-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Both folders come from LogoResources::inResourceFolder under the per-test folder, and
        // both are created so the tests can put files in them.
        resources_ = LogoResources::inResourceFolder(dir_);
        fs::create_directories(resources_.programImages);
        fs::create_directories(resources_.logoFolder);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the 8-byte PNG signature followed by tag, so a test can tell which file was chosen by
    // the ending of its bytes.
    static fs::path png(const fs::path& file, const std::string& tag = "") {
        std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << tag;
        return file;
    }

    fs::path dir_;
    LogoResources resources_;
};

// The search tries the program images first, then the lower-case name in the logo folder, then the
// capitalised name. Crucial has both logo folder forms and gets the lower-case one. Samsung has
// only the capitalised one. Seagate is taken from the program images. Western Digital has no file
// and gets nothing.
TEST_F(LogoLookupTest, FindsOwnImagesFirstThenTheLowerCaseThenTheCapitalisedFile) {
    png(resources_.logoFolder / "crucial.png", "folder");
    png(resources_.logoFolder / "Crucial.png", "capitalised");
    png(resources_.logoFolder / "Samsung.png");
    png(resources_.logoFolder / "seagate.png", "folder");
    png(resources_.programImages / "seagate.png", "own");
    png(resources_.logoFolder / "Hitachi.png");

    const auto crucial = mfgLogoForDriveModel("CT500MX500SSD1", resources_);
    ASSERT_TRUE(crucial);
    EXPECT_EQ(crucial->file, resources_.logoFolder / "crucial.png");
    EXPECT_TRUE(crucial->png.ends_with("folder"));
    EXPECT_EQ(mfgLogoForDriveModel("Samsung SSD 860 EVO 500GB", resources_)->file,
              resources_.logoFolder / "Samsung.png");
    EXPECT_TRUE(mfgLogoForDriveModel("ST4000DM004-2CV104", resources_)->png.ends_with("own"));
    EXPECT_FALSE(mfgLogoForDriveModel("WDC WD40EFRX-68N32N0", resources_));
    EXPECT_FALSE(mfgLogoForDriveModel("", resources_));

    EXPECT_EQ(mfgLogoPathForDriveModel("M4-CT256M4SSD2", resources_), resources_.logoFolder / "crucial.png");
    EXPECT_EQ(mfgLogoPathForDriveModel("Hitachi HTS545050", resources_),
              resources_.logoFolder / "Hitachi.png");
    // the path look-up uses the logo folder only, not the program's own images
    EXPECT_EQ(mfgLogoPathForDriveModel("ST4000DM004", resources_), resources_.logoFolder / "seagate.png");
    EXPECT_FALSE(mfgLogoPathForDriveModel("", resources_));
}

// A text file ending in .png and a folder named seagate.png are both rejected. The seagate folder
// leaves the path look-up with nothing as well.
TEST_F(LogoLookupTest, AFileThatIsNoPngImageIsNoLogo) {
    std::ofstream(resources_.logoFolder / "westerndigital.png") << "not an image";
    fs::create_directories(resources_.logoFolder / "seagate.png");  // a folder by that name
    EXPECT_FALSE(mfgLogoForDriveModel("WDC WD40EFRX", resources_));
    EXPECT_FALSE(mfgLogoForDriveModel("ST4000DM004", resources_));
    EXPECT_FALSE(mfgLogoPathForDriveModel("ST4000DM004", resources_));
}

// secret.png one level up and "..png" in the program images both exist. Even so, models with path
// parts or dot names give nothing from either look-up.
TEST_F(LogoLookupTest, AModelCannotReachOutsideTheLogoFolder) {
    png(dir_ / "secret.png");
    png(resources_.programImages / "..png");
    for (const char* model : {"../secret", "..", ".", "../../images/x", "a/b"}) {
        EXPECT_FALSE(mfgLogoForDriveModel(model, resources_)) << model;
        EXPECT_FALSE(mfgLogoPathForDriveModel(model, resources_)) << model;
    }
}

// Uses the shipped resource folder. Every name from makerLogoNames must have a regular file there,
// and the Crucial logo must be larger than 1000 bytes.
TEST(ShippedBadges, EveryMakerOfTheTableHasABadgeInTheLogoFolder) {
    const auto resources = LogoResources::inResourceFolder(KELVANE_RESOURCE_DIR);
    for (std::string_view logo : makerLogoNames()) {
        const auto file = resources.logoFolder / (std::string(logo) + ".png");
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    const auto image = mfgLogoForDriveModel("CT500MX500SSD1", resources);
    ASSERT_TRUE(image);
    EXPECT_GT(image->png.size(), 1000u);
}

}  // namespace
}  // namespace kelvane::driveaccess::logos

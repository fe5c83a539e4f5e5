// The small rules around a run that reads text: language lists, output names, the
// resolution a source states.

#include "engine/image_codec.h"
#include "run/ocr_languages.h"
#include "run/ocr_output.h"
#include "source_resolution.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// `name` becomes the last part of the test's name, so it must be unique within the suite and made
// of letters, digits or underscores, as GoogleTest demands.
struct LanguageCase {
    const char* name;
    const char* list;
    bool acceptable;
};

class LanguageLists : public ::testing::TestWithParam<LanguageCase> {};

// Each case gets a fresh folder whose one model file is `custom`. "eng+custom" therefore passes
// through that file, while "deu" has to pass with no file of its own there.
TEST_P(LanguageLists, AreAcceptedOnlyWhenEveryNameIsKnownOrInstalled) {
    test_support::ScratchDir data;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the list is checked.
    std::ofstream(data / "custom.traineddata") << "model";
    EXPECT_EQ(run::is_acceptable_language_list(GetParam().list, data.path()),
              GetParam().acceptable);
}

// One bad name refuses the whole list: "eng+" holds a known name and an empty one and is turned
// down, and so is a name with a path in it.
INSTANTIATE_TEST_SUITE_P(Lists, LanguageLists,
                         ::testing::Values(LanguageCase{"Default", "chi_sim+eng", true},
                                           LanguageCase{"PublishedButNotInstalled", "deu", true},
                                           LanguageCase{"InstalledOnly", "eng+custom", true},
                                           LanguageCase{"Unknown", "klingon", false},
                                           LanguageCase{"EmptyName", "eng+", false},
                                           LanguageCase{"Empty", "", false},
                                           LanguageCase{"PathInName", "../eng", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// With `eng` alone installed, the other two names come back in the order of the list, joined by
// the same plus sign. Nothing missing gives an empty string, not an error.
TEST(LanguageData, MissingNamesAreListedTogether) {
    test_support::ScratchDir data;
    std::ofstream(data / "eng.traineddata") << "model";
    EXPECT_EQ(run::missing_languages("chi_sim+eng+deu", data.path()), "chi_sim+deu");
    EXPECT_EQ(run::missing_languages("eng", data.path()), "");
}

TEST(OcrOutputNames, FollowTheImageResultAndTheFirstSource) {
    // The name is built from the image result, so its " (2)" stays and the text file keeps
    // matching its image. Just the last extension is replaced, whatever its letter case.
    EXPECT_EQ(run::per_source_output("out/page 1_enhanced (2).PNG", run::OutputKind::pdf),
              fs::path("out/page 1_enhanced (2).pdf"));
    EXPECT_EQ(run::per_source_output("out/a.b_enhanced.jpg", run::OutputKind::text),
              fs::path("out/a.b_enhanced.txt"));
    // Without a name of its own, the merged file is called after the source: "scan.old.jpg" loses
    // its last extension and becomes "enhanced_scan.old.pdf".
    run::OcrOutput merged;
    EXPECT_EQ(run::merged_output("out", "in/scan.old.jpg", merged),
              fs::path("out/enhanced_scan.old.pdf"));
    // A given name is used as it stands, with no prefix, and the source's name no longer matters.
    merged.merged_name = "book.pdf";
    EXPECT_EQ(run::merged_output("out", "in/scan.jpg", merged), fs::path("out/book.pdf"));
    // Each name goes to its kind and back, which ties the two functions together; a name the
    // parser refuses makes `value()` throw and fails the test.
    for (const char* name : {"same", "pdf", "pdf-merged", "txt"}) {
        EXPECT_EQ(run::output_kind_name(run::parse_output_kind(name).value()), name);
    }
    // Kinds are matched with their letter case, unlike the image extension above.
    EXPECT_FALSE(run::parse_output_kind("PDF"));
}

// A JPEG written by the codec (JFIF, no units) with its density fields set by hand.
std::vector<std::uint8_t> jpeg_with_density(std::uint8_t units, int density) {
    std::vector<std::uint8_t> jpeg =
        engine::encode_image(test_support::make_text_page(8, 8, 1), ".jpg");
    // Byte 13 is the units field: 2 bytes of start marker, 2 of APP0 marker, 2 of length, 5 of
    // "JFIF" with its zero and 2 of version come before it. This holds as long as the codec writes
    // the JFIF segment first.
    jpeg[13] = units;
    // Both axes get the same value, high byte first: 200 becomes 0x00, 0xC8.
    jpeg[14] = jpeg[16] = static_cast<std::uint8_t>(density >> 8);
    jpeg[15] = jpeg[17] = static_cast<std::uint8_t>(density & 0xFF);
    return jpeg;
}

// A PNG with a pHYs chunk put before its image data (the reader does not check the CRC).
std::vector<std::uint8_t> png_with_phys(std::uint32_t per_unit, std::uint8_t unit) {
    std::vector<std::uint8_t> png =
        engine::encode_image(test_support::make_text_page(8, 8, 1), ".png");
    // The length counts the data alone: two 4-byte densities and one unit byte make 9.
    std::vector<std::uint8_t> chunk = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    for (int k = 0; k < 2; ++k) {
        // PNG numbers are big-endian: 11811 is 0x2E23 and is written as 0, 0, 0x2E, 0x23.
        for (int shift = 24; shift >= 0; shift -= 8) {
            chunk.push_back(static_cast<std::uint8_t>(per_unit >> shift));
        }
    }
    chunk.push_back(unit);
    chunk.insert(chunk.end(), {0, 0, 0, 0});
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the 8 + 25 of IHDR
    return png;
}

std::vector<std::uint8_t> bmp_with_density(std::uint32_t per_metre) {
    std::vector<std::uint8_t> bmp =
        engine::encode_image(test_support::make_text_page(8, 8, 3), ".bmp");
    // The two densities follow 14 bytes of file header and 24 of the info header, at 38 for x and
    // 42 for y.
    for (std::size_t at : {38U, 42U}) {
        for (std::size_t b = 0; b < 4; ++b) {
            // BMP numbers are little-endian, the reverse of PNG: 5906 is 0x1712 and is written as
            // 0x12, 0x17, 0, 0.
            bmp[at + b] = static_cast<std::uint8_t>(per_metre >> (8 * b));
        }
    }
    return bmp;
}

TEST(SourceResolution, IsReadWhereTheFormatStatesIt) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Empty where the bytes give no usable resolution: a bare aspect ratio, a zero density, no
        // density chunk, or a file cut off after three bytes.
        std::optional<int> dpi;
    };
    // The result is rounded to whole dots per inch: 11811 per metre times 0.0254 is 299.9994 and
    // gives 300, and 5906 gives 150.01 and so 150.
    const Case cases[] = {
        {"JfifPerInch", jpeg_with_density(1, 200), 200},
        {"JfifPerCentimetre", jpeg_with_density(2, 118), 300},  // 118 * 2.54 = 299.7
        {"JfifAspectOnly", jpeg_with_density(0, 1), std::nullopt},
        {"JfifZero", jpeg_with_density(1, 0), std::nullopt},
        {"PngPerMetre", png_with_phys(11811, 1), 300},
        {"PngAspectOnly", png_with_phys(11811, 0), std::nullopt},
        {"PngWithoutPhys", engine::encode_image(test_support::make_text_page(8, 8, 1), ".png"),
         std::nullopt},
        {"BmpPerMetre", bmp_with_density(5906), 150},
        {"CutShort", {0xFF, 0xD8, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run::stated_resolution(c.bytes), c.dpi);
    }
}

}  // namespace

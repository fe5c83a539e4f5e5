#include "engine/paths.h"
#include "run/output_name.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(OutputName, ResultNamesFollowTheLastDotRule) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"page 1.PNG", "page 1_enhanced.PNG"},
        {"scan.old.jpg", "scan.old_enhanced.jpg"},
        {"notes", "notes_enhanced"},
        {".png", ".png_enhanced"},
        {"..png", "..png_enhanced"},
        {".a.png", ".a_enhanced.png"},
        {"a_enhanced.png", "a_enhanced_enhanced.png"},
        {"trailing.", "trailing_enhanced."},
        {"扫描 件.JPEG", "扫描 件_enhanced.JPEG"},
    };
    for (const auto& [source, result] : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(run::result_file_name(source), result);
    }
}

TEST(OutputName, SameNameFromTwoFoldersGetsANumberedNameWithinOneRun) {
    const fs::path out = fs::path("out");
    run::OutputNamer namer(out);
    EXPECT_EQ(namer.next(fs::path("a") / "page.png"), out / "page_enhanced.png");
    EXPECT_EQ(namer.next(fs::path("b") / "page.png"), out / "page_enhanced (2).png");
    EXPECT_EQ(namer.next(fs::path("c") / "page.png"), out / "page_enhanced (3).png");
    EXPECT_EQ(namer.next(fs::path("d") / "notes"), out / "notes_enhanced");
    EXPECT_EQ(namer.next(fs::path("e") / "notes"), out / "notes_enhanced (2)");
    EXPECT_EQ(namer.next(fs::path("f") / "other.png"), out / "other_enhanced.png");
    // A fresh run starts with every name free again: results of earlier runs are replaced.
    run::OutputNamer next_run(out);
    EXPECT_EQ(next_run.next(fs::path("b") / "page.png"), out / "page_enhanced.png");
}

}  // namespace

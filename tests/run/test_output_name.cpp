#include "engine/paths.h"
#include "run/output_name.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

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

// Names are compared unit for unit, letter case included: where the file system tells case
// apart, each source keeps a result of its own without a number.
TEST(OutputName, NamesDifferingOnlyInLetterCaseGetUnnumberedResultsOfTheirOwn) {
    const fs::path out = fs::path("out");
    run::OutputNamer namer(out);
    EXPECT_EQ(namer.next(fs::path("a") / "Page.png"), out / "Page_enhanced.png");
    EXPECT_EQ(namer.next(fs::path("b") / "page.png"), out / "page_enhanced.png");
    EXPECT_EQ(namer.next(fs::path("c") / "page.PNG"), out / "page_enhanced.PNG");
}

// A result that would land on one of the run's sources takes the next free number instead,
// however the two paths are spelled.
TEST(OutputName, ResultNeverTakesTheNameOfASource) {
    test_support::ScratchDir dir;
    for (const char* name : {"a.png", "a_enhanced.png", "a_enhanced (2).png", "b.png"})
        std::ofstream(dir / name) << "source";
    const std::vector<fs::path> sources = {dir / "a.png", dir.path() / "." / "a_enhanced.png",
                                           dir / "a_enhanced (2).png", dir / "b.png"};
    // The output folder spelled another way than the sources' folder.
    const fs::path out = dir.path() / "sub" / "..";
    fs::create_directories(dir / "sub");
    run::OutputNamer namer(out, sources);
    EXPECT_EQ(namer.next(sources[0]), out / "a_enhanced (3).png");
    EXPECT_TRUE(namer.avoided_source());
    EXPECT_EQ(namer.next(sources[1]), out / "a_enhanced_enhanced.png");
    EXPECT_FALSE(namer.avoided_source());
    EXPECT_EQ(namer.next(sources[3]), out / "b_enhanced.png");
    EXPECT_FALSE(namer.avoided_source());
    // A name taken by this run and not by a source is no reason for the log line.
    EXPECT_EQ(namer.next(dir / "other" / "b.png"), out / "b_enhanced (2).png");
    EXPECT_FALSE(namer.avoided_source());
}

#ifndef _WIN32
// A name that is no valid text keeps its own bytes in the result's name.
TEST(OutputName, NamesThatAreNoValidTextKeepTheirBytes) {
    run::OutputNamer namer(fs::path("out"));
    EXPECT_EQ(namer.next(fs::path("in") / "a\xFF.png"), fs::path("out") / "a\xFF_enhanced.png");
}
#endif

}  // namespace

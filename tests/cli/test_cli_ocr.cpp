// The command's OCR output options: what it refuses, and a merged PDF run end to end.

#include "command_run.h"
#include "engine/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;

using cli_test::CommandRun;
using cli_test::lines_of;
using cli_test::run_command;

// Each row holds options that must be refused before any work starts: the run ends with status 2,
// one line on stderr and nothing on stdout.
TEST(CliOcrOptions, BadValuesAndCombinationsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        // Text the error line must contain: the refused value, or the option that doesn't fit the
        // others.
        std::string named;
    };
    // No a.png is created for these rows, so the refusal has to come from the options alone.
    const std::vector<Case> cases = {
        {{"--to", "docx", "a.png"}, "docx"},
        {{"--to=PDF", "a.png"}, "PDF"},
        {{"--ocr-lang", "klingon", "a.png"}, "klingon"},
        {{"--ocr-lang", "chi_sim+", "a.png"}, "chi_sim+"},
        {{"--merged-name", "book.pdf", "a.png"}, "--merged-name"},
        {{"--to", "pdf", "--merged-name", "book.pdf", "a.png"}, "--merged-name"},
        {{"--to", "txt", "--json", "a.png"}, "--json"},
        {{"--to", "pdf-merged", "--skip-existing", "a.png"}, "--skip-existing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const CommandRun r = run_command(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines_of(r.err).size(), 1u);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// One PDF named by --merged-name with a page per good source; the broken one fails the
// run's status, and no image results are kept.
TEST(CliOcr, MergedPdfOfAFolderWithOneBrokenSource) {
    test_support::ScratchDir dir;
    test_support::write_image(dir / "a.png", test_support::make_text_page(60, 40, 1, 1));
    test_support::write_image(dir / "b.png", test_support::make_text_page(60, 40, 3, 2));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // command starts.
    std::ofstream(dir / "c.png") << "not an image";
    // The output folder lies inside the source folder, yet the totals below must still count three
    // sources.
    const fs::path out = dir / "out";
    const CommandRun r =
        run_command({"--to", "pdf-merged", "--merged-name", "book.pdf", "-m", "document", "-o",
                     engine::path_to_utf8(out), engine::path_to_utf8(dir.path())});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "处理结果: 成功 2 个, 失败 1 个");
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(out)) {
        written.push_back(entry.path().filename());
    }
    // Comparing the whole listing also catches leftover temporary files and per-image results.
    EXPECT_EQ(written, std::vector<fs::path>{"book.pdf"});
    // popen succeeds even when the shell can't find pdfinfo; a missing tool shows up as a failed
    // page count below.
    FILE* info = popen(("pdfinfo '" + (out / "book.pdf").string() + "'").c_str(), "r");
    ASSERT_NE(info, nullptr);
    std::string text(4096, '\0');
    text.resize(fread(text.data(), 1, text.size(), info));
    pclose(info);
    // The newline after the 2 keeps a count such as 20 from matching.
    EXPECT_NE(text.find("Pages:           2\n"), std::string::npos) << text;
}

}  // namespace

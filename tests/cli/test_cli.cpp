// The headless command: arguments, exit statuses, and a run over a real folder tree.

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "command_run.h"
#include "engine/paths.h"
#include "run/factor_text.h"
#include "run/presets.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <variant>

namespace {

namespace fs = std::filesystem;

using cli_test::CommandRun;
using cli_test::lines_of;
using cli_test::run_command;

// The preset is given after -c, yet contrast stays 2.75, while sharpness, which no option sets,
// becomes the preset's 1.8. So a preset fills just the factors left open, and parsing can't simply
// apply arguments from left to right. With no -m or -s on the line, method and color mode come out
// as pil and bw.
TEST(CliOptions, PresetFillsFactorsAndExplicitFactorsWinWhereverTheyStand) {
    auto parsed = cli::parse_arguments({"-c", "2.75", "-p", "照片", "a.png"});
    const auto& options = std::get<cli::CliOptions>(parsed);
    EXPECT_EQ(options.settings.contrast, 2.75);
    EXPECT_EQ(options.settings.sharpness, 1.8);
    EXPECT_EQ(options.settings.method, engine::Method::pil);
    EXPECT_EQ(options.settings.color_mode, engine::ColorMode::bw);

    // The value may follow an equals sign or stand as the next argument. The bare -- ends the
    // options, so -x.png is taken as a source; without it, the leading dash would make it look
    // like an option.
    parsed =
        cli::parse_arguments({"--method=opencv", "--style", "color", "-k", "5", "--", "-x.png"});
    // A new reference is taken because the assignment above replaced the value that options refers
    // to; from here on options no longer shows the first command line.
    const auto& other = std::get<cli::CliOptions>(parsed);
    EXPECT_EQ(other.settings.method, engine::Method::opencv);
    EXPECT_EQ(other.settings.color_mode, engine::ColorMode::color);
    EXPECT_EQ(other.settings.contrast, 2.0);  // 纯文字 by default
    EXPECT_EQ(other.settings.sharpness, 5.0);
    EXPECT_EQ(other.sources, std::vector<fs::path>{"-x.png"});

    parsed = cli::parse_arguments({"-m", "document", "-s", "color", "a.png"});
    EXPECT_EQ(std::get<cli::CliOptions>(parsed).settings.method, engine::Method::document);
}

// A usage error has a fixed shape that scripts can rely on: status 2, exactly one line on standard
// error that contains the offending text, and nothing on standard output.
TEST(CliOptions, UsageErrorsNameTheBadArgumentAndExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // The factor rows cover both kinds of refusal: 3.5 and 0.4 are numbers outside their ranges,
    // while abc, 2,5, nan and inf don't count as numbers. An -o at the very end lacks its value.
    // The last two rows give no source at all, so the message has no argument to name and says
    // that input is missing.
    const std::vector<Case> cases = {
        {{"-m", "magic", "a.png"}, "magic"}, {{"-s", "sepia", "a.png"}, "sepia"},
        {{"-p", "夜景", "a.png"}, "夜景"},   {{"-c", "3.5", "a.png"}, "3.5"},
        {{"-k", "0.4", "a.png"}, "0.4"},     {{"-c", "abc", "a.png"}, "abc"},
        {{"-c", "2,5", "a.png"}, "2,5"},     {{"-k", "nan", "a.png"}, "nan"},
        {{"-c", "inf", "a.png"}, "inf"},     {{"a.png", "-o"}, "-o"},
        {{"--bogus", "a.png"}, "--bogus"},   {{}, "缺少输入"},
        {{"-m", "pil"}, "缺少输入"},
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

// Factors are read by the window's grammar; infinities, which the window clamps, are refused.
TEST(CliOptions, FactorsFollowTheWindowsGrammarButMustBeFinite) {
    // Two rows turn on the limits of double. 1e400 overflows to infinity and so gets the same
    // message as a written inf. 1e-400 underflows to zero, which is a finite number, so it passes
    // the number check and fails the range check against 0.5 instead. Blanks around a number are
    // accepted, and +.5e1 is 5.0, the upper end of the range, which is included.
    const struct {
        const char* text;
        std::optional<double> sharpness;  // nullopt: a usage error
        const char* error;
    } cases[] = {
        {"2.5", 2.5, ""},
        {" 2 ", 2.0, ""},
        {"+.5e1", 5.0, ""},
        {"inf", std::nullopt, "-k: 锐度不是数字: \"inf\""},
        {"-Infinity", std::nullopt, "-k: 锐度不是数字: \"-Infinity\""},
        {"1e400", std::nullopt, "-k: 锐度不是数字: \"1e400\""},
        {"nan", std::nullopt, "-k: 锐度不是数字: \"nan\""},
        {"2,5", std::nullopt, "-k: 锐度不是数字: \"2,5\""},
        {"1e-400", std::nullopt, "-k: 锐度超出范围 0.5 到 5.0: 1e-400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const cli::ParseResult parsed = cli::parse_arguments({"-k", c.text, "a.png"});
        // This asks whether the row holds a value, not whether the value is nonzero. An empty
        // optional means the parser must give back a UsageError with exactly the listed text.
        if (c.sharpness) {
            ASSERT_TRUE(std::holds_alternative<cli::CliOptions>(parsed));
            EXPECT_EQ(std::get<cli::CliOptions>(parsed).settings.sharpness, *c.sharpness);
        } else {
            ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
            EXPECT_EQ(std::get<cli::UsageError>(parsed).message, c.error);
        }
    }
}

// --page chooses what the document route does with the page's frame; its names are the
// engine's, its default the engine's.
TEST(CliOptions, PageTakesTheEnginesNamesAndDefaultsToAuto) {
    struct Row {
        std::vector<std::string> args;
        std::optional<engine::PageGeometry> page;  // nullopt: a usage error naming the value
    };
    // The first row gives no --page and is compared with a fresh RunSettings, so it follows the
    // engine if its default changes. --page=auto is accepted without -m document. An empty value
    // after the equals sign is an error and doesn't fall back to the default.
    const std::vector<Row> rows = {
        {{"-m", "document", "a.png"}, engine::RunSettings{}.page},
        {{"--page", "keep", "-m", "document", "a.png"}, engine::PageGeometry::keep},
        {{"--page=auto", "a.png"}, engine::PageGeometry::automatic},
        {{"--page", "sideways", "a.png"}, std::nullopt},
        {{"--page=", "a.png"}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front());
        const cli::ParseResult parsed = cli::parse_arguments(row.args);
        if (row.page) {
            ASSERT_TRUE(std::holds_alternative<cli::CliOptions>(parsed));
            EXPECT_EQ(std::get<cli::CliOptions>(parsed).settings.page, *row.page);
        } else {
            ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
            const std::string& message = std::get<cli::UsageError>(parsed).message;
            // Searching backwards from position 0 can match just at the start of the text, so this
            // is a prefix check: the message must open with the option's name.
            EXPECT_EQ(message.rfind("--page: ", 0), 0u) << message;
            // The names are taken from the engine's own table, so a geometry added there must show
            // up in this message too.
            for (const std::string_view name : engine::page_geometry_names()) {
                EXPECT_NE(message.find(name), std::string::npos) << message;
            }
        }
    }
}

// Every option the help shows is one the parser reads, and the parser reads no other: a
// switch refuses a value, and no failure is ever an empty message.
TEST(CliOptions, HelpAndParserShareOneTableOfOptions) {
    const std::string help = cli::help_text();
    std::set<std::string> shown;
    // Option names are read out of the help text itself. A line counts if it is indented by two
    // spaces and its first double dash stands at column 6 or before, which fits both "  --page" at
    // column 2 and "  -m, --method" at column 6. A double dash further right belongs to a
    // description. The name ends at the first blank or equals sign, or at the end of the line.
    for (const std::string& line : lines_of(help)) {
        const std::size_t dashes = line.find("--");
        if (line.rfind("  ", 0) == 0 && dashes != std::string::npos && dashes <= 6) {
            shown.insert(line.substr(dashes, line.find_first_of(" =", dashes) - dashes));
        }
    }
    // Without this check, a change in the help's layout could leave the set empty, and the loop
    // below would pass without testing anything.
    EXPECT_TRUE(shown.contains("--page")) << help;
    for (const std::string& option : shown) {
        SCOPED_TRACE(option);
        // For an option that takes a value, auto is that value, good or bad; for a switch it is
        // just one more source. A bad value may therefore fail here, but the failure must not be
        // the message for an unknown option.
        const cli::ParseResult parsed = cli::parse_arguments({option, "auto", "a.png"});
        if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
            EXPECT_FALSE(error->message.empty());
            EXPECT_EQ(error->message.find("未知选项"), std::string::npos) << error->message;
        }
    }
    // The first two are real switches given a value. --pages and --thread differ by one letter
    // from --page and --threads, so neither longer nor shortened spellings are matched.
    for (const char* wrong : {"--json=yes", "--keep-tree=1", "--pages", "--thread", "-x"}) {
        SCOPED_TRACE(wrong);
        const cli::ParseResult parsed = cli::parse_arguments({wrong, "a.png"});
        ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
        // Six characters are enough to recognise the option while leaving out any value:
        // --json=yes is looked up as --json. The substring stops at the end of the text, so -x is
        // used whole.
        EXPECT_NE(std::get<cli::UsageError>(parsed).message.find(std::string(wrong).substr(0, 6)),
                  std::string::npos);
    }
    // The preset names and factor ranges come from their own tables.
    for (const run::ScenePreset& preset : run::preset_values) {
        EXPECT_NE(help.find(preset.name), std::string::npos) << preset.name;
    }
    EXPECT_NE(help.find(run::one_decimal(run::sharpness_max)), std::string::npos);
}

// The whole message is compared, so reordering, renaming or adding a preset changes the expected
// text here as well.
TEST(CliOptions, UnknownPresetListsThePresetsInTableOrder) {
    const cli::ParseResult parsed = cli::parse_arguments({"--preset", "夜景", "a.png"});
    ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
    EXPECT_EQ(
        std::get<cli::UsageError>(parsed).message,
        "--preset: 未知的场景: \"夜景\" (可选 默认, 纯文字, 文字图片混合, 照片, 低质量扫描件)");
}

// A number without a unit counts megabytes of 2^20 bytes, and units are read in either case. 8g is
// 8 * 1024 = 8192 megabytes, and 1024k is exactly one megabyte.
TEST(CliOptions, MemorySizeTakesMegabytesOrAUnit) {
    const std::uint64_t mb = std::uint64_t{1} << 20;
    EXPECT_EQ(cli::parse_memory_size("4096"), 4096 * mb);
    EXPECT_EQ(cli::parse_memory_size("512M"), 512 * mb);
    EXPECT_EQ(cli::parse_memory_size("8g"), 8192 * mb);
    EXPECT_EQ(cli::parse_memory_size("2GB"), 2048 * mb);
    EXPECT_EQ(cli::parse_memory_size("1024k"), mb);
    // 1023K is refused for being less than one megabyte, and the last entry for having more than
    // 64 bits can hold. Signs, fractions, the unit T and a unit without a number are refused too.
    for (const char* bad : {"", "0", "1023K", "-5", "4T", "1.5G", "G", "99999999999999999999"}) {
        EXPECT_FALSE(cli::parse_memory_size(bad).has_value()) << bad;
    }
    const auto parsed = cli::parse_arguments({"--max-memory=300M", "a.png"});
    EXPECT_EQ(std::get<cli::CliOptions>(parsed).max_memory, 300 * mb);
    const CommandRun r = run_command({"--max-memory", "lots", "a.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--max-memory: 不是有效的内存大小: \"lots\""), std::string::npos) << r.err;
}

TEST(Cli, HelpAndVersionSucceed) {
    const CommandRun help = run_command({"--help"});
    EXPECT_EQ(help.status, 0);
    // The help names the defaults the command really starts with.
    for (const std::string_view name :
         {engine::method_name(run::default_method),
          engine::color_mode_name(run::default_color_mode), run::default_preset_name}) {
        EXPECT_NE(help.out.find("（默认 " + std::string(name) + "）"), std::string::npos) << name;
    }
    EXPECT_NE(run_command({"-h"}).out.find("text-clarity-cli"), std::string::npos);
    const CommandRun v = run_command({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("text-clarity-cli ", 0), 0u);
}

// A tree with Chinese names, mixed formats and one broken file: every good image gets its
// result in the default "enhanced" folder, the broken one its failure lines, status 1.
TEST(Cli, FolderTreeWithOneBrokenFileGivesResultsAndOneFailure) {
    test_support::ScratchDir dir;
    const fs::path root = dir / "资料 夹";
    fs::create_directories(root / "子目录");
    test_support::write_image(root / "页面.png", test_support::make_text_page(40, 30, 3, 1));
    test_support::write_image(root / "子目录" / engine::utf8_to_path("聊天 记录.JPG"),
                              test_support::make_text_page(40, 30, 3, 2));
    test_support::write_image(root / "子目录" / "scan.bmp",
                              test_support::make_text_page(40, 30, 1, 3));
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the run starts. The extension makes this file a source, and its content then fails;
    // readme.txt isn't counted at all, which is why the totals are 3 and 1.
    std::ofstream(root / "坏.webp") << "not an image";
    std::ofstream(root / "readme.txt") << "ignored";

    const CommandRun r = run_command({"-m", "opencv", "-s", "color", engine::path_to_utf8(root)});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "处理结果: 成功 3 个, 失败 1 个");
    int failures = 0;
    for (const auto& l : lines)
        failures += l.rfind("✗ 处理失败: ", 0) == 0;
    EXPECT_EQ(failures, 1);
    for (const char* result :
         {"页面_enhanced.png", "聊天 记录_enhanced.JPG", "scan_enhanced.bmp"}) {
        // The results from the subfolder lie directly in enhanced, because --keep-tree wasn't
        // given. Each keeps the extension of its source, down to the capitals of JPG.
        EXPECT_TRUE(fs::is_regular_file(root / "enhanced" / engine::utf8_to_path(result)))
            << result;
    }
}

// Without -o, the results of file sources go to "enhanced" beside the first file, those
// of the other files included.
TEST(Cli, DefaultOutputFolderForFilesIsEnhancedBesideTheFirst) {
    test_support::ScratchDir dir;
    fs::create_directories(dir / "一");
    fs::create_directories(dir / "two");
    test_support::write_image(dir / "一" / "a.png", test_support::make_text_page(30, 20, 3));
    test_support::write_image(dir / "two" / "b.png", test_support::make_text_page(30, 20, 3, 2));
    const CommandRun r = run_command(
        {engine::path_to_utf8(dir / "一" / "a.png"), engine::path_to_utf8(dir / "two" / "b.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "一" / "enhanced" / "a_enhanced.png"));
    EXPECT_TRUE(fs::is_regular_file(dir / "一" / "enhanced" / "b_enhanced.png"));
    EXPECT_FALSE(fs::exists(dir / "two" / "enhanced"));
}

TEST(Cli, ExitStatusesForSuccessNoImagesAndCancel) {
    test_support::ScratchDir dir;
    test_support::write_image(dir / "a.png", test_support::make_text_page(30, 20, 3));
    const std::string a = engine::path_to_utf8(dir / "a.png");
    const std::string out = engine::path_to_utf8(dir / "结果");

    const CommandRun ok = run_command({"-o", out, a});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "结果" / "a_enhanced.png"));
    EXPECT_EQ(lines_of(ok.out).front(), "正在处理: a.png");

    fs::create_directories(dir / "empty");
    const CommandRun none = run_command({engine::path_to_utf8(dir / "empty")});
    EXPECT_EQ(none.status, 1);
    EXPECT_FALSE(none.err.empty());

    // With the stop button pressed beforehand, no source is started: there is no line for either
    // file, just the summary with two zeros. The status is still 1, though nothing failed.
    const CommandRun cancelled = run_command({"-o", out, a, a}, "", {}, /*stop_first=*/true);
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(lines_of(cancelled.out), std::vector<std::string>{"处理结果: 成功 0 个, 失败 0 个"});
}

// The cancel token (second Ctrl-C, SIGTERM) reaches every request: a cancelled request
// writes nothing and reports itself; the status is a failure.
TEST(Cli, CancelledRequestsWriteNothing) {
    test_support::ScratchDir dir;
    test_support::write_image(dir / "a.png", test_support::make_text_page(30, 20, 3));
    // The command is called directly here because run_command has no parameter for a cancel token.
    // The stop flag stays false, so the request does begin and reports its cancellation, unlike a
    // run stopped beforehand, which writes the summary alone.
    std::ostringstream out, err;
    std::atomic<bool> stop{false};
    engine::CancelToken cancel;
    cancel.cancel();
    const int status =
        cli::run_cli({"-o", engine::path_to_utf8(dir / "out"), engine::path_to_utf8(dir / "a.png")},
                     out, err, false, stop, &cancel);
    EXPECT_EQ(status, 1);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "处理错误: 处理已取消");
    EXPECT_FALSE(fs::exists(dir / "out" / "a_enhanced.png"));
}

}  // namespace

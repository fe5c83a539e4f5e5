// The batch-farm side of the command: file lists, shards, JSON lines, the mirrored tree,
// skip-existing, and runs that combine them.

#include "cli/cli_app.h"
#include "cli/file_list.h"
#include "cli/json_line.h"
#include "cli/result_check.h"
#include "cli/shard.h"
#include "cli/source_plan.h"
#include "command_run.h"
#include "engine/file_io.h"
#include "engine/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Both ways of reading a list must agree on each row: splitting a text already in memory and
// reading it from a stream. In line mode a carriage return before the newline is dropped and empty
// lines are skipped. In NUL mode newlines and carriage returns are part of the name.
TEST(FileList, LinesAndNulSeparatedEntries) {
    struct Case {
        const char* name;
        std::string text;
        bool nul;
        Strings expected;
    };
    // The NUL rows pass an explicit length, since a string built from a plain literal would end at
    // the first NUL. In the first of them, 7 characters, a NUL, 5 characters and a NUL make 14.
    const std::vector<Case> cases = {
        {"lines", "a.png\nb/c.jpg\n", false, {"a.png", "b/c.jpg"}},
        {"no final newline", "a.png\nb.png", false, {"a.png", "b.png"}},
        {"windows line ends", "a.png\r\nb.png\r\n", false, {"a.png", "b.png"}},
        {"empty lines skipped", "\n\na.png\n\n", false, {"a.png"}},
        {"blanks belong to names", " a .png\n", false, {" a .png"}},
        {"nul", std::string("a\nb.png\0c.png\0", 14), true, {"a\nb.png", "c.png"}},
        {"nul keeps carriage returns", std::string("a.png\r\0", 7), true, {"a.png\r"}},
        {"empty", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cli::split_file_list(c.text, c.nul), c.expected);
        std::istringstream in(c.text);
        EXPECT_EQ(cli::read_file_list(in, c.nul), c.expected);
    }
}

// Shards count from 1, so 0/4 and 5/4 both fall outside four shards. The form is strict: no signs,
// blanks or trailing text, and numbers too large for an int are refused. The word auto is valid
// for the --shard option but not for this parser.
TEST(Shard, ParsesOnlyKOfNWithinRange) {
    ASSERT_TRUE(cli::parse_shard("1/4"));
    EXPECT_EQ(cli::parse_shard("3/4")->index, 3);
    EXPECT_EQ(cli::parse_shard("3/4")->count, 4);
    EXPECT_EQ(cli::parse_shard("1/1")->count, 1);
    for (const char* bad : {"0/4", "5/4", "4", "1/0", "-1/4", "+1/4", "1/4x", " 1/4", "1 / 4",
                            "a/b", "/4", "1/", "auto", "99999999999/99999999999"}) {
        EXPECT_FALSE(cli::parse_shard(bad)) << bad;
    }
}

// One scheduler environment and the shard expected from it. An empty shards stands for a command
// line without --shards. Index 0 can serve as the mark for an error because real shards start at
// 1.
struct EnvCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<int> shards;
    int index;  // 0: an error is expected
    int count;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of EnvCase.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const EnvCase& c, std::ostream* os) {
    *os << c.name;
}

class ShardFromEnvironment : public ::testing::TestWithParam<EnvCase> {};

// The index is the task id minus the lowest id, plus 1: id 4 with minimum 1 gives shard 4, and id
// 0 with minimum 0 gives shard 1. A missing minimum counts as 0, so id 4 of 4 would be shard 5 and
// is an error. The Kubernetes index starts at 0 and takes its count from --shards, so index 4 of 5
// is shard 5.
TEST_P(ShardFromEnvironment, TakesKAndNFromTheScheduler) {
    const EnvCase& c = GetParam();
    // Variables are looked up in the case's own map and not in the process environment, so the
    // outcome is the same when the tests themselves run under a scheduler.
    const auto lookup = [&c](const char* name) -> std::optional<std::string> {
        const auto it = c.environment.find(name);
        return it == c.environment.end() ? std::nullopt : std::optional(it->second);
    };
    const auto shard = cli::shard_from_environment(c.shards, lookup);
    if (c.index == 0) {
        ASSERT_TRUE(std::holds_alternative<std::string>(shard));
        EXPECT_FALSE(std::get<std::string>(shard).empty());
        return;
    }
    // The streamed text is evaluated just when the assertion fails, and then the variant does hold
    // the string. Reading it on success would throw.
    ASSERT_TRUE(std::holds_alternative<cli::Shard>(shard)) << std::get<std::string>(shard);
    EXPECT_EQ(std::get<cli::Shard>(shard).index, c.index);
    EXPECT_EQ(std::get<cli::Shard>(shard).count, c.count);
}

// The last argument turns each case's name into a part of the test's name. GoogleTest requires
// such names to be unique and made of letters, digits or underscores, so they are written without
// blanks, unlike the names in the other tables.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShardFromEnvironment,
    ::testing::Values(EnvCase{"SlurmFromZero",
                              {{"SLURM_ARRAY_TASK_ID", "0"},
                               {"SLURM_ARRAY_TASK_MIN", "0"},
                               {"SLURM_ARRAY_TASK_COUNT", "4"}},
                              {},
                              1,
                              4},
                      EnvCase{"SlurmFromOne",
                              {{"SLURM_ARRAY_TASK_ID", "4"},
                               {"SLURM_ARRAY_TASK_MIN", "1"},
                               {"SLURM_ARRAY_TASK_COUNT", "4"}},
                              {},
                              4,
                              4},
                      EnvCase{"SlurmShardsOption", {{"SLURM_ARRAY_TASK_ID", "2"}}, 3, 3, 3},
                      EnvCase{"SlurmWithoutCount", {{"SLURM_ARRAY_TASK_ID", "2"}}, {}, 0, 0},
                      EnvCase{"SlurmPastCount",
                              {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
                              {},
                              0,
                              0},
                      EnvCase{"SlurmNotANumber",
                              {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
                              {},
                              0,
                              0},
                      EnvCase{"KubernetesIndex", {{"JOB_COMPLETION_INDEX", "0"}}, 5, 1, 5},
                      EnvCase{"KubernetesLastIndex", {{"JOB_COMPLETION_INDEX", "4"}}, 5, 5, 5},
                      EnvCase{"KubernetesWithoutShards", {{"JOB_COMPLETION_INDEX", "0"}}, {}, 0, 0},
                      EnvCase{"KubernetesPastShards", {{"JOB_COMPLETION_INDEX", "5"}}, 5, 0, 0},
                      EnvCase{"NoScheduler", {}, 4, 0, 0}),
    [](const ::testing::TestParamInfo<EnvCase>& param) { return std::string(param.param.name); });

// Makes n distinct paths spread over at most seven folders; number 8, for example, is d1/p8.png.
// The folder changes with each step, so the list isn't in path order, and the sources carry no
// tree base.
std::vector<cli::FoundSource> numbered_sources(int n) {
    std::vector<cli::FoundSource> sources;
    for (int i = 0; i < n; ++i) {
        const std::string folder = std::string("d").append(std::to_string(i % 7));
        const std::string name = std::string("p").append(std::to_string(i)).append(".png");
        sources.push_back({fs::path(folder) / name, {}});
    }
    return sources;
}

// Machines may list the same folder in different orders, so a shard must depend on the set of
// paths and not on their order. For each count, the shards of the original and of the shuffled
// list must match, and together they must give back the whole list.
TEST(Shard, ShardsPartitionTheListWhateverItsOrder) {
    const std::vector<cli::FoundSource> sources = numbered_sources(103);
    std::vector<cli::FoundSource> shuffled = sources;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (int count : {1, 2, 4, 7, 200}) {
        SCOPED_TRACE(count);
        // A multiset keeps duplicates, so a source taken by two shards makes the final comparison
        // fail; a plain set would hide it.
        std::multiset<fs::path> union_of_shards;
        for (int k = 1; k <= count; ++k) {
            const auto taken = cli::take_shard(sources, {k, count});
            const auto taken_shuffled = cli::take_shard(shuffled, {k, count});
            ASSERT_EQ(taken.size(), taken_shuffled.size());
            for (std::size_t i = 0; i < taken.size(); ++i) {
                EXPECT_EQ(taken[i].path, taken_shuffled[i].path);  // same split, same order
            }
            // This bounds how uneven the split may be. With 103 sources, 4 shards may hold up to
            // 25 + 1 = 26 each, and 200 shards up to 0 + 1 = 1, which leaves many of them empty.
            EXPECT_LE(taken.size(), sources.size() / static_cast<std::size_t>(count) + 1);
            for (const auto& s : taken)
                union_of_shards.insert(s.path);
        }
        std::multiset<fs::path> all;
        for (const auto& s : sources)
            all.insert(s.path);
        EXPECT_EQ(union_of_shards, all);
    }
}

// Shard 1/1 takes the whole list, so what remains to be seen is the order. By bytes, B (0x42)
// comes before a (0x61) and b (0x62), and the Chinese name, whose first UTF-8 byte is 0xE4, comes
// last. An order that varied with the locale could give machines different shards.
TEST(Shard, SortsByBytesNotByLocale) {
    const auto taken = cli::take_shard(
        {{engine::utf8_to_path("中.png"), {}}, {"b.png", {}}, {"B.png", {}}, {"a.png", {}}},
        {1, 1});
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].path, "B.png");
    EXPECT_EQ(taken[1].path, "a.png");
    EXPECT_EQ(taken[2].path, "b.png");
    EXPECT_EQ(taken[3].path, engine::utf8_to_path("中.png"));
}

TEST(JsonLine, EscapesEverythingJsonRequiresAndKeepsUnicode) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Overlong forms, encoded surrogates, values past U+10FFFF and sequences cut short are escaped
    // byte by byte, not replaced as a unit: the two bytes of the overlong slash give two escapes.
    // The row with other controls passes its length because it ends in a NUL.
    const std::vector<Case> cases = {
        {"plain", "a.png", R"("a.png")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls", std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        {"chinese kept", "图片 1.png", "\"图片 1.png\""},
        {"four-byte character kept", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"stray byte", "a\xFF.png", R"("a\udcff.png")"},
        {"latin-1 name", "caf\xE9.png", R"("caf\udce9.png")"},
        {"overlong slash", "\xC0\xAF", R"("\udcc0\udcaf")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\udced\udca0\udc80")"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
        {"cut-short sequence", "\xE5\x9B", R"("\udce5\udc9b")"},
        {"delete is no control", "\x7f", "\"\x7f\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cli::json_string(c.text), c.expected);
    }
}

// The text is compared as a whole, so the names and order of the fields are fixed, and ms is a
// bare number. The error text goes through the same escaping as the paths.
TEST(JsonLine, OneObjectWithEveryField) {
    const cli::SourceRecord record{"in/a.png", "out/a_enhanced.png", false,
                                   false,      "坏 \"文件\"",        12};
    EXPECT_EQ(cli::json_line(record),
              R"({"source":"in/a.png","result":"out/a_enhanced.png","ok":false,"skipped":false,)"
              R"("error":"坏 \"文件\"","ms":12})");
}

TEST(SourcePlan, MirroredPathsFollowTheBaseOfEachSource) {
    test_support::ScratchDir dir;
    const fs::path out = dir / "out";
    std::vector<cli::FoundSource> sources = {
        {dir / "tree" / "sub" / "x.png", dir / "tree"},  // found in a folder argument
        {dir / "files" / "a" / "y.JPG", {}},             // file arguments
        {dir / "files" / "b" / "c" / "z.webp", {}},
        {dir / "files" / "a" / ".." / "a" / "y.JPG", {}},  // the same file again
    };
    // Without a given root, a source found in a folder argument is counted from that folder, and
    // the file arguments from their common parent, here files. The fourth entry names the second
    // file by a detour through .., and it is dropped, leaving three.
    cli::assign_tree_bases(sources, std::nullopt);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(cli::mirrored_result(sources[0], out), out / "sub" / "x_enhanced.png");
    EXPECT_EQ(cli::mirrored_result(sources[1], out), out / "a" / "y_enhanced.JPG");
    EXPECT_EQ(cli::mirrored_result(sources[2], out), out / "b" / "c" / "z_enhanced.webp");

    std::vector<cli::FoundSource> rooted = {{dir / "tree" / "sub" / "x.png", dir / "tree"},
                                            {dir / "files" / "a" / "y.JPG", {}}};
    // A given root replaces the base a source already had: x.png now keeps tree in its mirrored
    // path, where before it started at sub.
    cli::assign_tree_bases(rooted, dir.path());
    EXPECT_EQ(cli::mirrored_result(rooted[0], out), out / "tree" / "sub" / "x_enhanced.png");
    EXPECT_EQ(cli::mirrored_result(rooted[1], out), out / "files" / "a" / "y_enhanced.JPG");

    // A source outside the given root has no place in the mirrored tree. The empty path is the
    // sign of that, so a caller must check for it before writing.
    std::vector<cli::FoundSource> outside = {{dir / "elsewhere" / "x.png", {}}};
    cli::assign_tree_bases(outside, dir / "tree");
    EXPECT_TRUE(cli::mirrored_result(outside[0], out).empty());
}

// Relative file sources keep their own path below the output folder, whatever else is in
// the batch, so batches cut from one `find .` list map alike; absolute ones (and relative
// ones that climb out of the current folder) are counted from their common parent.
TEST(SourcePlan, RelativeFileSourcesKeepTheirPathBelowTheOutput) {
    test_support::ScratchDir dir;
    const fs::path out = dir / "out";
    const fs::path files = dir / "files";
    struct Row {
        const char* name;
        std::vector<fs::path> sources;
        std::vector<fs::path> results;
    };
    // The first two rows are batches cut from one list, and a/ must appear in both although the
    // first holds a single file. In the fourth row, the absolute files share the parent files, and
    // the relative one neither changes that parent nor is counted from it. In the last, ../up is
    // the common parent, so v.png lands at the top.
    const std::vector<Row> rows = {
        {"one of a find list", {"./a/x.png"}, {out / "a" / "x_enhanced.png"}},
        {"more of the same list",
         {"./a/b/y.png", "./c/z.png"},
         {out / "a" / "b" / "y_enhanced.png", out / "c" / "z_enhanced.png"}},
        {"in the current folder", {"w.png"}, {out / "w_enhanced.png"}},
        {"beside absolute ones",
         {"./a/x.png", files / "p" / "1.png", files / "q" / "2.png"},
         {out / "a" / "x_enhanced.png", out / "p" / "1_enhanced.png",
          out / "q" / "2_enhanced.png"}},
        {"climbing out",
         {"../up/v.png", "../up/deeper/u.png"},
         {out / "v_enhanced.png", out / "deeper" / "u_enhanced.png"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<cli::FoundSource> sources;
        for (const fs::path& p : row.sources) {
            sources.push_back({p, {}});
        }
        cli::assign_tree_bases(sources, std::nullopt);
        ASSERT_EQ(sources.size(), row.results.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(cli::mirrored_result(sources[i], out), row.results[i]) << i;
        }
    }
}

TEST(SourcePlan, CommonParentOfFiles) {
    const fs::path root = fs::absolute("/data").lexically_normal();
    EXPECT_EQ(cli::common_parent({root / "a" / "b" / "1.png", root / "a" / "c" / "2.png"}),
              root / "a");
    EXPECT_EQ(cli::common_parent({root / "a" / "1.png"}), root / "a");
    // Paths are compared by whole components: a and ab share a letter but no folder, so their
    // common parent is the root.
    EXPECT_EQ(cli::common_parent({root / "a" / "1.png", root / "ab" / "2.png"}), root);
}

TEST(SourcePlan, FolderSearchLeavesTheOutputFolderOut) {
    test_support::ScratchDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "enhanced" / "deeper");
    fs::create_directories(tree / "sub");
    for (const fs::path& p :
         {tree / "a.png", tree / "sub" / "b.png", tree / "enhanced" / "a_enhanced.png",
          tree / "enhanced" / "deeper" / "c.png"}) {
        test_support::write_image(p, test_support::make_text_page(8, 8, 1));
    }
    std::set<fs::path> found;
    // The output folder spelled another way is still the same folder.
    for (const auto& s : cli::collect_sources({tree}, tree / "sub" / ".." / "enhanced"))
        found.insert(s.path);
    EXPECT_EQ(found, (std::set<fs::path>{tree / "a.png", tree / "sub" / "b.png"}));
    // Naming the output folder itself as the source gives nothing either; the exclusion also holds
    // for the starting folder of a search.
    EXPECT_TRUE(cli::collect_sources({tree / "enhanced"}, tree / "enhanced").empty());
}

// An existing result counts as done when it decodes completely and is strictly newer than its
// source. An equal time isn't enough, since it doesn't show which of the two was written last.
TEST(ResultCheck, OnlyAWholeNewerResultCounts) {
    test_support::ScratchDir dir;
    const fs::path source = dir / "s.png";
    test_support::write_image(source, test_support::make_text_page(40, 30, 3));
    const auto source_time = fs::last_write_time(source);
    const auto later = source_time + std::chrono::seconds(5);
    const auto earlier = source_time - std::chrono::seconds(5);
    test_support::write_image(dir / "whole.png", test_support::make_text_page(40, 30, 1));
    const std::vector<std::uint8_t> bytes = engine::read_file(dir / "whole.png");
    // The first half of a real image still begins like a valid file, so a check of the header
    // alone would accept it.
    engine::write_file_atomically(dir / "cut.png", std::span(bytes).first(bytes.size() / 2));
    std::ofstream(dir / "junk.png") << "not an image";

    struct Case {
        const char* name;
        fs::path result;
        fs::file_time_type time;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"whole and newer", dir / "whole.png", later, true},
        {"whole but older", dir / "whole.png", earlier, false},
        {"whole, same time", dir / "whole.png", source_time, false},
        {"cut short", dir / "cut.png", later, false},
        {"not an image", dir / "junk.png", later, false},
        {"missing", dir / "none.png", later, false},
        {"a folder", dir.path(), later, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row for a missing file has nothing to set a time on. The overload with an error code
        // lets that pass, where the other one would throw.
        std::error_code ignored;
        // Several rows share whole.png, so its time is set right before each check and not once
        // for the whole table.
        fs::last_write_time(c.result, c.time, ignored);
        EXPECT_EQ(cli::holds_up_to_date_result(c.result, source), c.expected);
    }
}

using cli_test::CommandRun;
using cli_test::lines_of;
using cli_test::run_command;

std::string utf8(const fs::path& p) {
    return engine::path_to_utf8(p);
}

// Gives each test its own scratch folder with four small images in four formats, two of them at
// the top, one in sub and one a level deeper. The output folder lies beside the tree and not in
// it, so a search of the tree doesn't meet the results.
class FarmRun : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a.png", "sub/b.jpg", "sub/深/c.bmp", "d.webp"}) {
            const fs::path p = tree() / engine::utf8_to_path(name);
            fs::create_directories(p.parent_path());
            test_support::write_image(p, test_support::make_text_page(
                                             24, 16, 3, static_cast<unsigned>(p.string().size())));
        }
    }
    fs::path tree() const { return dir / "tree"; }
    fs::path out() const { return dir / "out"; }
    // Lists the files written, relative to the output folder, so they can be compared with plain
    // names. Call it after a run that created the folder; the directory iterator throws when the
    // folder is missing.
    std::set<fs::path> results() const {
        std::set<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(out()))
            if (e.is_regular_file())
                found.insert(e.path().lexically_relative(out()));
        return found;
    }
    test_support::ScratchDir dir;
};

// Running the same command twice must leave the first results as they are, yet still report each
// source. With --json, standard output carries nothing but records, one per source, and the log
// lines move to standard error, so a program can read the output line by line.
TEST_F(FarmRun, KeepTreeThenSkipExistingRerunTouchesNothing) {
    const Strings args = {"-m",     "opencv", "--keep-tree", "--skip-existing",
                          "--json", "-o",     utf8(out()),   utf8(tree())};
    const CommandRun first = run_command(args);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::set<fs::path> expected = {"a_enhanced.png", "sub/b_enhanced.jpg",
                                         engine::utf8_to_path("sub/深/c_enhanced.bmp"),
                                         "d_enhanced.webp"};
    EXPECT_EQ(results(), expected);
    const Strings records = lines_of(first.out);
    ASSERT_EQ(records.size(), 4u);
    for (const std::string& r : records) {
        EXPECT_EQ(r.rfind("{\"source\":", 0), 0u) << r;
        EXPECT_NE(r.find("\"ok\":true,\"skipped\":false,\"error\":\"\""), std::string::npos) << r;
    }
    EXPECT_NE(first.err.find("处理结果: 成功 4 个, 失败 0 个"), std::string::npos);

    // Equal file lists wouldn't show whether a result was written again; the unchanged time does.
    const auto stamp = fs::last_write_time(out() / "a_enhanced.png");
    const CommandRun again = run_command(args);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(results(), expected);
    EXPECT_EQ(fs::last_write_time(out() / "a_enhanced.png"), stamp);
    // A skipped source still counts as ok, so a script that checks just that field treats the
    // rerun as a success.
    for (const std::string& r : lines_of(again.out))
        EXPECT_NE(r.find("\"ok\":true,\"skipped\":true"), std::string::npos) << r;
    EXPECT_NE(again.err.find("跳过（已有较新的结果）: "), std::string::npos);
}

TEST_F(FarmRun, SkipExistingRedoesACutShortResult) {
    const Strings args = {"--keep-tree", "--skip-existing", "-o", utf8(out()), utf8(tree())};
    ASSERT_EQ(run_command(args).status, 0);
    const fs::path victim = out() / "sub" / "b_enhanced.jpg";
    const std::vector<std::uint8_t> bytes = engine::read_file(victim);
    // The shortened file is written after its source and is therefore newer. Its time alone would
    // pass, and it is the missing data that must cause the redo. The other three results are
    // whole, hence three skip lines below.
    engine::write_file_atomically(victim, std::span(bytes).first(bytes.size() / 3));
    const CommandRun again = run_command(args);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(engine::read_file(victim).size(), bytes.size());
    int skipped = 0;
    for (const std::string& l : lines_of(again.out))
        skipped += l.rfind("跳过", 0) == 0;
    EXPECT_EQ(skipped, 3);
}

TEST_F(FarmRun, FilesFromStandardInputNulSeparatedWithTreeRoot) {
    // The NUL is added as a single character. Written as a string literal, it would count as empty
    // and add nothing, and the two paths would run together.
    const std::string list = utf8(tree() / "sub" / "b.jpg") + '\0' + utf8(tree() / "d.webp") + '\0';
    const CommandRun r = run_command(
        {"--files-from", "-", "-0", "--keep-tree", "--tree-root", utf8(tree()), "-o", utf8(out())},
        list);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(results(), (std::set<fs::path>{"sub/b_enhanced.jpg", "d_enhanced.webp"}));
}

TEST_F(FarmRun, FilesFromAFileCombinedWithArguments) {
    // The list has a Windows line end followed by an empty line; neither may become part of a name
    // or a source of its own.
    std::ofstream(dir / "list.txt") << utf8(tree() / "a.png") << "\r\n\r\n";
    const CommandRun r = run_command(
        {"--files-from", utf8(dir / "list.txt"), "-o", utf8(out()), utf8(tree() / "d.webp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(results(), (std::set<fs::path>{"a_enhanced.png", "d_enhanced.webp"}));
    EXPECT_EQ(lines_of(r.out).front(), "正在处理: d.webp");  // arguments first
}

TEST_F(FarmRun, ShardsTogetherDoTheWholeTreeOnce) {
    std::multiset<std::string> sources;
    for (int k = 1; k <= 3; ++k) {
        // The ids run from 10 to 12 with a minimum of 10, so the first round is id 10, which gives
        // 10 - 10 + 1 = shard 1 of 3. All three rounds write into the same output folder.
        const CommandRun r = run_command(
            {"--shard", "auto", "--json", "--keep-tree", "-o", utf8(out()), utf8(tree())}, "",
            {{"SLURM_ARRAY_TASK_ID", std::to_string(k + 9)},
             {"SLURM_ARRAY_TASK_MIN", "10"},
             {"SLURM_ARRAY_TASK_COUNT", "3"}});
        ASSERT_EQ(r.status, 0) << r.err;
        // Each record is cut just before its result field, leaving the source path. The multiset
        // must hold four entries and the set made from it four as well: no source is missing and
        // none is done twice.
        for (const std::string& line : lines_of(r.out))
            sources.insert(line.substr(0, line.find("\",\"result\"")));
    }
    EXPECT_EQ(sources.size(), 4u);
    EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()).size(), 4u);
    EXPECT_EQ(results().size(), 4u);
    // More shards than sources: the empty ones succeed with nothing to do.
    const CommandRun empty = run_command({"--shard", "9/9", "-o", utf8(out()), utf8(tree())});
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.out.empty());
}

TEST_F(FarmRun, UsageErrorsOfTheFarmOptions) {
    const std::string t = utf8(tree());
    // Several options are refused because the one they belong to is absent: --shards without
    // --shard auto, -0 without --files-from, and --tree-root without --keep-tree. The rows with
    // auto see an empty environment, as run_command passes none by default. In the last row, a.png
    // lies above the given root and so has no mirrored path.
    const std::vector<std::pair<Strings, std::string>> cases = {
        {{"--shard", "auto", t}, "SLURM_ARRAY_TASK_ID"},
        {{"--shard", "auto", "--shards", "4", t}, "JOB_COMPLETION_INDEX"},
        {{"--shard", "5/4", t}, "5/4"},
        {{"--shards", "4", t}, "--shards"},
        {{"--threads", "0", t}, "--threads"},
        {{"--threads", "two", t}, "two"},
        {{"-0", t}, "-0"},
        {{"--tree-root", t, t}, "--tree-root"},
        {{"--files-from", utf8(dir / "no-such-list"), t}, "no-such-list"},
        {{"--keep-tree", "--tree-root", utf8(tree() / "sub"), t}, "a.png"},
    };
    for (const auto& [args, named] : cases) {
        SCOPED_TRACE(named);
        const CommandRun r = run_command(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(FarmRun, JsonReportsFailuresWithTheirErrorText) {
    std::ofstream(tree() / "坏.png") << "not an image";
    const CommandRun r = run_command({"--json", "--threads", "1", "-o", utf8(out()), utf8(tree())});
    EXPECT_EQ(r.status, 1);
    int failed = 0;
    for (const std::string& line : lines_of(r.out)) {
        // The broken file must give the single failed record, with its name and an error text that
        // isn't empty, while the four good images around it are still processed. One failure is
        // enough for status 1.
        if (line.find("\"ok\":false") != std::string::npos) {
            ++failed;
            EXPECT_NE(line.find("坏.png"), std::string::npos);
            EXPECT_EQ(line.find("\"error\":\"\""), std::string::npos) << line;
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_NE(r.err.find("处理错误: "), std::string::npos);
}

// Without -o the results go to an enhanced folder inside the tree being searched. The second run
// must leave that folder out, or it would find eight images instead of four and enhance its own
// results again.
TEST_F(FarmRun, DefaultOutputRerunDoesNotTakeEarlierResults) {
    ASSERT_EQ(run_command({utf8(tree())}).status, 0);
    const CommandRun again = run_command({utf8(tree())});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(lines_of(again.out).back(), "处理结果: 成功 4 个, 失败 0 个");
    EXPECT_FALSE(fs::exists(tree() / "enhanced" / "a_enhanced_enhanced.png"));
}

}  // namespace

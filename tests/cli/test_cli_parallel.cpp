// The many-machine recipe on one machine: GNU parallel with several job slots spreads a file
// list over processes of the real command, as it would over hosts with --sshloginfile.

#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(CLI_EXECUTABLE)
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

// Wraps a path in single quotes for the shell, which the space in names like "扫描 0" makes
// necessary. A quote inside closes the string, adds an escaped quote and opens it again: a'b
// becomes 'a'\''b'.
std::string quoted(const fs::path& p) {
    std::string out = "'";
    for (const char c : engine::path_to_utf8(p)) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The result is 0 only when the shell ran and found a `parallel` that exits with success.
bool parallel_installed() {
    return std::system("parallel --version >/dev/null 2>&1") == 0;
}

struct Shell {
    // Exit code of the command line, or -1 when it could not be started or was ended by a signal.
    int status;
    std::string out;
};

// Runs a shell command line; its standard output is returned, its standard error passes.
Shell shell(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, {}};
    }
    std::string out;
    char buffer[4096];
    // Output is drained to its end before pclose; closing early could end a command that is still
    // writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Counts lines, not occurrences: each comparison starts at a line's first character. A last line
// without a newline counts too, and empty text gives 0.
int count_lines_starting(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (std::size_t at = 0; at < text.size();) {
        n += text.compare(at, prefix.size(), prefix) == 0;
        const std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return n;
}

// Builds a tree of 12 folders with 20 small images each, 240 sources in all, and a list file
// naming them. The tests run the list through farm_command and compare the files on disk with
// `sources`.
class FarmWithParallel : public ::testing::Test {
  protected:
    static constexpr int folders = 12;
    static constexpr int per_folder = 20;
    static constexpr int source_count = folders * per_folder;

    void SetUp() override {
        if (!parallel_installed()) {
            // A skip raised in SetUp also keeps the test body from running.
            GTEST_SKIP() << "GNU parallel is not installed (Debian package \"parallel\"; "
                            "scripts/install-deps.sh test installs it)";
        }
        const char* formats[] = {".png", ".jpg", ".bmp", ".webp", ".tiff"};
        std::ofstream list(scratch / "list.txt");
        for (int f = 0; f < folders; ++f) {
            const std::string number = std::to_string(f);
            // Folders 0, 3, 6 and 9 get a name with a space and non-ASCII characters; the others
            // lie one level deeper, such as d1/sub. Together they exercise quoting, UTF-8 paths
            // and mirrored subfolders.
            const fs::path folder = f % 3 == 0 ? tree() / engine::utf8_to_path("扫描 " + number)
                                               : tree() / std::string("d").append(number) / "sub";
            fs::create_directories(folder);
            for (int i = 0; i < per_folder; ++i) {
                // The format shifts by one with each folder: f = 1 and i = 3 give index 4, so the
                // file is p3.tiff. The number alone makes names unique within a folder, whatever
                // the extension.
                const fs::path p =
                    folder /
                    std::string("p").append(std::to_string(i)).append(formats[(f + i) % 5]);
                // Even files are grey and odd ones have three channels. The seed differs for each
                // source because i stays below 100.
                test_support::write_image(p, test_support::make_text_page(12, 10, 1 + 2 * (i % 2),
                                                                          unsigned(f * 100 + i)));
                list << engine::path_to_utf8(p) << '\n';
                sources.push_back(p);
            }
        }
    }

    fs::path tree() const { return scratch / "tree"; }

    // Mirrors the source's place in the tree under `out`: tree/d1/sub/p3.tiff becomes
    // out/d1/sub/p3_enhanced.tiff.
    fs::path expected_result(const fs::path& source, const fs::path& out) const {
        const fs::path rel = source.lexically_relative(tree());
        const std::string name = engine::path_to_utf8(source.stem()) + "_enhanced" +
                                 engine::path_to_utf8(source.extension());
        return out / rel.parent_path() / engine::utf8_to_path(name);
    }

    // `parallel` over the list, batches of `batch` files per process, four job slots.
    std::string farm_command(const fs::path& out, const std::string& parallel_options,
                             const fs::path& program = CLI_EXECUTABLE) const {
        // PARALLEL_HOME keeps parallel's own state in the scratch folder, away from the user's
        // settings. --skip-existing is what makes the same command line repeatable: a second run
        // passes over results already there. `parallel_options` goes in unquoted, so callers must
        // quote the paths inside it.
        return "PARALLEL_HOME=" + quoted(scratch / ".parallel") +
               " parallel --will-cite -j4 -X -n 20 " + parallel_options + " " + quoted(program) +
               " --threads 1 --keep-tree --tree-root " + quoted(tree()) + " --skip-existing -o " +
               quoted(out) + " {} :::: " + quoted(scratch / "list.txt");
    }

    // Every file under `out`, with its modification time.
    std::map<fs::path, fs::file_time_type> files_under(const fs::path& out) const {
        // The times are part of the map, so comparing two of these maps reveals a rewritten file
        // as well as an added or removed one. A missing folder gives an empty map.
        std::map<fs::path, fs::file_time_type> files;
        if (!fs::exists(out))
            return files;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_regular_file())
                files[e.path()] = e.last_write_time();
        }
        return files;
    }

    // Exactly one whole result per source at its mirrored path, and nothing else.
    void expect_one_whole_result_per_source(const fs::path& out) const {
        // Equal counts plus the presence of every expected path leave no room for an extra file.
        // The ASSERT leaves just this helper; the calling test goes on after it.
        const auto files = files_under(out);
        EXPECT_EQ(files.size(), sources.size());
        for (const fs::path& source : sources) {
            const fs::path result = expected_result(source, out);
            ASSERT_TRUE(files.contains(result)) << result;
            EXPECT_FALSE(engine::decode_image(engine::read_file(result)).empty()) << result;
        }
    }

    test_support::ScratchDir scratch;
    std::vector<fs::path> sources;
};

TEST_F(FarmWithParallel, WholeListOnceRerunDoesNothing) {
    const fs::path out = scratch / "out";
    // The job log lies outside `out`, so it isn't counted as a result.
    const Shell first = shell(farm_command(out, "--joblog " + quoted(scratch / "first.log")));
    ASSERT_EQ(first.status, 0) << first.out;
    expect_one_whole_result_per_source(out);
    EXPECT_EQ(count_lines_starting(first.out, "✓ 处理完成: "), source_count);
    // Taken after the first run has ended; the rerun is measured against these times.
    const auto before = files_under(out);

    const Shell again = shell(farm_command(out, ""));
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(count_lines_starting(again.out, "跳过（已有较新的结果）: "), source_count);
    EXPECT_EQ(files_under(out), before);  // not one result rewritten
}

TEST_F(FarmWithParallel, KilledPartWayThenResumedFinishesTheRest) {
    // The seventh process tells parallel to stop, as a scheduler's SIGTERM would: parallel
    // passes it on to the running processes and starts no more. With four slots, the
    // seventh starts only after three batches have finished, so the run stops part-way.
    // Each process holds a shared lock while it lives, so the test can wait for the ones
    // still finishing their file after parallel has gone.
    const fs::path lock = scratch / "running.lock";
    // The script stands in for the program: parallel sets PARALLEL_SEQ and PARALLEL_PID for each
    // job, so job 7 can signal its parent. `exec` replaces the shell by flock, which runs the real
    // command with the batch's arguments while the lock is held.
    const fs::path killer = scratch / "killer.sh";
    std::ofstream(killer) << "#!/bin/sh\n"
                             "if [ \"$PARALLEL_SEQ\" = 7 ]; then kill -TERM \"$PARALLEL_PID\"; fi\n"
                             "exec flock -s "
                          << quoted(lock) << " " << quoted(CLI_EXECUTABLE) << " \"$@\"\n";
    // Parallel starts the script by its path, which needs the execute permission.
    fs::permissions(killer, fs::perms::owner_exec, fs::perm_options::add);
    const fs::path out = scratch / "out";
    const std::string joblog = "--joblog " + quoted(scratch / "jobs.log");

    const Shell killed = shell(farm_command(out, joblog, killer));
    EXPECT_NE(killed.status, 0);
    // An exclusive lock is granted once every shared one is gone, so this waits for the last
    // running process. Counting earlier could miss results still being written.
    ASSERT_EQ(shell("flock -x " + quoted(lock) + " true").status, 0);
    const std::size_t done_before = files_under(out).size();
    EXPECT_GE(done_before, 3u * 20u);
    // If all 240 results were there already, the resumed run would have nothing to prove.
    EXPECT_LT(done_before, sources.size());

    // The same job log tells parallel which batches succeeded, so it runs the failed and unstarted
    // ones. Files finished inside a failed batch are met again and skipped.
    const Shell resumed = shell(farm_command(out, joblog + " --resume-failed"));
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    expect_one_whole_result_per_source(out);
    // The subtraction gives the newly made results when a skipped source prints both lines. With
    // 70 results left by the killed run, it must come to 170.
    const int made = count_lines_starting(resumed.out, "✓ 处理完成: ") -
                     count_lines_starting(resumed.out, "跳过（已有较新的结果）: ");
    EXPECT_EQ(static_cast<std::size_t>(made), sources.size() - done_before);
    std::printf(
        "[ farm     ] %d sources; the killed run left %zu results; the resumed run made "
        "%d and skipped %d\n",
        source_count, done_before, made,
        count_lines_starting(resumed.out, "跳过（已有较新的结果）: "));
}

// Here every process reads the whole list and takes its own share, 1/4 to 4/4, instead of
// receiving file names from parallel.
TEST_F(FarmWithParallel, FourShardsTogetherAreTheWholeList) {
    const std::string command =
        "PARALLEL_HOME=" + quoted(scratch / ".parallel") + " parallel --will-cite -j4 " +
        quoted(CLI_EXECUTABLE) + " --threads 1 --json --shard {}/4 --keep-tree -o " +
        quoted(scratch / "out") + " --files-from " + quoted(scratch / "list.txt") + " ::: 1 2 3 4";
    const Shell run = shell(command);
    ASSERT_EQ(run.status, 0) << run.out;
    // A multiset keeps duplicates, so a source taken by two shards makes the comparison fail; a
    // set would hide it.
    std::multiset<std::string> processed;
    for (std::size_t at = 0; (at = run.out.find("{\"source\":\"", at)) != std::string::npos;) {
        // Skips the 11 characters of {"source":" to reach the path, which ends where the result
        // field begins. The path is compared without undoing JSON escapes, so non-ASCII names must
        // appear as plain UTF-8.
        at += 11;
        processed.insert(run.out.substr(at, run.out.find("\",\"result\"", at) - at));
    }
    std::multiset<std::string> expected;
    for (const fs::path& s : sources)
        expected.insert(engine::path_to_utf8(s));
    EXPECT_EQ(processed, expected);
    // Each record must also start its own line, which fails if the output of the four processes is
    // mixed within a line.
    EXPECT_EQ(count_lines_starting(run.out, "{\"source\":"), source_count);
}

}  // namespace
#endif

// The real command under Ctrl-C: the file under way finishes, the run ends cancelled with
// status 130. (SIGTERM cancels the file under way instead: see the hardening tests.)

#include "engine/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(CLI_EXECUTABLE)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class CliInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(CliInterrupt, FirstSignalStopsAfterTheFileUnderWay) {
    const int signal_number = GetParam();
    test_support::ScratchDir dir;
    std::vector<std::string> args = {
        CLI_EXECUTABLE, "-m", "opencv", "-s", "color", "-o", engine::path_to_utf8(dir / "out")};
    for (unsigned i = 0; i < 4; ++i) {
        const fs::path p = dir / std::string("p").append(std::to_string(i)).append(".png");
        test_support::write_image(p, test_support::make_text_page(480, 360, 3, i + 1));
        args.push_back(engine::path_to_utf8(p));
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);

    // Interrupt once the first file is under way, so the handler is surely installed.
    FILE* out = fdopen(pipe_fds[0], "r");
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (lines.empty())
            kill(pid, signal_number);
        lines.push_back(line);
    }
    std::fclose(out);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(WIFEXITED(status)) << "the command was killed instead of stopping";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "正在处理: p0.png");
    EXPECT_EQ(lines.back().rfind("处理结果: 成功 ", 0), 0u);
    // The file under way was finished and written whole; nothing half-written remains.
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "p0_enhanced.png"));
    EXPECT_FALSE(fs::exists(dir / "out" / "p3_enhanced.png"));
    for (const auto& e : fs::directory_iterator(dir / "out")) {
        EXPECT_EQ(e.path().extension(), ".png") << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterrupt, ::testing::Values(SIGINT),
                         [](const ::testing::TestParamInfo<int>& tested) {
                             return std::string(tested.param == SIGINT ? "CtrlC" : "Term");
                         });

}  // namespace
#endif

// text-clarity-cli: enhances the text in image files from the command line.

#include "cli/cli_app.h"
#include "engine/paths.h"
#include "engine/platform.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::atomic<bool> stop_event{false};
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The first Ctrl-C, or the SIGTERM a scheduler sends before it kills a job, is the stop
// button: the file under way finishes, the run ends cancelled with status 130. The default
// action is restored so that a second signal ends the program at once.
extern "C" void on_interrupt(int) {
    interrupted.store(true);
    stop_event.store(true);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int run(const std::vector<std::string>& args) {
    std::ios::sync_with_stdio(false);
    engine::use_utf8_console();
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    const int status =
        cli::run_cli(args, std::cout, std::cerr, engine::stderr_is_terminal(), stop_event);
    return interrupted.load() ? cli::exit_interrupted : status;
}

}  // namespace

#ifdef _WIN32
// Windows hands over the arguments as UTF-16, whatever the console's code page: Chinese
// paths arrive whole only through wmain. They continue as UTF-8, like everywhere else.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(engine::path_to_utf8(std::filesystem::path(argv[i])));
    }
    return run(args);
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif

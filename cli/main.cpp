// text-clarity-cli: enhances the text in image files from the command line.

#include "cli/cli_app.h"
#include "cli/terminal.h"

#include <atomic>
#include <csignal>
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

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status =
        cli::run_cli(args, std::cout, std::cerr, cli::stderr_is_terminal(), stop_event);
    return interrupted.load() ? cli::exit_interrupted : status;
}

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
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The first Ctrl-C is the stop button: the file under way finishes, the run ends
// cancelled. The default action is restored so that a second Ctrl-C ends the program.
extern "C" void on_interrupt(int) {
    stop_event.store(true);
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::signal(SIGINT, on_interrupt);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return cli::run_cli(args, std::cout, std::cerr, cli::stderr_is_terminal(), stop_event);
}

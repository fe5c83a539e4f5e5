#pragma once
// The headless batch run: sources in, results out, log lines on stdout.

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

enum ExitStatus : int { exit_success = 0, exit_failure = 1, exit_usage = 2 };

// Runs the command with the arguments after the program name. `stop_event` is the stop
// button (set by the first Ctrl-C); progress goes to `err` only when `show_progress`.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool show_progress, std::atomic<bool>& stop_event);

}  // namespace cli

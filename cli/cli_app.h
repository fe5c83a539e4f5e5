#pragma once
// The headless batch run: sources in, results out, log lines on stdout.

#include "engine/cancel_token.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

enum ExitStatus : int { exit_success = 0, exit_failure = 1, exit_usage = 2 };

// Runs the command with the arguments after the program name. `stop_event` is the stop
// button (set by the first Ctrl-C); `cancel` ends the file under way too (the second
// Ctrl-C, SIGTERM). Progress goes to `err` only when `show_progress`. When `out` fails
// (a closed pipe, a full disk) the run ends like a stop and the status is a failure.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool show_progress, std::atomic<bool>& stop_event,
            const engine::CancelToken* cancel = nullptr);

}  // namespace cli

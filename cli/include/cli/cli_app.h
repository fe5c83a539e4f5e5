#pragma once
// The headless batch run: sources in, results out, log lines on stdout.

#include "cli/shard.h"
#include "engine/cancel_token.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// The exit statuses. Scripts and schedulers branch on them, so their values never change.
enum ExitStatus : int {
    exit_success = 0,       // every source done (skipped ones included)
    exit_failure = 1,       // some source failed, the run was stopped, or no image was found
    exit_usage = 2,         // bad arguments, an unreadable file list, --shard auto unset
    exit_interrupted = 130  // the first Ctrl-C (set by main, which sees the signal)
};

// Runs the command with the arguments after the program name. `stop_event` is the stop
// button (set by the first Ctrl-C); `cancel` ends the file under way too (the second
// Ctrl-C, SIGTERM). Progress goes to `err` only when `show_progress`. When `out` fails
// (a closed pipe, a full disk) the run ends like a stop and the status is a failure.
// `in` is read for "--files-from -"; `environment` answers --shard auto.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool show_progress, std::atomic<bool>& stop_event, std::istream& in,
            const EnvironmentLookup& environment, const engine::CancelToken* cancel = nullptr);

// The same with the process's standard input and environment.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool show_progress, std::atomic<bool>& stop_event,
            const engine::CancelToken* cancel = nullptr);

}  // namespace cli

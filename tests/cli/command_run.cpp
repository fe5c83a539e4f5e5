/*
 * Runs the command line inside the test process, with strings in place of the console streams and
 * a map in place of the environment.
 */
#include "command_run.h"

#include "cli/cli_app.h"

#include <atomic>
#include <optional>
#include <sstream>

namespace cli_test {

CommandRun run_command(const std::vector<std::string>& args, const std::string& input,
                       const std::map<std::string, std::string>& environment, bool stop_first) {
    std::ostringstream out, err;
    std::istringstream in(input);
    // With stop_first the flag is already set when the command starts.
    std::atomic<bool> stop{stop_first};
    const auto lookup = [&environment](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        // A variable missing from the map reads as unset, whatever the real environment holds.
        return it == environment.end() ? std::nullopt : std::optional(it->second);
    };
    const int status = cli::run_cli(args, out, err, false, stop, in, lookup);
    return {status, out.str(), err.str()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace cli_test

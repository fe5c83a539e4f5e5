#pragma once
// The command run inside the test process, and its output split into lines.

#include <map>
#include <string>
#include <vector>

namespace cli_test {

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command with `args` (after the program name). `input` is its standard input,
// `environment` all of the environment it sees; with `stop_first` the stop button is
// pressed before the run begins.
CommandRun run_command(const std::vector<std::string>& args, const std::string& input = "",
                       const std::map<std::string, std::string>& environment = {},
                       bool stop_first = false);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace cli_test

#pragma once
// Command-line options of text-clarity-cli.

#include "engine/settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

struct CliOptions {
    std::vector<std::filesystem::path> sources;       // image files and folders, as given
    std::optional<std::filesystem::path> output_dir;  // -o; default derived from the sources
    std::string preset = "纯文字";
    engine::RunSettings settings{engine::Method::pil, engine::ColorMode::bw, 2.0, 3.0};
    bool show_help = false;
    bool show_version = false;
};

// A usage error: one line that names the bad argument.
struct UsageError {
    std::string message;
};

using ParseResult = std::variant<CliOptions, UsageError>;

// Parses the arguments after the program name. The preset fills both factors; -c and -k
// then override them, wherever they stand on the line.
ParseResult parse_arguments(const std::vector<std::string>& args);

// Reads a factor: a plain decimal number (no words, no comma), finite.
std::optional<double> parse_factor(const std::string& text);

std::string help_text();

}  // namespace cli

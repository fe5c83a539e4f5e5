#pragma once
// Command-line options of text-clarity-cli.

#include "cli/shard.h"
#include "engine/settings.h"
#include "run/ocr_output.h"
#include "run/presets.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

struct CliOptions {
    std::vector<std::filesystem::path> sources;       // image files and folders, as given
    std::optional<std::filesystem::path> output_dir;  // -o; default derived from the sources
    std::string preset{run::default_preset_name};
    engine::RunSettings settings = run::default_settings();
    std::optional<std::uint64_t> max_memory;  // --max-memory in bytes; default: the engine's
    bool show_help = false;
    bool show_version = false;

    // Batch-farm options.
    std::optional<std::string> files_from;           // a list file, "-" for standard input
    bool nul_separated = false;                      // -0: the list is NUL-separated
    bool keep_tree = false;                          // results mirror the sources' folders
    std::optional<std::filesystem::path> tree_root;  // --tree-root: the base of every source
    bool skip_existing = false;
    std::optional<Shard> shard;  // --shard K/N
    bool shard_auto = false;     // --shard auto: K and N from the scheduler
    std::optional<int> shards;   // --shards N, for --shard auto
    bool json = false;           // one JSON line per source on stdout
    int threads = 0;             // --threads N; 0: every core the process may run on

    run::OcrOutput ocr;  // --to, --merged-name, --ocr-lang
};

// A usage error: one line that names the bad argument.
struct UsageError {
    std::string message;
};

using ParseResult = std::variant<CliOptions, UsageError>;

// Parses the arguments after the program name. The preset fills both factors; -c and -k
// then override them, wherever they stand on the line.
ParseResult parse_arguments(const std::vector<std::string>& args);

// Reads a memory size: a whole number of MB, or with a unit K, M, G (an optional B after
// it, any letter case); at least 1 MB.
std::optional<std::uint64_t> parse_memory_size(const std::string& text);

std::string help_text();

}  // namespace cli

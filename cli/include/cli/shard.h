#pragma once
// Deterministic shards: worker K of N takes every N-th source of the sorted list, starting
// at the K-th. The same list gives the same split on every machine and in every rerun, and
// the N shards together hold each source exactly once.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace cli {

struct Shard {
    int index = 1;  // K, 1 .. count
    int count = 1;  // N
};

// "K/N" with 1 <= K <= N, plain decimal digits.
std::optional<Shard> parse_shard(std::string_view text);

// A positive decimal count ("4"), for --shards and --threads.
std::optional<int> parse_positive_count(std::string_view text);

// Looks up an environment variable; empty when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

// --shard auto: K and N from a Slurm job array (SLURM_ARRAY_TASK_ID less
// SLURM_ARRAY_TASK_MIN, of SLURM_ARRAY_TASK_COUNT) or a Kubernetes Indexed Job
// (JOB_COMPLETION_INDEX, counted from 0). `shards` (--shards N) gives N, and must for
// Kubernetes, which tells no count. The error text when neither is usable.
std::variant<Shard, std::string> shard_from_environment(std::optional<int> shards,
                                                        const EnvironmentLookup& environment);

// Whether the source at `position` (0-based) of the sorted list belongs to `shard`.
inline bool in_shard(std::size_t position, const Shard& shard) {
    return position % static_cast<std::size_t>(shard.count) ==
           static_cast<std::size_t>(shard.index - 1);
}

}  // namespace cli

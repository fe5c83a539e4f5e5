/*
 * Turns text or scheduler variables into a Shard whose index lies between 1 and its count. Numbers
 * go through parse_whole, which works in long long, and are range-checked before they are narrowed
 * to int. shard_from_environment reads its variables through the callable it is given, tries Slurm
 * before Kubernetes, and returns an error text when the values are missing, malformed or out of
 * range.
 */
#include "cli/shard.h"

#include <charconv>
#include <cstdlib>

namespace cli {

namespace {

// A non-negative decimal integer with nothing around it.
std::optional<long long> parse_whole(std::string_view text) {
    // from_chars would accept a leading minus, so the first character must be a digit; the empty
    // test has to come before front().
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    long long value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // The pointer test rejects trailing characters such as "4x"; a value too large for long long
    // sets the error code.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Upper limit for counts, low enough that the casts to int keep the value.
constexpr long long max_count = 1'000'000;

std::string shard_text(long long index, long long count) {
    return std::to_string(index) + "/" + std::to_string(count);
}

}  // namespace

std::optional<int> parse_positive_count(std::string_view text) {
    const std::optional<long long> value = parse_whole(text);
    if (!value || *value < 1 || *value > max_count) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<Shard> parse_shard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<int> index = parse_positive_count(text.substr(0, slash));
    // Only the first slash splits: "1/2/3" leaves "2/3" as the count, which is rejected.
    const std::optional<int> count = parse_positive_count(text.substr(slash + 1));
    if (!index || !count || *index > *count) {
        return std::nullopt;
    }
    return Shard{*index, *count};
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start-up
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::variant<Shard, std::string> shard_from_environment(std::optional<int> shards,
                                                        const EnvironmentLookup& environment) {
    // Keeps three cases apart: unset (monostate), a number, or an error text. A variable that is
    // set but empty is an error, not unset.
    const auto number =
        [&](const char* name) -> std::variant<std::monostate, long long, std::string> {
        const std::optional<std::string> text = environment(name);
        if (!text) {
            return std::monostate{};
        }
        const std::optional<long long> value = parse_whole(*text);
        if (!value) {
            return std::string(name) + " 不是非负整数: \"" + *text + "\"";
        }
        return *value;
    };
    long long index = 0;  // from 0
    long long count = 0;
    // Once this variable is set, Slurm is settled on: a malformed value ends in an error and does
    // not fall through to Kubernetes.
    if (const auto task = number("SLURM_ARRAY_TASK_ID");
        !std::holds_alternative<std::monostate>(task)) {
        if (const auto* error = std::get_if<std::string>(&task))
            return *error;
        const auto first = number("SLURM_ARRAY_TASK_MIN");
        const auto tasks = number("SLURM_ARRAY_TASK_COUNT");
        if (const auto* error = std::get_if<std::string>(&first))
            return *error;
        if (const auto* error = std::get_if<std::string>(&tasks))
            return *error;
        // Array IDs need not start at 0: for tasks 5 to 8, ID 7 less minimum 5 gives index 2,
        // which with count 4 becomes shard 3/4. An unset minimum counts as 0.
        index = std::get<long long>(task) -
                (std::holds_alternative<long long>(first) ? std::get<long long>(first) : 0);
        // An explicit --shards takes precedence over the scheduler's task count, though a
        // malformed task count has already been refused above.
        if (shards) {
            count = *shards;
        } else if (std::holds_alternative<long long>(tasks)) {
            count = std::get<long long>(tasks);
        } else {
            return std::string("未设置 SLURM_ARRAY_TASK_COUNT，请用 --shards N 给出分片数");
        }
    } else if (const auto job = number("JOB_COMPLETION_INDEX");
               !std::holds_alternative<std::monostate>(job)) {
        if (const auto* error = std::get_if<std::string>(&job))
            return *error;
        if (!shards) {
            return std::string("JOB_COMPLETION_INDEX 需要 --shards N 给出分片数");
        }
        index = std::get<long long>(job);
        count = *shards;
    } else {
        return std::string("未设置 SLURM_ARRAY_TASK_ID 或 JOB_COMPLETION_INDEX，请用 --shard K/N");
    }
    // Catches an ID below the minimum (negative index) and a --shards smaller than the array:
    // index 3 with count 3 is reported as 4/3.
    if (count < 1 || count > max_count || index < 0 || index >= count) {
        return "分片 " + shard_text(index + 1, count) + " 不在 1 到 " + std::to_string(count) +
               " 之间";
    }
    return Shard{static_cast<int>(index + 1), static_cast<int>(count)};
}

}  // namespace cli

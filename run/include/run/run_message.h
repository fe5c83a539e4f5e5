#pragma once
// The records that carry a run's progress from the worker thread to the window.

#include <filesystem>
#include <string>
#include <variant>

namespace run {

// The paths behind a "✓ 处理完成" line, as the run used them: the window opens the result
// from these, never from the line's text (a name that is not UTF-8 does not survive it).
struct ResultPaths {
    std::filesystem::path source;
    std::filesystem::path result;
};

enum class MessageKind { progress, progress_text, status, log, finished };

// One entry of the run queue: a kind and at most one payload whose type the kind fixes
// ("progress": a real 0..100; "progress_text", "status", "log": a text; "finished": none).
// A log line that names a written result also carries its ResultPaths.
class RunMessage {
  public:
    static RunMessage progress(double percent) { return {MessageKind::progress, percent}; }
    static RunMessage progress_text(std::string text) {
        return {MessageKind::progress_text, std::move(text)};
    }
    static RunMessage status(std::string text) { return {MessageKind::status, std::move(text)}; }
    static RunMessage log(std::string text) { return {MessageKind::log, std::move(text)}; }
    static RunMessage result_log(std::string text, ResultPaths paths) {
        return {MessageKind::log, ResultLine{std::move(text), std::move(paths)}};
    }
    static RunMessage finished() { return {MessageKind::finished, std::monostate{}}; }

    MessageKind kind() const { return kind_; }
    double value() const { return std::get<double>(payload_); }
    const std::string& text() const {
        if (const auto* line = std::get_if<ResultLine>(&payload_)) {
            return line->text;
        }
        return std::get<std::string>(payload_);
    }
    // The paths of a result line; null for every other message.
    const ResultPaths* result_paths() const {
        const auto* line = std::get_if<ResultLine>(&payload_);
        return line != nullptr ? &line->paths : nullptr;
    }

  private:
    struct ResultLine {
        std::string text;
        ResultPaths paths;
    };
    using Payload = std::variant<std::monostate, double, std::string, ResultLine>;
    RunMessage(MessageKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    MessageKind kind_;
    Payload payload_;
};

}  // namespace run

#pragma once
// The records that carry a run's progress from the worker thread to the window.

#include <string>
#include <variant>

namespace run {

enum class MessageKind { progress, progress_text, status, log, finished };

// One entry of the run queue: a kind and at most one payload whose type the kind fixes
// ("progress": a real 0..100; "progress_text", "status", "log": a text; "finished": none).
class RunMessage {
  public:
    static RunMessage progress(double percent) { return {MessageKind::progress, percent}; }
    static RunMessage progress_text(std::string text) {
        return {MessageKind::progress_text, std::move(text)};
    }
    static RunMessage status(std::string text) { return {MessageKind::status, std::move(text)}; }
    static RunMessage log(std::string text) { return {MessageKind::log, std::move(text)}; }
    static RunMessage finished() { return {MessageKind::finished, std::monostate{}}; }

    MessageKind kind() const { return kind_; }
    double value() const { return std::get<double>(payload_); }
    const std::string& text() const { return std::get<std::string>(payload_); }

  private:
    using Payload = std::variant<std::monostate, double, std::string>;
    RunMessage(MessageKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    MessageKind kind_;
    Payload payload_;
};

}  // namespace run

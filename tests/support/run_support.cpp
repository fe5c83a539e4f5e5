/*
 * Drains a run queue into values that tests can compare. Reading consumes the messages, so a
 * second call sees only what was put since. The drain stops at the first empty take without
 * waiting, so a complete list needs a producer that is already done.
 */
#include "support/run_support.h"

#include <sstream>

namespace test_support {

const char* kind_name(run::MessageKind kind) {
    switch (kind) {
        case run::MessageKind::progress:
            return "progress";
        case run::MessageKind::progress_text:
            return "progress_text";
        case run::MessageKind::status:
            return "status";
        case run::MessageKind::log:
            return "log";
        case run::MessageKind::finished:
            return "finished";
    }
    // Reached only by a value that matches no enumerator; each named kind returns above.
    return "";
}

std::vector<run::RunMessage> take_all(run::RunQueue& queue) {
    std::vector<run::RunMessage> messages;
    while (std::optional<run::RunMessage> message = queue.try_take()) {
        messages.push_back(std::move(*message));
    }
    return messages;
}

std::vector<std::string> message_lines(run::RunQueue& queue) {
    std::vector<std::string> lines;
    for (const run::RunMessage& message : take_all(queue)) {
        std::ostringstream line;
        line << kind_name(message.kind());
        switch (message.kind()) {
            case run::MessageKind::progress:
                // Default stream formatting keeps six significant digits: 25.0 prints as "25" and
                // 37.5 as "37.5".
                line << ": " << message.value();
                break;
            case run::MessageKind::progress_text:
            case run::MessageKind::status:
            case run::MessageKind::log:
                line << ": " << message.text();
                break;
            case run::MessageKind::finished:
                break;
        }
        lines.push_back(line.str());
    }
    return lines;
}

}  // namespace test_support

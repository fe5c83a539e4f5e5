#pragma once
// Helpers for tests that read a run's messages.

#include "run/run_queue.h"

#include <string>
#include <vector>

namespace test_support {

// The kind's name as these tests print it: "progress", "progress_text", "status", "log",
// "finished".
const char* kind_name(run::MessageKind kind);

// Takes every message now in the queue, oldest first; empty when the queue was.
std::vector<run::RunMessage> take_all(run::RunQueue& queue);

// Takes every message now in the queue, each as one readable line "kind: payload"
// ("progress: 25", "log: 正在处理: a.png", "finished").
std::vector<std::string> message_lines(run::RunQueue& queue);

}  // namespace test_support

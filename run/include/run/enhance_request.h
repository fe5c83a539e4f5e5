#pragma once
// The enhancement request as a run sees it: the engine's outcome turned into the one
// "处理错误: ..." log message on the run queue.

#include "engine/cancel_token.h"
#include "engine/enhance.h"
#include "engine/settings.h"
#include "engine/source_prefetch.h"
#include "run/run_queue.h"

#include <filesystem>

namespace run {

// True once the result file is written; on failure posts exactly one "log" message
// "处理错误: {error text}" and returns false. Never throws. A request stopped by `cancel`
// writes nothing and posts "处理错误: 处理已取消".
bool enhance_text_clarity(RunQueue& queue, const std::filesystem::path& image_path,
                          const std::filesystem::path& output_path,
                          const engine::RunSettings& settings,
                          const engine::CancelToken* cancel = nullptr,
                          engine::SourceReadAhead* read_ahead = nullptr);

// The same, answering with the outcome itself for callers that also report the error text
// elsewhere (the command's JSON lines).
engine::EnhanceOutcome enhance_and_report(RunQueue& queue, const std::filesystem::path& image_path,
                                          const std::filesystem::path& output_path,
                                          const engine::RunSettings& settings,
                                          const engine::CancelToken* cancel = nullptr,
                                          engine::SourceReadAhead* read_ahead = nullptr);

}  // namespace run

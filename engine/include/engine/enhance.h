#pragma once
// One source file to one result file. Every failure (file system, decoder, OpenCV, memory)
// comes back as a value with its description; nothing escapes.

#include "engine/cancel_token.h"
#include "engine/settings.h"
#include "engine/source_prefetch.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>

namespace engine {

struct EnhanceOutcome {
    bool ok = false;
    std::string error;       // the failure's description when !ok
    bool cancelled = false;  // stopped by the token: nothing was written
};

// Steps, first failure ends: source exists ("文件不存在: {path}"), output folder created
// with parents, decode by content, route, encode by the output extension, atomic write.
// `cancel` is polled between the steps and inside the routes' loops; a cancelled request
// leaves no result and no temporary file behind. With `read_ahead`, the run's read-ahead of
// this source is taken in place of reading and decoding it again.
EnhanceOutcome enhance_image_file(const std::filesystem::path& image_path,
                                  const std::filesystem::path& output_path,
                                  const RunSettings& settings, const CancelToken* cancel = nullptr,
                                  SourceReadAhead* read_ahead = nullptr);

// The same, handing the result image back in `result` for what is made from it besides
// the file (searchable PDF, text). With an empty `output_path` no file is written.
EnhanceOutcome enhance_image_file(const std::filesystem::path& image_path,
                                  const std::filesystem::path& output_path,
                                  const RunSettings& settings, const CancelToken* cancel,
                                  cv::Mat& result);

}  // namespace engine

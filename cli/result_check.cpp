/*
 * Decides whether a result can be kept, with the cheap file and time checks first and a full
 * decode only for results that pass them.
 */
#include "cli/result_check.h"

#include "engine/file_io.h"
#include "engine/image_codec.h"

#include <exception>

namespace cli {

namespace fs = std::filesystem;

bool holds_up_to_date_result(const fs::path& result, const fs::path& source) {
    std::error_code ec;
    if (!fs::is_regular_file(result, ec)) {
        return false;
    }
    const fs::file_time_type result_time = fs::last_write_time(result, ec);
    if (ec) {
        return false;
    }
    const fs::file_time_type source_time = fs::last_write_time(source, ec);
    // Equal times count as out of date, and so does a source whose time cannot be read.
    if (ec || result_time <= source_time) {
        return false;
    }
    try {
        return !engine::decode_image(engine::read_file(result)).empty();
    } catch (const std::exception&) {
        return false;  // unreadable or undecodable: made again
    }
}

}  // namespace cli

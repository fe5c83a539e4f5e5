/*
 * Builds result names and keeps the results of one run off each other and off the run's own
 * sources. OutputNamer stores the sources in a resolved form at the start, and next() tries
 * numbered names until one is neither used nor a source. Each path handed out is remembered, so
 * the order of calls decides who gets the plain name.
 */
#include "run/output_name.h"

#include "engine/paths.h"

namespace run {

namespace fs = std::filesystem;

namespace {

// "{stem}{insert}{ext}" by the last-dot rule, in the platform's own path units.
fs::path insert_before_extension(const fs::path& file_name, const std::string& insert) {
    using String = fs::path::string_type;
    // Working on native units avoids a conversion that could fail or alter an unusual name.
    const String& name = file_name.native();
    const auto dot_char = static_cast<String::value_type>('.');
    std::size_t split = name.size();
    const std::size_t dot = name.rfind(dot_char);
    // For "scan.old.jpg" the last dot is at 8 and the first other character at 0, so the split is
    // at 8. For ".png" they are 0 and 1, so the suffix goes to the end: ".png_enhanced".
    if (dot != String::npos && name.find_first_not_of(dot_char) < dot) {
        split = dot;
    }
    return fs::path(name.substr(0, split) + fs::path(insert).native() + name.substr(split));
}

// The same file whatever the spelling: links and "." resolved, made absolute.
fs::path comparable(const fs::path& p) {
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist yet, as is usual for a
    // result.
    fs::path key = fs::weakly_canonical(p, ec);
    if (ec) {
        key = fs::absolute(p, ec).lexically_normal();
    }
    return key;
}

}  // namespace

std::pair<std::string, std::string> split_file_name(const std::string& file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string::npos) {
        return {file_name, ""};
    }
    // Only dots before it: a name like ".png" or "..png" is all stem.
    if (file_name.find_first_not_of('.') >= dot) {
        return {file_name, ""};
    }
    return {file_name.substr(0, dot), file_name.substr(dot)};
}

std::string result_file_name(const std::string& source_file_name) {
    return engine::path_to_utf8(
        insert_before_extension(engine::utf8_to_path(source_file_name), "_enhanced"));
}

OutputNamer::OutputNamer(fs::path output_dir, const std::vector<fs::path>& sources)
    : output_dir_(std::move(output_dir)) {
    for (const fs::path& source : sources) {
        sources_.insert(comparable(source));
    }
}

bool OutputNamer::is_source(const fs::path& candidate) const {
    // Without sources the test ends before any file system lookup.
    return !sources_.empty() && sources_.contains(comparable(candidate));
}

fs::path OutputNamer::next(const fs::path& source) {
    // The flag describes the latest call only, so it has to be read before the next one.
    avoided_source_ = false;
    const auto taken = [this](const fs::path& candidate) {
        // Tested first because it needs no file system access; a used path was already found not
        // to be a source.
        if (used_.contains(candidate)) {
            return true;
        }
        if (is_source(candidate)) {
            avoided_source_ = true;
            return true;
        }
        return false;
    };
    const fs::path name = source.filename();
    fs::path candidate = output_dir_ / insert_before_extension(name, "_enhanced");
    // A second "a.png" finds "a_enhanced.png" taken and gets "a_enhanced (2).png".
    for (int k = 2; taken(candidate); ++k) {
        candidate =
            output_dir_ / insert_before_extension(name, "_enhanced (" + std::to_string(k) + ")");
    }
    used_.insert(candidate);
    return candidate;
}

}  // namespace run

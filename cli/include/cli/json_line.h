#pragma once
// --json: one JSON object per source on standard output, for schedulers and scripts.

#include <string>
#include <string_view>

namespace cli {

// What became of one source.
struct SourceRecord {
    std::string source;  // UTF-8 as far as the file system's names are
    std::string result;
    bool ok = false;
    bool skipped = false;  // an up-to-date result was already there (--skip-existing)
    std::string error;     // the failure's text; empty when ok
    long long ms = 0;      // time spent on this source
};

// `text` as a quoted JSON string. Bytes that are not valid UTF-8 (a file name is only a byte
// string on Linux) become the escapes \udc80 .. \udcff, one per byte, the convention of
// Python's surrogateescape: the output stays valid JSON and the name can be recovered.
std::string json_string(std::string_view text);

// {"source":...,"result":...,"ok":...,"skipped":...,"error":...,"ms":...} on one line, no
// line break at the end.
std::string json_line(const SourceRecord& record);

}  // namespace cli

#include "cli/json_line.h"

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t utf8_sequence_length(std::string_view s) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The bounds test makes a sequence cut off by the end of the text count as malformed instead
    // of being read past the end.
    const auto continuation = [&](std::size_t i) {
        return i < s.size() && (byte(i) & 0xC0) == 0x80;
    };
    // Needs a non-empty `s`; json_string calls it only while text remains.
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so the range begins at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const unsigned char second = byte(1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) {
            return 0;  // overlong, or a surrogate
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const unsigned char second = byte(1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return 0;  // overlong, or past U+10FFFF
        }
        return 4;
    }
    return 0;
}

void append_unicode_escape(std::string& out, unsigned value) {
    // Holds a backslash, the u, four hex digits and the terminator; callers pass at most 0xDCFF,
    // so four digits are enough.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    out += buffer;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            append_unicode_escape(out, 0xDC00u + static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        const char c = text.front();
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    append_unicode_escape(out, static_cast<unsigned char>(c));
                } else {
                    out.append(text.substr(0, length));
                }
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string json_line(const SourceRecord& record) {
    std::string line = "{\"source\":" + json_string(record.source);
    line += ",\"result\":" + json_string(record.result);
    line += record.ok ? ",\"ok\":true" : ",\"ok\":false";
    line += record.skipped ? ",\"skipped\":true" : ",\"skipped\":false";
    line += ",\"error\":" + json_string(record.error);
    line += ",\"ms\":" + std::to_string(record.ms) + "}";
    return line;
}

}  // namespace cli

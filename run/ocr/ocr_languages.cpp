/*
 * Checks Tesseract language names and settles which folder their data is read from. The two checks
 * that take a whole list split it first and walk the names, so a malformed list reaches them as
 * one without names. A name can be known from the built-in table or from a data file in the folder
 * handed in. Nothing is kept between calls: the environment and the disk are asked anew.
 */
#include "run/ocr_languages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <system_error>

#ifndef TEXT_CLARITY_TESSDATA_DIR
// Stands in when the build defines no folder; TESSDATA_PREFIX still goes before it at run time.
#define TEXT_CLARITY_TESSDATA_DIR "/usr/share/tesseract-ocr/5/tessdata"
#endif

namespace run {

namespace {

// The models of tesseract-ocr/tessdata (the "tessdata_fast" and "tessdata_best" sets have the
// same names).
constexpr auto published = std::to_array<std::string_view>(
    {"afr",     "amh",     "ara",          "asm",      "aze",          "aze_cyrl", "bel",
     "ben",     "bod",     "bos",          "bre",      "bul",          "cat",      "ceb",
     "ces",     "chi_sim", "chi_sim_vert", "chi_tra",  "chi_tra_vert", "chr",      "cos",
     "cym",     "dan",     "deu",          "div",      "dzo",          "ell",      "eng",
     "enm",     "epo",     "equ",          "est",      "eus",          "fao",      "fas",
     "fil",     "fin",     "fra",          "frk",      "frm",          "fry",      "gla",
     "gle",     "glg",     "grc",          "guj",      "hat",          "heb",      "hin",
     "hrv",     "hun",     "hye",          "iku",      "ind",          "isl",      "ita",
     "ita_old", "jav",     "jpn",          "jpn_vert", "kan",          "kat",      "kat_old",
     "kaz",     "khm",     "kir",          "kmr",      "kor",          "kor_vert", "lao",
     "lat",     "lav",     "lit",          "ltz",      "mal",          "mar",      "mkd",
     "mlt",     "mon",     "mri",          "msa",      "mya",          "nep",      "nld",
     "nor",     "oci",     "ori",          "osd",      "pan",          "pol",      "por",
     "pus",     "que",     "ron",          "rus",      "san",          "sin",      "slk",
     "slv",     "snd",     "spa",          "spa_old",  "sqi",          "srp",      "srp_latn",
     "sun",     "swa",     "swe",          "syr",      "tam",          "tat",      "tel",
     "tgk",     "tha",     "tir",          "ton",      "tur",          "uig",      "ukr",
     "urd",     "uzb",     "uzb_cyrl",     "vie",      "yid",          "yor"});

// Dots and slashes are refused, so a name from split_languages stays a plain file name when
// has_data appends it to the folder.
bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The error code overload makes a missing or unreadable folder count as "no data" instead of
// throwing.
bool has_data(const std::string& name, const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / (name + ".traineddata"), ec);
}

}  // namespace

std::vector<std::string> split_languages(std::string_view languages) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = languages.find('+', start);
        // In "chi_sim+eng" the plus at 7 gives "chi_sim" and the next start is 8. There find
        // returns npos, and substr cuts the oversized length to what is left. "eng+" ends in an
        // empty name and is refused.
        const std::string_view name = languages.substr(start, plus - start);
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_character)) {
            return {};
        }
        names.emplace_back(name);
        if (plus == std::string_view::npos) {
            return names;
        }
        start = plus + 1;
    }
}

bool is_published_language(std::string_view name) {
    return std::find(published.begin(), published.end(), name) != published.end();
}

std::filesystem::path tessdata_folder() {
    // An empty value counts as unset; as a path it would point the lookups at the current folder.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != 0) {
        return std::filesystem::path(prefix);
    }
    return std::filesystem::path(TEXT_CLARITY_TESSDATA_DIR);
}

// Keeps the list's order and repeats. A malformed list gives "" too, so an empty result does not
// prove the list well formed.
std::string missing_languages(std::string_view languages, const std::filesystem::path& folder) {
    std::string missing;
    for (const std::string& name : split_languages(languages)) {
        if (!has_data(name, folder)) {
            missing += (missing.empty() ? "" : "+") + name;
        }
    }
    return missing;
}

bool is_acceptable_language_list(std::string_view languages, const std::filesystem::path& folder) {
    const std::vector<std::string> names = split_languages(languages);
    // all_of is true for no names at all, hence the test for empty. A published name passes
    // without its data, which missing_languages finds when the run starts.
    return !names.empty() && std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        return is_published_language(n) || has_data(n, folder);
    });
}

}  // namespace run

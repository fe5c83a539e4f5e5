/*
 * Turns output kinds into names and back, and works out where recognised output is written. Both
 * name lookups scan one table, so a kind's spelling is the same in each direction. The path
 * functions only compose paths and touch no file.
 */
#include "run/ocr_output.h"

#include <array>
#include <utility>

namespace run {

namespace {

constexpr std::array<std::pair<OutputKind, std::string_view>, 4> kind_names = {{
    {OutputKind::same, "same"},
    {OutputKind::pdf, "pdf"},
    {OutputKind::pdf_merged, "pdf-merged"},
    {OutputKind::text, "txt"},
}};

}  // namespace

std::string_view output_kind_name(OutputKind kind) {
    for (const auto& [k, name] : kind_names) {
        if (k == kind) {
            return name;
        }
    }
    // Reached only by a value that has no row in the table.
    return "same";
}

// The match is exact and case-sensitive: "pdf" is found, "PDF" gives nullopt.
std::optional<OutputKind> parse_output_kind(std::string_view text) {
    for (const auto& [kind, name] : kind_names) {
        if (name == text) {
            return kind;
        }
    }
    return std::nullopt;
}

std::filesystem::path per_source_output(const std::filesystem::path& image_result,
                                        OutputKind kind) {
    std::filesystem::path result = image_result;
    // Only the last extension is swapped: "a.b.png" becomes "a.b.pdf".
    return result.replace_extension(kind == OutputKind::text ? ".txt" : ".pdf");
}

std::filesystem::path merged_output(const std::filesystem::path& output_dir,
                                    const std::filesystem::path& first_source,
                                    const OcrOutput& output) {
    if (!output.merged_name.empty()) {
        return output_dir / output.merged_name;  // an absolute name stands as it is
    }
    // Built from the path's own units, so a name that is no valid text keeps its bytes.
    std::filesystem::path name("enhanced_");
    // += joins without a separator, where / would start a new folder level.
    name += first_source.stem();
    name += ".pdf";
    return output_dir / name;
}

}  // namespace run

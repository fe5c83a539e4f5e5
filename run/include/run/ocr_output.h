#pragma once
// What a run writes besides (or instead of) the image results: searchable PDFs or plain
// text, read from each result image by Tesseract. The default changes nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace run {

enum class OutputKind {
    same,        // "same": the image result alone, as always
    pdf,         // "pdf": "{name}_enhanced.pdf" per source, the image result beside it
    pdf_merged,  // "pdf-merged": one PDF for the run, in run order
    text,        // "txt": "{name}_enhanced.txt" per source, the image result beside it
};

// The languages the command and the window read when none are given.
inline constexpr std::string_view default_ocr_languages = "chi_sim+eng";

struct OcrOutput {
    OutputKind kind = OutputKind::same;
    std::string languages{default_ocr_languages};  // Tesseract's "a+b" form
    // The merged PDF's path; relative to the output folder. Empty: "enhanced_{first
    // source's stem}.pdf".
    std::filesystem::path merged_name;
    bool merged_keeps_images = false;  // the merged run writes the image results too
};

// True when the run writes the image result of each source: always, except for a merged
// PDF whose run was not asked to keep them.
inline bool writes_image_results(const OcrOutput& output) {
    return output.kind != OutputKind::pdf_merged || output.merged_keeps_images;
}

// The option's texts: "same", "pdf", "pdf-merged", "txt".
std::string_view output_kind_name(OutputKind kind);
std::optional<OutputKind> parse_output_kind(std::string_view text);

// "{stem}_enhanced.pdf" / ".txt" beside an image result "{stem}_enhanced{ext}" (the
// result's own name, so a "(2)" a run gave it is kept).
std::filesystem::path per_source_output(const std::filesystem::path& image_result, OutputKind kind);

// The merged PDF of a run whose first source is `first_source`.
std::filesystem::path merged_output(const std::filesystem::path& output_dir,
                                    const std::filesystem::path& first_source,
                                    const OcrOutput& output);

}  // namespace run

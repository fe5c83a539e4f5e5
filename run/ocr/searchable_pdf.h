#pragma once
// A searchable PDF (each page's image under an invisible text layer) written page by page
// by Tesseract's PDF renderer. The file grows under a temporary name in the target's
// folder and takes its name only in finish(), so a stopped or failed run never leaves a
// partial PDF: memory holds one page at a time whatever the page count.

#include "run/ocr_reader.h"

#include <filesystem>
#include <memory>

namespace tesseract {
class TessPDFRenderer;
}

namespace run {

class SearchablePdf {
  public:
    // Opens the temporary file; throws OcrError "无法写入 PDF: {target}" when it cannot.
    SearchablePdf(std::filesystem::path target, const std::filesystem::path& tessdata);
    // Removes the temporary file when finish() was not reached.
    ~SearchablePdf();
    SearchablePdf(const SearchablePdf&) = delete;
    SearchablePdf& operator=(const SearchablePdf&) = delete;

    // Appends the page `reader` read last, with the image set_page_image gave it. Throws
    // OcrError when it cannot be written.
    void add_page(OcrReader& reader);
    int pages() const { return pages_; }

    // Closes the document and renames it to the target, replacing an older file; with no
    // page, removes it and writes nothing. Throws OcrError when the file is not whole.
    void finish();

    // The file being written, for tests that look for what a run leaves behind.
    const std::filesystem::path& temporary_path() const { return temporary_; }

  private:
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::unique_ptr<tesseract::TessPDFRenderer> renderer_;
    int pages_ = 0;
};

// Writes one page as a whole PDF at `target` (replacing an older file atomically).
void write_single_page_pdf(const std::filesystem::path& target, OcrReader& reader,
                           const std::filesystem::path& tessdata);

}  // namespace run

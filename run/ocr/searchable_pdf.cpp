/*
 * Writes a PDF through Tesseract's renderer into a temporary file and moves it over the target
 * once it is complete. The constructor opens the document, add_page appends to it, and finish
 * ends, checks and renames it, in that order. An empty temporary_ means there is nothing left to
 * remove, and a null renderer_ means that no more pages can be added. Failures reach the caller as
 * OcrError with the target's path.
 */
#include "searchable_pdf.h"

#include "engine/file_io.h"
#include "engine/paths.h"

#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>

#include <fstream>
#include <string>
#include <system_error>

namespace run {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view pdf_end = "%%EOF";
constexpr std::string_view renderer_extension = ".pdf";  // the renderer adds it itself

// The renderer's output name without the ".pdf" it appends.
fs::path temporary_base(const fs::path& target) {
    // Runs before the new name is made, so the clean-up cannot meet this document's own file.
    engine::remove_stale_temporary_files_once(target.parent_path());
    return engine::temporary_name_beside(target, renderer_extension);
}

// The renderer closes its file without telling whether the last buffer reached the disk;
// a whole document ends with "%%EOF".
bool ends_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    // Seven bytes: the five of the marker and room for a two-byte line end after it.
    const auto tail = static_cast<std::streamoff>(pdf_end.size() + 2);
    // A file that did not open fails here too, as tellg then gives -1.
    if (!in || size < tail) {
        return false;
    }
    in.seekg(size - tail);
    std::string last(static_cast<std::size_t>(tail), '\0');
    in.read(last.data(), tail);
    return in && last.find(pdf_end) != std::string::npos;
}

std::string write_error(const fs::path& target) {
    return "无法写入 PDF: " + engine::path_to_utf8(target);
}

}  // namespace

SearchablePdf::SearchablePdf(fs::path target, const fs::path& tessdata)
    : target_(std::move(target)) {
    const fs::path base = temporary_base(target_);
    temporary_ = base;
    temporary_ += ".pdf";
    const std::string base_name = engine::path_to_utf8(base);
    const std::string data = engine::path_to_utf8(tessdata);
    // The renderer gets the base name, while temporary_ keeps the full name with ".pdf" for the
    // check, the rename and the removal.
    renderer_ = std::make_unique<tesseract::TessPDFRenderer>(base_name.c_str(), data.c_str());
    if (!renderer_->happy() ||
        !renderer_->BeginDocument(engine::path_to_utf8(target_.stem()).c_str())) {
        // A constructor that throws gets no destructor call, so the file has to be removed here.
        discard();
        throw OcrError(write_error(target_));
    }
}

SearchablePdf::~SearchablePdf() {
    discard();
}

void SearchablePdf::add_page(OcrReader& reader) {
    // renderer_ is null after finish() or discard(), so a late page throws instead of being lost.
    if (!renderer_ || !renderer_->AddImage(&reader.api()) || !renderer_->happy()) {
        throw OcrError(write_error(target_));
    }
    ++pages_;
}

void SearchablePdf::finish() {
    if (!renderer_) {
        throw OcrError(write_error(target_));
    }
    if (pages_ == 0) {
        discard();
        return;
    }
    const bool ended = renderer_->EndDocument() && renderer_->happy();
    // This must come before ends_whole, which would otherwise miss bytes still held in the
    // renderer's buffer.
    renderer_.reset();  // closes the file
    if (!ended || !ends_whole(temporary_)) {
        discard();
        throw OcrError(write_error(target_));
    }
    try {
        engine::replace_with_temporary(temporary_, target_);
    } catch (const std::exception&) {
        discard();
        throw OcrError(write_error(target_));
    }
    // The file now belongs to the target name; with the path cleared, the destructor's discard()
    // removes nothing.
    temporary_.clear();
}

void SearchablePdf::discard() noexcept {
    // The file is closed first because Windows does not remove a file that is still open.
    renderer_.reset();
    if (!temporary_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a noexcept function.
        fs::remove(temporary_, ec);
        temporary_.clear();
    }
}

void write_single_page_pdf(const fs::path& target, OcrReader& reader, const fs::path& tessdata) {
    SearchablePdf pdf(target, tessdata);
    pdf.add_page(reader);
    pdf.finish();
}

}  // namespace run

#include "run/ocr_reader.h"

#include "engine/paths.h"
#include "pix_image.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <mutex>
#include <string>

namespace run {

namespace {

// Tesseract's own notes (a page too small to scale, an assumed resolution) go nowhere: the
// run reports in its own words.
#if defined(_WIN32)
constexpr const char* null_device = "NUL";
#else
constexpr const char* null_device = "/dev/null";
#endif

// Starting an instance also sets Tesseract's process-wide parameters (the debug file among
// them): workers start theirs one at a time.
std::mutex start_mutex;

// Tesseract asks this between words; its data is the reader's StopCheck.
bool stop_requested(void* stop, int /*words*/) {
    const auto* check = static_cast<const StopCheck*>(stop);
    return *check && (*check)();
}

}  // namespace

OcrReader::OcrReader(std::string_view languages, const std::filesystem::path& tessdata)
    : api_(std::make_unique<tesseract::TessBaseAPI>()) {
    const std::string names(languages);
    const std::string folder = engine::path_to_utf8(tessdata);
    const std::lock_guard<std::mutex> lock(start_mutex);
    if (api_->Init(folder.c_str(), names.c_str(), tesseract::OEM_DEFAULT) != 0) {
        throw OcrError("文字识别引擎无法启动: " + names);
    }
    api_->SetVariable("debug_file", null_device);
    api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(ocr_page_segmentation));
}

OcrReader::~OcrReader() {
    api_->End();
}

bool OcrReader::read(const cv::Mat& page, int dpi, const StopCheck& stop) {
    const PixPtr pix = pix_from_mat(page);
    api_->SetImage(pix.get());
    api_->SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = stop_requested;
    monitor.cancel_this = const_cast<StopCheck*>(&stop);
    const int status = api_->Recognize(&monitor);
    if (stop && stop()) {
        return false;
    }
    if (status != 0) {
        throw OcrError("文字识别失败");
    }
    return true;
}

std::string OcrReader::text() {
    const std::unique_ptr<char[]> utf8(api_->GetUTF8Text());
    return utf8 ? std::string(utf8.get()) : std::string();
}

void OcrReader::set_page_image(const cv::Mat& page, bool one_bit) {
    PixPtr pix = one_bit ? one_bit_pix_from_mat(page) : pix_from_mat(page);
    api_->SetInputImage(pix.release());  // Tesseract takes it over
}

tesseract::TessBaseAPI& OcrReader::api() {
    return *api_;
}

}  // namespace run

#pragma once
// One Tesseract instance: reads the text of result images, and hands its last reading to a
// PDF renderer. An instance serves one thread at a time; a parallel run gives each worker
// its own.

#include <opencv2/core.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tesseract {
class TessBaseAPI;
}

namespace run {

// The page segmentation Tesseract is run with: fully automatic, as the `tesseract` command
// does by default (--psm 3).
inline constexpr int ocr_page_segmentation = 3;

// The resolution assumed for a source that carries none.
inline constexpr int default_page_dpi = 300;

class OcrError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Asked while a page is read; true ends the reading early.
using StopCheck = std::function<bool()>;

class OcrReader {
  public:
    // Loads the data of `languages` ("chi_sim+eng") from `tessdata`. Throws OcrError
    // "文字识别引擎无法启动: {languages}" when Tesseract refuses it.
    explicit OcrReader(std::string_view languages, const std::filesystem::path& tessdata);
    ~OcrReader();
    OcrReader(const OcrReader&) = delete;
    OcrReader& operator=(const OcrReader&) = delete;

    // Reads an 8-bit grey, B,G,R or B,G,R,A page (alpha is ignored) of `dpi` dots per inch.
    // False when `stop` ended the reading: the page is cut short and its text must not be
    // used. Throws OcrError when Tesseract fails otherwise.
    bool read(const cv::Mat& page, int dpi, const StopCheck& stop = {});

    // The text of the page last read, UTF-8, a line break after each text line ("" for a
    // page without text).
    std::string text();

    // The image a PDF page shows for the page last read: the page itself, or with
    // `one_bit` set, the page cut at mid grey into 1 bit per pixel.
    void set_page_image(const cv::Mat& page, bool one_bit);

    // For the PDF renderer, which takes its page from the instance that read it.
    tesseract::TessBaseAPI& api();

  private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace run

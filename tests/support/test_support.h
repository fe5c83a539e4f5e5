#pragma once
// Helpers shared by the test programs: scratch folders and small generated images.

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>

namespace test_support {

// A fresh empty folder under the system's temporary folder, removed on destruction.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& utf8_name) const;

  private:
    std::filesystem::path path_;
};

// A page of dark "text" strokes on a light, slightly noisy background, `channels` 1 or 3.
cv::Mat make_text_page(int width, int height, int channels, unsigned seed = 1);

// Random 8-bit noise of the given type.
cv::Mat make_noise(int width, int height, int type, unsigned seed = 1);

// Writes an image file through cv::imencode with the extension given (".png", ...).
void write_image(const std::filesystem::path& path, const cv::Mat& image);

// Number of pixels (times channels) where the two images differ; -1 if size/type differ.
long long count_differences(const cv::Mat& a, const cv::Mat& b);

}  // namespace test_support

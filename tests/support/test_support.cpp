/*
 * Gives tests a scratch directory that lives as long as its object, seeded synthetic images, and
 * ways to write and compare them. The image makers draw all their randomness from the seed
 * argument, so a test can rebuild the same input.
 */
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace test_support {

// The process-wide counter keeps names distinct within one process even if random_device repeats a
// number.
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("text-clarity-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The error_code overloads report failure without throwing, which a destructor must not do.
    // Owner permissions are added back first, since a directory without them could not be emptied.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::operator/(const std::string& utf8_name) const {
    // The char8_t string marks the bytes as UTF-8; a plain narrow string would be read in the
    // native encoding, which on Windows need not be UTF-8.
    return path_ / std::filesystem::path(std::u8string(utf8_name.begin(), utf8_name.end()));
}

cv::Mat make_text_page(int width, int height, int channels, unsigned seed) {
    cv::Mat page(height, width, CV_8UC3, cv::Scalar(225, 232, 238));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(-12, 12);
    // A height of 480 gives 20, so rows of crossed strokes start at y = 20 and repeat every 30
    // pixels.
    const int line_height = std::max(8, height / 24);
    for (int y = line_height; y + line_height / 2 < height; y += line_height * 3 / 2) {
        for (int x = line_height / 2; x < width - line_height; x += line_height * 2 / 3 + 3) {
            const cv::Scalar ink(40 + jitter(rng), 35 + jitter(rng), 60 + jitter(rng));
            cv::line(page, {x, y}, {x + line_height / 3, y + line_height / 2}, ink,
                     1 + line_height / 12);
            cv::line(page, {x, y + line_height / 2}, {x + line_height / 3, y}, ink, 1);
        }
    }
    cv::Mat noisy;
    // Signed 16-bit values let the noise go below 0 or above 255 until the conversion back
    // saturates it.
    page.convertTo(noisy, CV_16SC3);
    cv::Mat noise(page.size(), CV_16SC3);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 6);
    noisy += noise;
    noisy.convertTo(page, CV_8UC3);
    if (channels == 1) {
        cv::Mat grey;
        cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
    return page;
}

cv::Mat make_noise(int width, int height, int type, unsigned seed) {
    cv::Mat m(height, width, type);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so 8-bit pixels cover 0 to 255.
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

void write_image(const std::filesystem::path& path, const cv::Mat& image) {
    std::vector<uchar> bytes;
    // The extension picks the format. Encoding in memory lets the stream open the filesystem path
    // directly, without a narrow string.
    if (!cv::imencode(path.extension().string(), image, bytes)) {
        throw std::runtime_error("cannot encode test image " + path.string());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

long long count_differences(const cv::Mat& a, const cv::Mat& b) {
    // Returns -1 for a size or type mismatch, so it can't be mistaken for 0 differences.
    if (a.size() != b.size() || a.type() != b.type()) {
        return -1;
    }
    cv::Mat diff;
    // countNonZero takes one channel, so the channels are unfolded and counted singly: a pixel
    // differing in blue and green counts as 2.
    cv::compare(a.reshape(1), b.reshape(1), diff, cv::CMP_NE);
    return cv::countNonZero(diff);
}

}  // namespace test_support

#include "engine/image_codec.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace engine {

namespace {

// Samples of any depth to 8 bits: 16-bit as round(v / 257), float clamped to 0..1 and
// scaled to 0..255, other integer depths saturated.
cv::Mat to_8bit(const cv::Mat& image) {
    if (image.depth() == CV_8U) {
        return image;
    }
    cv::Mat out;
    switch (image.depth()) {
        case CV_16U:
            image.convertTo(out, CV_8U, 1.0 / 257.0);  // convertTo rounds to nearest
            break;
        case CV_32F:
        case CV_64F: {
            cv::Mat clamped;
            cv::max(image, 0.0, clamped);
            cv::min(clamped, 1.0, clamped);
            clamped.convertTo(out, CV_8U, 255.0);
            break;
        }
        default:
            image.convertTo(out, CV_8U);
            break;
    }
    return out;
}

}  // namespace

cv::Mat normalize_layout(const cv::Mat& decoded) {
    cv::Mat image = to_8bit(decoded);
    switch (image.channels()) {
        case 1:
        case 3:
        case 4:
            return image;
        case 2: {  // grey + alpha keeps the grey
            cv::Mat grey;
            cv::extractChannel(image, grey, 0);
            return grey;
        }
        default: {  // more channels than B,G,R,A: the first four are taken
            cv::Mat bgra;
            cv::mixChannels(std::vector<cv::Mat>{image},
                            std::vector<cv::Mat>{bgra = cv::Mat(image.size(), CV_8UC4)},
                            std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3});
            return bgra;
        }
    }
}

cv::Mat decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        throw EngineError("无法识别的图片内容: 文件为空");
    }
    // Wrapping the bytes does not copy them; imdecode only reads.
    const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U,
                         const_cast<std::uint8_t*>(bytes.data()));
    cv::Mat decoded = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
    if (decoded.empty()) {
        throw EngineError("无法识别的图片内容: 不是可解码的图片，或文件已损坏");
    }
    return normalize_layout(decoded);
}

bool can_encode(const std::string& extension) {
    static const std::array<std::string_view, 6> known = {".jpg", ".jpeg", ".png",
                                                          ".bmp", ".tiff", ".webp"};
    if (std::find(known.begin(), known.end(), extension) != known.end()) {
        return true;
    }
    // Other formats the encoder knows by name (".tif", ".pgm", ...) work as well.
    return extension.size() > 1 && cv::haveImageWriter("x" + extension);
}

std::vector<std::uint8_t> encode_image(const cv::Mat& image, const std::string& extension) {
    if (!can_encode(extension)) {
        throw EngineError("不支持的输出格式: \"" + extension + "\"");
    }
    std::vector<std::uint8_t> bytes;
    if (!cv::imencode(extension, image, bytes)) {
        throw EngineError("图片编码失败: " + extension);
    }
    return bytes;
}

}  // namespace engine

#include "ui/mat_qimage.h"

#include <QSysInfo>

namespace ui {

namespace {

// Held by the QImage for as long as it exists: the Mat's reference to its buffer.
void release_mat(void* held) {
    delete static_cast<cv::Mat*>(held);
}

QImage::Format format_of(const cv::Mat& image) {
    switch (image.type()) {
        case CV_8UC1:
            return QImage::Format_Grayscale8;
        case CV_8UC3:
            return QImage::Format_BGR888;
        case CV_8UC4:
            return QImage::Format_ARGB32;
        default:
            return QImage::Format_Invalid;
    }
}

}  // namespace

QImage qimage_view(const cv::Mat& image) {
    const QImage::Format format = format_of(image);
    if (format == QImage::Format_Invalid || image.empty()) {
        return {};
    }
    auto* held = new cv::Mat(image);
    QImage view(held->data, held->cols, held->rows, static_cast<qsizetype>(held->step[0]), format,
                release_mat, held);
    if (format == QImage::Format_ARGB32 && QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        // ARGB32 words lie as A,R,G,B here: read the bytes as R,G,B,A and swap into a copy.
        return view.reinterpretAsFormat(QImage::Format_RGBA8888) ? view.rgbSwapped() : QImage();
    }
    return view;
}

}  // namespace ui

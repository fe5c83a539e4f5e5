#pragma once
// The one place where the engine's cv::Mat meets Qt's QImage.
//
// The engine's images are 8-bit grey, B,G,R or B,G,R,A with rows `step` bytes apart; QImage
// has a format for each of these byte layouts (Grayscale8, BGR888, and ARGB32, whose
// 32-bit words lie in memory as B,G,R,A on little-endian machines). So no pixel is copied:
// the QImage is a view of the Mat's buffer and keeps that buffer alive by holding its own
// reference to the Mat, released when the last copy of the QImage goes. A QImage made
// here is read-only in spirit: writing to it writes into the Mat.

#include <opencv2/core.hpp>

#include <QImage>

namespace ui {

// A view of `image` (CV_8UC1, CV_8UC3 or CV_8UC4; any other type gives a null QImage).
// Big-endian machines get a swapped copy for four channels.
QImage qimage_view(const cv::Mat& image);

}  // namespace ui

// The cv::Mat -> QImage adapter: every layout the engine produces reads back with the same
// pixels, without a copy, and the picture outlives the Mat it came from.

#include "ui/mat_qimage.h"

#include <QImage>

#include <gtest/gtest.h>

namespace ui_test {
namespace {

TEST(MatQImageTest, EachLayoutIsAViewWithTheSamePixelsThatOutlivesItsMat) {
    for (const int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        QImage view;
        const std::uint8_t* data = nullptr;
        {
            // A region of a larger image: rows lie further apart than its width.
            cv::Mat whole(7, 9, CV_8UC(channels));
            cv::randu(whole, 0, 256);
            const cv::Mat part = whole(cv::Rect(1, 2, 5, 4));
            view = ui::qimage_view(part);
            data = part.data;
            ASSERT_EQ(view.size(), QSize(5, 4));
            EXPECT_EQ(view.constBits(), data) << "no copy";
            EXPECT_EQ(view.bytesPerLine(), static_cast<qsizetype>(whole.step[0]));
            for (int y = 0; y < part.rows; ++y) {
                for (int x = 0; x < part.cols; ++x) {
                    const QColor colour = view.pixelColor(x, y);
                    const std::uint8_t* pixel = part.ptr<std::uint8_t>(y) + x * channels;
                    const int blue = pixel[0];
                    const int green = channels == 1 ? pixel[0] : pixel[1];
                    const int red = channels == 1 ? pixel[0] : pixel[2];
                    EXPECT_EQ(colour.blue(), blue);
                    EXPECT_EQ(colour.green(), green);
                    EXPECT_EQ(colour.red(), red);
                    EXPECT_EQ(colour.alpha(), channels == 4 ? pixel[3] : 255);
                }
            }
        }
        // The Mats are gone; the view still holds their buffer.
        EXPECT_EQ(view.constBits(), data);
        const QImage copy = view.copy();
        EXPECT_EQ(copy, view);
    }
    EXPECT_TRUE(ui::qimage_view(cv::Mat(2, 2, CV_16UC1)).isNull());
    EXPECT_TRUE(ui::qimage_view(cv::Mat()).isNull());
}

}  // namespace
}  // namespace ui_test

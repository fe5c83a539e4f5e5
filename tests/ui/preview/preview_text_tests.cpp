// The preview's "识别文字": the text of the exact "效果" pixels in a read-only panel, read
// off the UI thread, a superseded reading ended through the cancel callback and never shown.

#include "engine/enhance.h"
#include "run/ocr_languages.h"
#include "run/ocr_output.h"
#include "run/ocr_reader.h"
#include "support/test_support.h"
#include "ui/preview_text.h"
#include "ui/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ui_test {
namespace {

namespace fs = std::filesystem;

constexpr int wait_ms = 120000;  // a bound for waits that end much sooner

// Contrast tells the two requests apart: 1.0 blocks inside the reading function, 2.0 returns at
// once. The flags are atomic because the reading runs on another thread; the vector has no lock,
// so the test relies on results being delivered on its own thread.
TEST(PreviewTextReaderTest, SupersededReadingIsStoppedAndOnlyTheNewestIsShown) {
    std::atomic<bool> first_started{false};
    std::atomic<bool> first_stopped{false};
    std::vector<ui::PreviewText> delivered;
    // Both callbacks capture locals by reference, so the flags and the vector are declared before
    // the reader and are destroyed after it.
    ui::PreviewTextReader reader(
        [&](const ui::PreviewRequest& request, const run::StopCheck& stop) -> std::string {
            if (request.settings.contrast != 1.0) {
                return "new";
            }
            // Held as a long reading is, until the newer request ends it.
            first_started = true;
            // The deadline keeps a cancel that never comes from holding the thread for good: the
            // test then fails instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!stop() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The loop also ends at the deadline, so the callback is asked once more; only a true
            // answer here means the reading was cancelled.
            first_stopped = stop();
            return "old";
        },
        [&](const ui::PreviewText& text) { delivered.push_back(text); });
    ui::PreviewRequest request;
    request.settings.contrast = 1.0;
    reader.request(request);
    // The first reading must be inside the function before the second request goes out, or it
    // might be replaced before it starts and there would be nothing to stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first_started.load(); }, wait_ms));
    request.settings.contrast = 2.0;
    const std::uint64_t newest = reader.request(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.busy(); }, wait_ms));
    // One more round of events gives a wrongly queued "old" result the chance to arrive, so that
    // the size check below would catch it.
    QApplication::processEvents();
    EXPECT_TRUE(first_stopped);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].serial, newest);
    EXPECT_EQ(delivered[0].text, "new");
}

// A line of Latin text, big enough to read, on white.
cv::Mat text_line_page() {
    QImage image(640, 120, QImage::Format_Grayscale8);
    image.fill(255);
    {
        // The inner block ends the painter before the pixels are read from the image.
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(20, 20, 600, 80), Qt::AlignLeft, QStringLiteral("Clear text 2026"));
    }
    cv::Mat grey(image.height(), image.width(), CV_8UC1);
    // Rows are copied one by one because QImage pads each scan line to a multiple of four bytes
    // and the new Mat does not. A width of 640 needs no padding, but at 642 the image's rows would
    // be 644 bytes apart.
    for (int y = 0; y < image.height(); ++y) {
        std::copy_n(image.constScanLine(y), image.width(), grey.ptr<std::uint8_t>(y));
    }
    return grey;
}

class PreviewTextTest : public WindowTest {
  protected:
    test_support::ScratchDir scratch;
};

TEST_F(PreviewTextTest, ButtonShowsTheTextOfTheRunsPixelsInAReadOnlyPanel) {
    const fs::path source = scratch / "line.png";
    test_support::write_image(source, text_line_page());
    desktop.file_answer = qs(source);
    sources().mode_button(QStringLiteral("single"))->click();
    button(QStringLiteral("选择内容"))->click();
    settings().method_button(QStringLiteral("document"))->click();
    button(QStringLiteral("预览效果"))->click();
    ui::PreviewWindow& preview = *gui->preview_window();
    EXPECT_FALSE(preview.text_panel()->isVisible());

    preview.read_text_button()->click();
    EXPECT_TRUE(preview.text_panel()->isVisible());
    EXPECT_TRUE(preview.text_panel()->isReadOnly());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.reading_text(); }, wait_ms));

    // The expected text comes by a second route: the same source is enhanced to a file with the
    // window's current settings, decoded and read with the default languages and resolution. Had
    // the preview read other pixels or used other settings, the two texts could differ.
    const fs::path written = scratch / "run.png";
    ASSERT_TRUE(engine::enhance_image_file(source, written, gui->current_settings()).ok);
    run::OcrReader reader(run::default_ocr_languages, run::tessdata_folder());
    ASSERT_TRUE(reader.read(decode_file(written), run::default_page_dpi));
    const std::string expected = reader.text();
    // Two empty texts would also be equal, so the expected one must first prove that something was
    // read.
    EXPECT_NE(expected.find("2026"), std::string::npos) << expected;
    EXPECT_EQ(preview.text_panel()->toPlainText().toStdString(), expected);
}

}  // namespace
}  // namespace ui_test

/*
 * Draws known text as a grey page and measures how far a reading of it strays from the truth; a
 * small helper runs a shell command and collects what it prints. A caller renders a page, has it
 * read by its own means and passes truth and reading to the error rate. The functions share no
 * state, so they can be called in any order. Drawing text with Qt needs a QGuiApplication to exist
 * in the calling process.
 */
#include "text_page.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace ocr_test {

cv::Mat render_text_page(const std::string& utf8_text, int width, int height, int pixel_size) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    {
        // The painter lives in this inner block alone, so drawing has ended before the rows are
        // copied out below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(pixel_size);
        painter.setFont(font);
        painter.setPen(Qt::black);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const int margin = pixel_size;
        painter.drawText(QRectF(margin, margin, width - 2 * margin, height - 2 * margin),
                         QString::fromStdString(utf8_text), option);
    }
    cv::Mat grey(height, width, CV_8UC1);
    // Rows are copied one at a time because QImage pads each to a multiple of 4 bytes: at width 10
    // a row takes 12 bytes there and 10 in the matrix.
    for (int y = 0; y < height; ++y) {
        std::copy_n(image.constScanLine(y), width, grey.ptr<std::uint8_t>(y));
    }
    return grey;
}

namespace {

std::u32string without_space(const std::string& utf8) {
    std::u32string out;
    // Works on code points, so a rare character that takes two UTF-16 units counts as one
    // character in the error rate.
    for (const char32_t c : QString::fromStdString(utf8).toStdU32String()) {
        if (!QChar::isSpace(c)) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Levenshtein distance kept in a single row. Truth "abc" read as "abd" gives 1 of 3, or 33.3.
// Extra text can push the rate past 100: "a" read as "abc" gives 200.
double character_error_rate(const std::string& truth_utf8, const std::string& read_utf8) {
    const std::u32string truth = without_space(truth_utf8);
    const std::u32string read = without_space(read_utf8);
    std::vector<std::size_t> row(read.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) {
        // Against an empty truth, the first j characters read cost j insertions.
        row[j] = j;
    }
    for (std::size_t i = 1; i <= truth.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= read.size(); ++j) {
            // Saved before it is overwritten: it is the diagonal neighbour for the next column.
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (truth[i - 1] == read[j - 1] ? 0U : 1U)});
            diagonal = above;
        }
    }
    // An empty truth gives 0 whatever was read, which avoids a division by zero.
    return truth.empty()
               ? 0.0
               : 100.0 * static_cast<double>(row.back()) / static_cast<double>(truth.size());
}

// A pipe that cannot be opened gives -1 in `status` and an empty text.
std::string run_command(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    // The output is drained to its end before `pclose`, so a command that prints more than the
    // pipe holds can finish. Appending by count keeps zero bytes in the output.
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), got);
    }
    status = pclose(pipe);
    return output;
}

}  // namespace ocr_test

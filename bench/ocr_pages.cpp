// Writes N pages of known Chinese and Latin text (PNG, grey) for bench/ocr_batch.sh:
//   ocr_pages DIR N [WIDTH HEIGHT]
// Drawn with Qt in the CJK font, as the legibility benchmark draws its pages.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTextOption>

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ocr_pages DIR N [WIDTH HEIGHT]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int count = std::stoi(argv[2]);
    const int width = argc > 4 ? std::stoi(argv[3]) : 1240;
    const int height = argc > 4 ? std::stoi(argv[4]) : 880;
    const QString text = QStringLiteral(
        "会议纪要：本周三下午两点在三楼会议室讨论下一季度的工作计划。请各部门负责人提前准备材料，"
        "包括预算、人员安排和项目进度。\nThe quarterly report is due on Friday, 14 March. Please "
        "send your figures to the finance office before noon and keep a copy for your records.");
    for (int i = 0; i < count; ++i) {
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(255);
        {
            QPainter painter(&image);
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            font.setPixelSize(32);
            painter.setFont(font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            painter.drawText(QRectF(60, 60, width - 120, height - 120),
                             QStringLiteral("第 %1 页\n").arg(i + 1) + text, option);
        }
        image.save(QStringLiteral("%1/page_%2.png").arg(dir).arg(i + 1, 3, 10, QLatin1Char('0')));
    }
    return 0;
}

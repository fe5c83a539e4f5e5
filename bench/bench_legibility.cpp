// Legibility: how well OCR reads a page before and after each route.
//
// Renders pages of known Chinese and Latin text, degrades them as cameras and scanners
// do (lamp fall-off, a hard shadow, faded print on grey paper, defocus with noise and
// JPEG, a small JPEG screenshot, yellowed paper with vignetting, and a clean scan as the
// control), runs every method in both styles, reads each image with Tesseract
// (chi_sim+eng, --psm 6) and prints the character error rate against the true text, with
// the brightness and noise of the paper (the pixels away from any ink). A page that
// Tesseract cannot read within three minutes is marked "unread" and counts as 100 %.
//
//   bench_legibility [--keep DIR] [--methods opencv,pil,document] [--pages N,...]
//
// Run it through bench/legibility.sh, which installs Tesseract and the fonts first.

#include "engine/route.h"
#include "engine/settings.h"
#include "run/presets.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTextOption>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const chinese_text =
    "会议纪要：本周三下午两点在三楼会议室讨论下一季度的工作计划。"
    "请各部门负责人提前准备材料，包括预算、人员安排和项目进度。"
    "如有问题，请在周二之前联系行政办公室，电话为八五六二七三。"
    "扫描件和照片中的文字应当清晰可读，标点符号也不能丢失。";
const char* const latin_text =
    "The quarterly report is due on Friday, 14 March. Please send your figures "
    "to the finance office before noon and keep a copy for your own records.";

struct Rendered {
    cv::Mat grey;      // black text on white, 8-bit
    cv::Mat ink_mask;  // 255 where there is ink (or its anti-aliased edge)
};

// Text on white at the given pixel size, wrapped to the page's width.
Rendered render_page(int width, int height, int pixel_size) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(pixel_size);
        painter.setFont(font);
        painter.setPen(Qt::black);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        const int margin = pixel_size * 2;
        const QString text =
            QString::fromUtf8(chinese_text) + QStringLiteral("\n") + QString::fromUtf8(latin_text);
        painter.drawText(QRectF(margin, margin, width - 2 * margin, height - 2 * margin), text,
                         option);
    }
    cv::Mat grey(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        std::copy_n(image.constScanLine(y), width, grey.ptr<std::uint8_t>(y));
    }
    Rendered r{grey, cv::Mat()};
    r.ink_mask = grey < 250;
    return r;
}

std::string true_text() {
    return std::string(chinese_text) + latin_text;
}

// Tone of the page: paper and ink levels, then light, blur, noise, JPEG.
struct Degradation {
    const char* name;
    int width, height, font_px;
    std::function<cv::Mat(const cv::Mat& text)> apply;  // text: float 0 (ink) .. 1 (paper)
};

cv::Mat noise_like(const cv::Mat& m, double sigma, int seed) {
    cv::Mat n(m.size(), m.type());
    cv::RNG(static_cast<std::uint64_t>(seed)).fill(n, cv::RNG::NORMAL, 0, sigma);
    return n;
}

cv::Mat to_8u(const cv::Mat& f) {
    cv::Mat out;
    f.convertTo(out, CV_8U);
    return out;
}

cv::Mat jpeg_round_trip(const cv::Mat& image, int quality) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

// paper * (ink + (1 - ink) * t): t = 1 paper, t = 0 full ink.
cv::Mat tones(const cv::Mat& t, double paper, double ink) {
    return paper * (ink / paper + (1.0 - ink / paper) * t);
}

cv::Mat light_ramp(cv::Size size, double from, double to) {
    cv::Mat light(size, CV_32F);
    for (int x = 0; x < size.width; ++x) {
        light.col(x).setTo(from + (to - from) * x / std::max(1, size.width - 1));
    }
    return light;
}

cv::Mat vignette(cv::Size size, double corner) {
    cv::Mat v(size, CV_32F);
    const double cx = size.width / 2.0, cy = size.height / 2.0;
    const double rmax = std::sqrt(cx * cx + cy * cy);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const double r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / rmax;
            v.at<float>(y, x) = static_cast<float>(1.0 - (1.0 - corner) * r * r);
        }
    }
    return v;
}

std::vector<Degradation> degradations() {
    return {
        {"clean scan", 1600, 1000, 30,
         [](const cv::Mat& t) {
             cv::Mat page = tones(t, 244, 25);
             return to_8u(page + noise_like(page, 2, 1));
         }},
        {"lamp fall-off", 1600, 1000, 30,
         [](const cv::Mat& t) {
             cv::Mat page = tones(t, 235, 30).mul(light_ramp(t.size(), 1.0, 0.3));
             return to_8u(page + noise_like(page, 4, 2));
         }},
        {"hard shadow", 1600, 1000, 30,
         [](const cv::Mat& t) {
             cv::Mat shadow(t.size(), CV_32F, cv::Scalar(1.0));
             const std::vector<cv::Point> hand = {{0, 160}, {900, 70}, {1250, 1000}, {0, 1000}};
             cv::fillPoly(shadow, std::vector<std::vector<cv::Point>>{hand}, cv::Scalar(0.42));
             cv::GaussianBlur(shadow, shadow, cv::Size(0, 0), 4);
             cv::Mat page = tones(t, 230, 30).mul(shadow);
             return to_8u(page + noise_like(page, 4, 3));
         }},
        {"faded print, grey paper", 1600, 1000, 30,
         [](const cv::Mat& t) {
             cv::Mat page = tones(t, 178, 128);
             return to_8u(page + noise_like(page, 3, 4));
         }},
        {"defocus, noise, JPEG", 1600, 1000, 30,
         [](const cv::Mat& t) {
             cv::Mat page = tones(t, 220, 40);
             cv::GaussianBlur(page, page, cv::Size(0, 0), 1.6);
             return jpeg_round_trip(to_8u(page + noise_like(page, 7, 5)), 60);
         }},
        {"small JPEG screenshot", 900, 420, 15,
         [](const cv::Mat& t) {
             cv::Mat page = tones(t, 255, 20);
             cv::Mat bgr;
             cv::cvtColor(to_8u(page), bgr, cv::COLOR_GRAY2BGR);
             return jpeg_round_trip(bgr, 70);
         }},
        {"yellowed paper, vignette", 1600, 1000, 30,
         [](const cv::Mat& t) {
             const cv::Mat v = vignette(t.size(), 0.5);
             std::vector<cv::Mat> channels;
             const double paper[3] = {150, 205, 228};  // B, G, R
             const double ink[3] = {35, 40, 50};
             for (int c = 0; c < 3; ++c) {
                 cv::Mat ch = tones(t, paper[c], ink[c]).mul(v);
                 channels.push_back(ch + noise_like(ch, 4, 6 + c));
             }
             cv::Mat bgr;
             cv::merge(channels, bgr);
             return to_8u(bgr);
         }},
    };
}

// Characters of the text as code points, NFKC, without white space.
std::u32string normalised(const QString& text) {
    std::u32string out;
    for (const char32_t c : text.normalized(QString::NormalizationForm_KC).toUcs4()) {
        if (!QChar::isSpace(c)) {
            out.push_back(c);
        }
    }
    return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

double character_error_rate(const QString& recognised) {
    const std::u32string truth = normalised(QString::fromUtf8(true_text()));
    return static_cast<double>(edit_distance(normalised(recognised), truth)) /
           static_cast<double>(truth.size());
}

// Tesseract can take many minutes over a page of speckle; such a page counts as unread.
constexpr int ocr_time_limit_ms = 180000;

// The recognised text, or nothing when Tesseract failed or ran out of time.
std::optional<QString> run_ocr(const QString& image_path) {
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"),
                    {image_path, QStringLiteral("stdout"), QStringLiteral("-l"),
                     QStringLiteral("chi_sim+eng"), QStringLiteral("--psm"), QStringLiteral("6")});
    if (!tesseract.waitForFinished(ocr_time_limit_ms)) {
        tesseract.kill();
        tesseract.waitForFinished();
        return std::nullopt;
    }
    if (tesseract.exitCode() != 0) {
        std::fprintf(stderr, "tesseract failed on %s\n", qPrintable(image_path));
        return std::nullopt;
    }
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

struct PaperStats {
    double mean, stddev;
};

PaperStats paper_stats(const cv::Mat& image, const cv::Mat& ink_mask) {
    cv::Mat grey = image;
    if (image.channels() == 3) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    }
    cv::Mat near_ink;
    cv::dilate(ink_mask, near_ink, cv::Mat::ones(9, 9, CV_8U));
    cv::Scalar mean, stddev;
    cv::meanStdDev(grey, mean, stddev, near_ink == 0);
    return {mean[0], stddev[0]};
}

struct Variant {
    std::string name;
    bool source;
    engine::RunSettings settings;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string keep;
    std::vector<std::string> methods = {"opencv", "pil", "document"};
    std::vector<int> pages;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--keep") {
            keep = argv[i + 1];
        } else if (option == "--methods") {
            methods = split(argv[i + 1]);
        } else if (option == "--pages") {
            for (const std::string& p : split(argv[i + 1])) {
                pages.push_back(std::stoi(p));
            }
        }
    }
    const run::ScenePreset& preset = *run::find_preset("默认");
    std::vector<Variant> variants = {{"source", true, {}}};
    for (const std::string& m : methods) {
        for (const engine::ColorMode mode : {engine::ColorMode::bw, engine::ColorMode::color}) {
            const auto method = engine::parse_method(m);
            if (!method) {
                std::fprintf(stderr, "unknown method %s\n", m.c_str());
                return 2;
            }
            variants.push_back({m + " " + std::string(engine::color_mode_name(mode)),
                                false,
                                {*method, mode, preset.contrast, preset.sharpness}});
        }
    }

    QTemporaryDir scratch;
    const QString folder = keep.empty() ? scratch.path() : QString::fromStdString(keep);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    std::printf(
        "Character error rate (%%), paper mean / std; Tesseract chi_sim+eng --psm 6, "
        "preset 默认\n\n| page |");
    for (const Variant& v : variants) {
        std::printf(" %s |", v.name.c_str());
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < variants.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    std::vector<double> sums(variants.size(), 0.0);
    int counted = 0;
    const std::vector<Degradation> all = degradations();
    for (std::size_t p = 0; p < all.size(); ++p) {
        if (!pages.empty() &&
            std::find(pages.begin(), pages.end(), static_cast<int>(p)) == pages.end()) {
            continue;
        }
        const Degradation& d = all[p];
        const Rendered text = render_page(d.width, d.height, d.font_px);
        cv::Mat t;
        text.grey.convertTo(t, CV_32F, 1.0 / 255.0);
        const cv::Mat source = d.apply(t);
        std::printf("| %s |", d.name);
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const Variant& v = variants[i];
            const cv::Mat image = v.source ? source : engine::run_route(source, v.settings);
            QString stem =
                QString::number(p) + QStringLiteral("-") + QString::fromStdString(v.name);
            stem.replace(QLatin1Char(' '), QLatin1Char('_'));
            const QString path = folder + QStringLiteral("/") + stem + QStringLiteral(".png");
            if (!cv::imwrite(path.toStdString(), image)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            const std::optional<QString> recognised = run_ocr(path);
            // Unread counts as every character wrong.
            const double cer = recognised ? character_error_rate(*recognised) : 1.0;
            const PaperStats paper = paper_stats(image, text.ink_mask);
            sums[i] += cer;
            std::printf(" %s%.1f (%.0f/%.1f) |", recognised ? "" : "unread ", 100.0 * cer,
                        paper.mean, paper.stddev);
            std::fflush(stdout);
        }
        std::printf("\n");
        ++counted;
    }
    std::printf("| mean |");
    for (const double s : sums) {
        std::printf(" %.1f |", 100.0 * s / std::max(1, counted));
    }
    std::printf("\n");
    return 0;
}

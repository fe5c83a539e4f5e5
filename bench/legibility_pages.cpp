/*
 * Builds synthetic text pages together with the truth about them, so that what is read from a
 * picture can be checked against what was printed. Text is drawn with Qt into a float map of ink
 * and paper, and that map is then either degraded in place, turned like a crooked scan, or
 * photographed lying on a desk. One generator, seeded from the plan, passes through the font
 * choice, the text, the camera and the desk in that order, so an added or moved draw changes
 * everything drawn after it. Noise has generators of its own. Qt needs its GUI application object
 * to exist before fonts are used here.
 */
#include "legibility_pages.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTextOption>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace bench {

namespace {

// ---------------------------------------------------------------- text

const char* const chinese_sentences[] = {
    "会议纪要：本周三下午两点在三楼会议室讨论下一季度的工作计划。",
    "请各部门负责人提前准备材料，包括预算、人员安排和项目进度。",
    "如有问题，请在周二之前联系行政办公室。",
    "扫描件和照片中的文字应当清晰可读，标点符号也不能丢失。",
    "本合同自双方签字之日起生效，有效期为三年。",
    "图书馆将于下月起延长开放时间，周末照常开放。",
    "请妥善保管收据，退换货物时须出示原始凭证。",
    "实验结果表明，温度对反应速度有明显的影响。",
    "今年春天雨水较多，农民们正在抓紧时间播种。",
    "公司食堂的菜单每周更新一次，欢迎大家提出意见。",
    "申请人应当如实填写个人信息，并附上身份证复印件。",
    "这座城市的地铁网络已经覆盖了主要的居住区和商业区。",
    "老师提醒同学们注意安全，放学后按时回家。",
    "产品说明书中列出了使用方法和注意事项。",
    "会议结束后，请将讨论记录整理成文并发送给全体成员。",
    "由于天气原因，原定于周六举行的活动推迟到下周。",
};
const char* const latin_sentences[] = {
    "The quarterly report is due on Friday, 14 March.",
    "Please send your figures to the finance office before noon.",
    "Keep a copy of every receipt for your own records.",
    "The meeting room on the third floor is booked until five.",
    "Delivery takes three to five working days after payment.",
    "Our new opening hours start on the first of next month.",
    "All visitors must sign in at the front desk.",
    "Return the signed form by post or bring it in person.",
};
const char* const digit_lines[] = {
    "电话：0571-8856 2734",
    "合计：12,480.50 元",
    "日期：2024年3月14日",
    "编号 NO. 20931-77",
    "Invoice 4471-0093, total 3,265.00",
    "Room 308, ext. 6152",
    "邮编 310012",
    "订单 7725 3318 0046",
};

// N is deduced from the array, so a list can grow without a count to update, though that changes
// the pages existing seeds give. The upper bound of uniform is exclusive, so the index stays
// within 0 to N - 1.
template <class T, std::size_t N>
const char* pick(const T (&list)[N], cv::RNG& rng) {
    return list[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(N)))];
}

// Paragraphs of Chinese sentences, Latin sentences and lines of figures, in seeded order.
std::vector<QString> candidate_paragraphs(cv::RNG& rng) {
    std::vector<QString> out;
    // Twelve rounds of three make 36 paragraphs, all drawn before any is measured. The generator's
    // state afterwards therefore does not depend on the font's metrics or the size of the box.
    for (int i = 0; i < 12; ++i) {
        QString paragraph;
        // The upper bound is exclusive, so this gives two or three sentences; the same one may
        // come up twice.
        const int sentences = rng.uniform(2, 4);
        for (int s = 0; s < sentences; ++s) {
            paragraph += QString::fromUtf8(pick(chinese_sentences, rng));
        }
        out.push_back(paragraph);
        out.push_back(QString::fromUtf8(pick(latin_sentences, rng)));
        out.push_back(QString::fromUtf8(pick(digit_lines, rng)));
    }
    return out;
}

// Shared by the measuring in fitting_text and the drawing in draw_text; if the two wrapped
// differently, text that was found to fit could run out of its box.
constexpr int wrap_flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
constexpr int max_characters = 240;  // OCR time grows with the text; this is plenty

// As many paragraphs as fit the box (and the character budget), joined by line breaks.
QString fitting_text(const QFont& font, const QRect& box, cv::RNG& rng) {
    const QFontMetrics metrics(font);
    QString text;
    // Stops at the first paragraph that does not fit instead of trying shorter ones after it, so
    // the text is an unbroken run from the start of the list. If even the first is too tall, the
    // result is empty.
    for (const QString& paragraph : candidate_paragraphs(rng)) {
        const QString longer = text.isEmpty() ? paragraph : text + QStringLiteral("\n") + paragraph;
        // The rectangle offered is over a million pixels high, so only the width constrains the
        // layout and the returned height is what the text really needs.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20), wrap_flags, longer);
        // size() counts UTF-16 units, including the line breaks added between paragraphs.
        if (needed.height() > box.height() || longer.size() > max_characters) {
            break;
        }
        text = longer;
    }
    return text;
}

struct Face {
    bool serif = false;
    // Also the index into the names below, so it must stay within 0 to 2.
    int weight = 1;  // 0 thin, 1 regular, 2 bold
    std::string name() const {
        static const char* const weights[] = {"thin", "regular", "bold"};
        return std::string(serif ? "serif " : "sans ") + weights[weight];
    }
};

// Text drawn black on white, as 0 (ink) .. 1 (paper) floats. Thin ink is drawn at twice
// the size and its strokes worn down by a pixel there.
cv::Mat draw_text(cv::Size size, const QFont& font, const QRect& box, const QString& text,
                  bool thin) {
    const int factor = thin ? 2 : 1;
    QImage image(size.width * factor, size.height * factor, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels, so the paper has to be painted before the text.
    image.fill(255);
    {
        // The inner scope destroys the painter, which ends the painting before the pixels are read
        // below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont scaled = font;
        scaled.setPixelSize(font.pixelSize() * factor);
        painter.setFont(scaled);
        painter.setPen(Qt::black);
        painter.drawText(
            QRect(box.x() * factor, box.y() * factor, box.width() * factor, box.height() * factor),
            wrap_flags, text);
    }
    cv::Mat grey(image.height(), image.width(), CV_8UC1);
    // Copied row by row because QImage pads its scan lines to a multiple of four bytes, while this
    // matrix has no gaps between rows.
    for (int y = 0; y < image.height(); ++y) {
        std::copy_n(image.constScanLine(y), image.width(), grey.ptr<std::uint8_t>(y));
    }
    if (thin) {
        // Dilation keeps the brightest of each 3x3 neighbourhood, so paper grows into the ink by
        // one pixel from each side. At double size a stroke 6 pixels wide becomes 4, and the
        // reduction leaves 2 where 3 would have been; wearing it down at final size would take
        // twice as much.
        cv::dilate(grey, grey, cv::Mat::ones(3, 3, CV_8U));
        cv::resize(grey, grey, size, 0, 0, cv::INTER_AREA);
    }
    cv::Mat t;
    grey.convertTo(t, CV_32F, 1.0 / 255.0);
    return t;
}

struct Printed {
    cv::Mat t;  // 0 ink .. 1 paper
    std::string text;
    std::string face;
    double x_height = 0;
};

// A page of `size` with text of the given x-height inside `margin` (a share of each side).
Printed print_page(cv::Size size, double x_height, double margin, cv::RNG& rng) {
    Face face;
    // Two draws choose among six faces: sans or serif, each thin, regular or bold.
    face.serif = rng.uniform(0, 2) == 1;
    face.weight = rng.uniform(0, 3);
    QFont font(face.serif ? QStringLiteral("Noto Serif CJK SC")
                          : QStringLiteral("Noto Sans CJK SC"));
    // Noto's x-height is a little over half the em.
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(x_height / 0.53))));
    // Thin also loads the normal weight, because draw_text makes it thin by wearing the strokes
    // down.
    font.setWeight(face.weight == 2 ? QFont::Bold : QFont::Normal);
    // The margin is never less than one font size. On a 1600 by 1100 page with a margin of 0.04
    // the shares are 64 and 44 pixels, but an x-height of 40 gives a 75 pixel font, so both
    // margins become 75.
    const int mx = std::max(static_cast<int>(size.width * margin), font.pixelSize());
    const int my = std::max(static_cast<int>(size.height * margin), font.pixelSize());
    const QRect box(mx, my, size.width - 2 * mx, size.height - 2 * my);
    const QString text = fitting_text(font, box, rng);
    Printed p;
    p.t = draw_text(size, font, box, text, face.weight == 0);
    p.text = text.toStdString();
    p.face = face.name();
    // This is the x-height asked for, not one measured from the font, whose pixel size was rounded
    // to a whole number.
    p.x_height = x_height;
    return p;
}

// Counts pixels darker than halfway between ink and paper. It is meant for the clean map, where
// 0.5 is that midpoint whatever tones the picture gets later.
double ink_share(const cv::Mat& t) {
    return static_cast<double>(cv::countNonZero(t < 0.5f)) / static_cast<double>(t.total());
}

// ---------------------------------------------------------------- degradations

cv::Mat noise_like(const cv::Mat& m, double sigma, std::uint64_t seed) {
    // A generator of its own makes the noise repeatable from the seed and leaves the page's main
    // generator untouched.
    cv::Mat n(m.size(), m.type());
    cv::RNG(seed).fill(n, cv::RNG::NORMAL, 0, sigma);
    return n;
}

cv::Mat to_8u(const cv::Mat& f) {
    cv::Mat out;
    // The conversion rounds and saturates, so noise that lifts a pixel to 258 gives 255 instead of
    // wrapping round to 2. The channel count is kept.
    f.convertTo(out, CV_8U);
    return out;
}

cv::Mat jpeg_round_trip(const cv::Mat& image, int quality) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    // Reading unchanged keeps a grey picture at one channel; the default mode would return three.
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

// paper * (ink + (1 - ink) * t): t = 1 paper, t = 0 full ink.
cv::Mat tones(const cv::Mat& t, double paper, double ink) {
    // The arguments are absolute grey levels, and paper must not be 0. With paper 235 and ink 30,
    // a t of 0.5 gives 132.5, halfway between them.
    return paper * (ink / paper + (1.0 - ink / paper) * t);
}

cv::Mat light_ramp(cv::Size size, double from, double to) {
    cv::Mat light(size, CV_32F);
    for (int x = 0; x < size.width; ++x) {
        // Dividing by width - 1 makes the last column reach the end value exactly; the lower limit
        // of 1 avoids dividing by zero on a picture one pixel wide.
        light.col(x).setTo(from + (to - from) * x / std::max(1, size.width - 1));
    }
    return light;
}

cv::Mat vignette(cv::Size size, double corner) {
    cv::Mat v(size, CV_32F);
    const double cx = size.width / 2.0, cy = size.height / 2.0;
    const double rmax = std::sqrt(cx * cx + cy * cy);
    for (int y = 0; y < size.height; ++y) {
        float* row = v.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            // The squared distance is scaled to 1 at the corner, so light falls slowly near the
            // centre and faster outwards. For 1600 by 1200 and a corner value of 0.7, the middle
            // of the left edge has 0.64 here and keeps about 0.81 of the light.
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (rmax * rmax);
            row[x] = static_cast<float>(1.0 - (1.0 - corner) * r2);
        }
    }
    return v;
}

// A soft-edged shadow of `depth` (the light left, 0..1) over the polygon, given in shares
// of the picture's sides.
cv::Mat shadow(cv::Size size, const std::vector<cv::Point2d>& shares, double depth, double soft) {
    cv::Mat s(size, CV_32F, cv::Scalar(1.0));
    std::vector<cv::Point> polygon;
    for (const cv::Point2d& p : shares) {
        polygon.emplace_back(static_cast<int>(p.x * size.width),
                             static_cast<int>(p.y * size.height));
    }
    cv::fillPoly(s, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(depth));
    // The polygon is filled hard and only then blurred. The blur follows the picture's width, so a
    // softness of 0.0025 is 4 pixels at 1600 and 2 at 800, and it is never below 1 pixel.
    cv::GaussianBlur(s, s, cv::Size(0, 0), std::max(1.0, soft * size.width));
    return s;
}

cv::Mat grey_to_colour(const cv::Mat& grey, const double paper[3], const double ink[3],
                       const cv::Mat& light, double noise, std::uint64_t seed) {
    std::vector<cv::Mat> channels;
    for (int c = 0; c < 3; ++c) {
        cv::Mat ch = tones(grey, paper[c], ink[c]).mul(light);
        // Noise is added after the light, so dark areas are as noisy as bright ones. Each channel
        // has its own seed; a shared one would give the same grain in all three, and the noise
        // would have no colour.
        channels.push_back(ch + noise_like(ch, noise, seed + static_cast<std::uint64_t>(c)));
    }
    cv::Mat bgr;
    cv::merge(channels, bgr);
    return to_8u(bgr);
}

// The flat kinds: the picture is the page, only its light and its print suffer.
cv::Mat degrade_flat(PageKind kind, const cv::Mat& t, std::uint64_t seed) {
    const cv::Size size = t.size();
    // Each case applies light or blur first, then noise, then JPEG, as the steps follow one
    // another in a camera. Some kinds return one channel and others three, so callers must accept
    // both.
    switch (kind) {
        case PageKind::lamp_fall_off: {
            // The right edge keeps 0.3 of the light: paper falls from 235 to about 70 and ink from
            // 30 to 9, so no single threshold suits the whole page well.
            const cv::Mat page = tones(t, 235, 30).mul(light_ramp(size, 1.0, 0.3));
            return to_8u(page + noise_like(page, 4, seed));
        }
        case PageKind::hard_shadow: {
            const cv::Mat page =
                tones(t, 230, 30)
                    .mul(shadow(size, {{0, 0.16}, {0.5625, 0.07}, {0.78125, 1}, {0, 1}}, 0.42,
                                0.0025));
            return to_8u(page + noise_like(page, 4, seed));
        }
        case PageKind::faded_grey_paper: {
            // Ink and paper are only 50 levels apart.
            const cv::Mat page = tones(t, 178, 128);
            return to_8u(page + noise_like(page, 3, seed));
        }
        case PageKind::defocus_noise_jpeg: {
            cv::Mat page = tones(t, 220, 40);
            // The blur scales with the width, so the print looks equally out of focus at any size:
            // 1.6 pixels at 1600. Noise comes after it, or the blur would smooth that away too.
            cv::GaussianBlur(page, page, cv::Size(0, 0), 1.6 * size.width / 1600.0);
            return jpeg_round_trip(to_8u(page + noise_like(page, 7, seed)), 60);
        }
        case PageKind::small_jpeg_screenshot: {
            cv::Mat bgr;
            // Three equal channels, so that the picture is stored and read back as a colour JPEG.
            // This kind has no noise, and its seed has no effect.
            cv::cvtColor(to_8u(tones(t, 255, 20)), bgr, cv::COLOR_GRAY2BGR);
            return jpeg_round_trip(bgr, 70);
        }
        case PageKind::yellowed_vignette: {
            const double paper[3] = {150, 205, 228};  // B, G, R
            const double ink[3] = {35, 40, 50};
            return grey_to_colour(t, paper, ink, vignette(size, 0.5), 4, seed);
        }
        case PageKind::dark_side_corner_shadow: {
            const double paper[3] = {205, 220, 230};
            const double ink[3] = {40, 40, 45};
            // The two lights multiply: the left edge has 0.4 of the light, and the shadow lies in
            // the upper right, where the ramp is brightest.
            const cv::Mat light =
                light_ramp(size, 0.4, 1.0)
                    .mul(shadow(size, {{0.55, 0}, {1, 0}, {1, 0.5}, {0.8, 0.35}}, 0.45, 0.004));
            return jpeg_round_trip(grey_to_colour(t, paper, ink, light, 9, seed), 70);
        }
        // Kinds without a case of their own end here, the clean scan among them: high contrast and
        // faint noise.
        default: {
            const cv::Mat page = tones(t, 244, 25);
            return to_8u(page + noise_like(page, 2, seed));
        }
    }
}

// ---------------------------------------------------------------- photographs

cv::Mat desk(PageKind kind, cv::Size size, cv::RNG& rng) {
    cv::Mat bgr(size, CV_32FC3);
    // One random value for about every 40 pixels, enlarged smoothly, gives broad patches instead
    // of grain. At least two each way leave something to interpolate on tiny pictures.
    cv::Mat lowf(std::max(2, size.height / 40), std::max(2, size.width / 40), CV_32F);
    rng.fill(lowf, cv::RNG::NORMAL, 0, 1);
    cv::resize(lowf, lowf, size, 0, 0, cv::INTER_CUBIC);
    const double phase = rng.uniform(0.0, 6.28);
    for (int y = 0; y < size.height; ++y) {
        auto* row = bgr.ptr<cv::Vec3f>(y);
        const float* low = lowf.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            cv::Vec3f c;
            if (kind == PageKind::photo_wood) {
                // Grain along x, bent by the low-frequency field; planks every 1/5 height.
                const double u = y * 60.0 / size.height + 1.5 * low[x] + phase;
                // The product of the sines lies within -1 to 1, so g stays within 0 to 1. The
                // second sine also drifts slowly with x, which keeps the grain from being uniform
                // along a plank.
                const double g = 0.5 + 0.5 * std::sin(u * 3.1) * std::sin(u * 0.7 + x * 0.002);
                // The first three rows of each plank are darkened as a seam. At a height of 1200 a
                // plank is 240 rows, so seams fall on rows 0 to 2, 240 to 242 and so on.
                const double plank = (y % std::max(1, size.height / 5)) < 3 ? 0.6 : 1.0;
                c = cv::Vec3f(static_cast<float>((45 + 30 * g) * plank),
                              static_cast<float>((85 + 40 * g) * plank),
                              static_cast<float>((130 + 50 * g) * plank));
            } else if (kind == PageKind::photo_white_table) {
                // Close to the photographed paper, whose channels are 232 to 238, so the page's
                // edge has little contrast.
                const auto v = static_cast<float>(226 + 4 * low[x]);
                c = cv::Vec3f(v + 2, v, v - 2);
            } else if (kind == PageKind::photo_out_of_frame) {
                const auto v = static_cast<float>(95 + 10 * low[x]);
                c = cv::Vec3f(v, v + 3, v + 6);
            } else {
                const auto v = static_cast<float>(38 + 8 * low[x]);
                c = cv::Vec3f(v + 4, v, v);
            }
            row[x] = c;
        }
    }
    return bgr;
}

struct Placement {
    std::array<cv::Point2f, 4> quad;  // TL, TR, BR, BL in the frame
};

// A pinhole camera over the desk. The page lies flat on the desk, turned about the desk's
// normal; the camera looks down at it pitched by `tilt` (so the far edge is both shorter and
// foreshortened in height), rolled a little about its axis. The page is measured in its own
// pixels, so a page at `distance` = focal / scale, seen square on, spans `scale` of them.
struct Camera {
    double focal = 0;
    cv::Point2d principal;
    double tilt = 0, roll = 0;  // radians
    double distance = 0;        // of the page's centre, along the axis before the tilt
    cv::Point2d offset;         // of the page's centre across the axis, in page units
};

cv::Point2f project(const Camera& camera, cv::Point2d on_desk) {
    // Pitch about the camera's x axis: the top of the page (y < 0) moves away.
    const double y = on_desk.y * std::cos(camera.tilt);
    // Depth must stay positive for the division below. With focal length and distance 2000, a tilt
    // of 20 degrees and no roll or offset, the point 500 above the centre is 2171 away and lands
    // 433 pixels up, while the point 500 below is 1829 away and lands 514 down.
    const double z = camera.distance - on_desk.y * std::sin(camera.tilt);
    const double x = on_desk.x;
    // Roll about the optical axis, then shift the page across it.
    const double cr = std::cos(camera.roll), sr = std::sin(camera.roll);
    const double xr = cr * x - sr * y + camera.offset.x;
    const double yr = sr * x + cr * y + camera.offset.y;
    return {static_cast<float>(camera.principal.x + camera.focal * xr / z),
            static_cast<float>(camera.principal.y + camera.focal * yr / z)};
}

// Where the camera puts the page: turned on the desk, seen from a tilted camera, perhaps
// larger than the frame on one side.
Placement place_page(cv::Size frame, cv::Size page, bool out_of_frame, cv::RNG& rng) {
    // The size and the sign of the turn are drawn apart, so a photographed page is always at least
    // 3 degrees off square.
    const double turn = rng.uniform(3.0, 12.0) * (rng.uniform(0, 2) == 0 ? -1 : 1);
    const double tilt_degrees = rng.uniform(5.0, 25.0);
    // The extra shift and the larger scale push the right side out. The page is 0.7 of the frame's
    // width, so at 1.22 it reaches 0.43 from its centre; that centre sits near 0.7, which puts the
    // right edge near 1.13.
    const double shift_x = rng.uniform(-0.03, 0.03) + (out_of_frame ? 0.2 : 0.0);
    const double shift_y = rng.uniform(-0.03, 0.03);
    const double scale = out_of_frame ? 1.22 : 1.0;
    Camera camera;
    camera.focal = rng.uniform(0.9, 1.4) * frame.width;
    camera.principal = {frame.width / 2.0 + rng.uniform(-0.01, 0.01) * frame.width,
                        frame.height / 2.0 + rng.uniform(-0.01, 0.01) * frame.height};
    camera.tilt = tilt_degrees * CV_PI / 180.0;
    camera.roll = rng.uniform(-2.0, 2.0) * CV_PI / 180.0;
    // Makes focal / z equal to scale at the page's centre, whatever focal length was drawn. A
    // longer lens therefore changes only the strength of the perspective, not the size of the
    // page.
    camera.distance = camera.focal / scale;
    // The shift is given in shares of the frame at the page's centre.
    camera.offset = {shift_x * frame.width / scale, shift_y * frame.height / scale};
    const double hw = page.width / 2.0, hh = page.height / 2.0;
    const double a = turn * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // Top left, top right, bottom right, bottom left. The quad inherits this order, and photograph
    // lists its source corners in the same one; a mismatch would flip or twist the page.
    const cv::Point2d corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    Placement p;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d q = corners[i];
        p.quad[static_cast<std::size_t>(i)] =
            project(camera, {c * q.x + s * q.y, -s * q.x + c * q.y});
    }
    return p;
}

struct Photo {
    cv::Mat picture;
    Placement placement;
};

Photo photograph(PageKind kind, const cv::Mat& t, cv::Size frame, cv::RNG& rng,
                 std::uint64_t seed) {
    Photo photo;
    // Placement draws from the generator before the desk does; swapping them would change the
    // photographs of existing seeds.
    photo.placement = place_page(frame, t.size(), kind == PageKind::photo_out_of_frame, rng);
    // Pixel centres lie on whole numbers, so the outer edges are half a pixel further out: a page
    // 100 pixels wide runs from -0.5 to 99.5. The quad thus marks the edges of the paper, not the
    // centres of its corner pixels.
    const float w = static_cast<float>(t.cols) - 0.5f, h = static_cast<float>(t.rows) - 0.5f;
    const cv::Point2f from[4] = {{-0.5f, -0.5f}, {w, -0.5f}, {w, h}, {-0.5f, h}};
    const cv::Mat homography = cv::getPerspectiveTransform(from, photo.placement.quad.data());
    const double paper[3] = {232, 236, 238};
    const double ink[3] = {38, 34, 32};
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c) {
        planes.push_back(tones(t, paper[c], ink[c]));
    }
    cv::Mat page, warped, mask;
    cv::merge(planes, page);
    cv::warpPerspective(page, warped, homography, frame, cv::INTER_AREA, cv::BORDER_CONSTANT);
    // A page of ones sent through the same homography gives the cover of the paper in the frame: 1
    // inside, 0 outside and fractions along the edge.
    cv::warpPerspective(cv::Mat(t.size(), CV_32F, cv::Scalar(1.0)), mask, homography, frame,
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::Mat mask3;
    cv::merge(std::vector<cv::Mat>{mask, mask, mask}, mask3);
    const cv::Mat background = desk(kind, frame, rng);
    cv::Mat scene = warped.mul(mask3) + background.mul(cv::Scalar(1, 1, 1) - mask3);
    // The light is applied to the finished scene, so page and desk share it. The right corners get
    // about 0.7 * 0.82 = 0.57 of it, which takes paper of 238 down to about 137.
    const cv::Mat light = vignette(frame, 0.7).mul(light_ramp(frame, 1.0, 0.82));
    // The blend is already computed, so mask3 is reused to hold the light in three channels.
    cv::merge(std::vector<cv::Mat>{light, light, light}, mask3);
    scene = scene.mul(mask3);
    scene += noise_like(scene, 4, seed);
    photo.picture = jpeg_round_trip(to_8u(scene), 85);
    return photo;
}

// ---------------------------------------------------------------- pages

bool is_photo(PageKind kind) {
    // make_page and margin_for both rely on this list. A new photo kind left out of it would be
    // handled as a flat page and end in the default case of degrade_flat.
    return kind == PageKind::photo_dark_cloth || kind == PageKind::photo_wood ||
           kind == PageKind::photo_white_table || kind == PageKind::photo_out_of_frame;
}

double margin_for(PageKind kind) {
    if (kind == PageKind::crooked_scan) {
        return 0.13;  // a 15 degree turn keeps every line in the frame
    }
    return is_photo(kind) ? 0.07 : 0.04;
}

Page make_crooked_scan(const PagePlan& plan, const Printed& printed, cv::RNG& rng) {
    // At least 1 degree either way, so no page of this kind is level.
    const double turn = rng.uniform(1.0, 15.0) * (rng.uniform(0, 2) == 0 ? -1 : 1);
    const cv::Mat page = tones(printed.t, 244, 25);
    cv::Mat turned;
    const cv::Point2f centre(static_cast<float>(page.cols - 1) / 2,
                             static_cast<float>(page.rows - 1) / 2);
    // A positive angle turns the page anticlockwise. The picture keeps its size, so the page's
    // corners are cut off and the bare areas are filled with 250, slightly lighter than the
    // paper's 244.
    cv::warpAffine(page, turned, cv::getRotationMatrix2D(centre, turn, 1.0), page.size(),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(250));
    Page p;
    p.plan = plan;
    p.picture = to_8u(turned + noise_like(turned, 2, static_cast<std::uint64_t>(plan.seed)));
    // The ink map no longer lines up with the picture, and make_page stores it as truth only for
    // flat pages.
    p.truth.flat = false;
    p.truth.has_level = true;
    // The sign is the opposite of the turn applied: a page turned by 5 is recorded as -5.
    p.truth.level_degrees = -turn;
    return p;
}

}  // namespace

const char* kind_name(PageKind kind) {
    // There is no default label, so a compiler that checks enum switches can point out a kind that
    // has no name yet.
    switch (kind) {
        case PageKind::clean_scan:
            return "clean scan";
        case PageKind::lamp_fall_off:
            return "lamp fall-off";
        case PageKind::hard_shadow:
            return "hard shadow";
        case PageKind::faded_grey_paper:
            return "faded print, grey paper";
        case PageKind::defocus_noise_jpeg:
            return "defocus, noise, JPEG";
        case PageKind::small_jpeg_screenshot:
            return "JPEG screenshot";
        case PageKind::yellowed_vignette:
            return "yellowed paper, vignette";
        case PageKind::crooked_scan:
            return "crooked scan";
        case PageKind::photo_dark_cloth:
            return "photo, dark cloth";
        case PageKind::photo_wood:
            return "photo, wood";
        case PageKind::photo_white_table:
            return "photo, white table";
        case PageKind::photo_out_of_frame:
            return "photo, page out of frame";
        case PageKind::dark_side_corner_shadow:
            return "dark side, corner shadow";
    }
    return "?";
}

std::vector<PagePlan> page_plans(int first_seed) {
    // The kinds are made from the numbers 0 to 11, so the order of PageKind's values decides which
    // ones this loop covers.
    constexpr int kinds = 12;
    std::vector<PagePlan> plans;
    for (int k = 0; k < 4 * kinds; ++k) {
        PagePlan p;
        p.seed = first_seed + k;
        // Neighbouring pairs share a kind: k of 0 and 1 give kind 0, 2 and 3 give kind 1, and 24
        // starts over. Each of the twelve kinds gets four pages.
        p.kind = static_cast<PageKind>((k / 2) % kinds);
        plans.push_back(p);
    }
    const PageKind triple_kinds[] = {PageKind::dark_side_corner_shadow, PageKind::lamp_fall_off,
                                     PageKind::yellowed_vignette};
    // Six triples, two for each kind listed, at three widths: 18 plans after the 48 above.
    for (int i = 0; i < 6; ++i) {
        for (const int width : {800, 1600, 3200}) {
            PagePlan p;
            // All three widths share one seed, which is what gives them the same text and face.
            // Starting at 100 keeps these seeds clear of the 0 to 47 used above.
            p.seed = first_seed + 100 + i;
            p.kind = triple_kinds[i / 2];
            p.width = width;
            p.triple = i;
            plans.push_back(p);
        }
    }
    return plans;
}

Page make_page(const PagePlan& plan) {
    // The cast comes before the multiplication, so a negative seed wraps in unsigned arithmetic
    // instead of overflowing. The factor spreads neighbouring seeds apart.
    cv::RNG rng(static_cast<std::uint64_t>(plan.seed) * 7919 + 17);
    if (plan.triple >= 0) {
        // The page is laid out once at 3200 wide and reduced, so that the three are one page.
        const cv::Size full(3200, 2400);
        // Given at the smallest width: 8 pixels at 800 means 32 on the full layout and 16 at 1600.
        const double x_height_at_800 = rng.uniform(7.0, 10.0);
        Printed printed = print_page(full, x_height_at_800 * 4, 0.05, rng);
        const cv::Size size(plan.width, plan.width * 3 / 4);
        // Reduced before it is degraded, so noise and compression act on the pixels of the final
        // size and are not averaged away.
        cv::resize(printed.t, printed.t, size, 0, 0, cv::INTER_AREA);
        Page p;
        p.plan = plan;
        p.picture = degrade_flat(plan.kind, printed.t, static_cast<std::uint64_t>(plan.seed));
        p.truth.text = printed.text;
        p.truth.face = printed.face;
        // Scaled along with the map: 32 on the full layout is 8 at a width of 800.
        p.truth.x_height = printed.x_height * plan.width / 3200;
        p.truth.printed_ink = ink_share(printed.t);
        p.truth.print = printed.t;
        return p;
    }
    const double x_height = rng.uniform(7.0, 40.0);
    const bool photo = is_photo(plan.kind);
    // For a width of 1600 a photo is 1600 by 1200, with a page of 1120 by 800 to lie on the desk;
    // a flat picture is 1600 by 1100 and is the page itself.
    const cv::Size frame(plan.width, photo ? plan.width * 3 / 4 : plan.width * 11 / 16);
    const cv::Size page_size =
        photo ? cv::Size(frame.width * 7 / 10, frame.width * 7 / 10 * 10 / 14) : frame;
    const Printed printed = print_page(page_size, x_height, margin_for(plan.kind), rng);
    Page p;
    if (plan.kind == PageKind::crooked_scan) {
        // This replaces the whole of p, so the text, face and ink figures can only be filled in
        // after the branches.
        p = make_crooked_scan(plan, printed, rng);
    } else if (photo) {
        const Photo shot =
            photograph(plan.kind, printed.t, frame, rng, static_cast<std::uint64_t>(plan.seed));
        p.plan = plan;
        p.picture = shot.picture;
        p.truth.flat = false;
        p.truth.has_corners = true;
        p.truth.corners = shot.placement.quad;
        // One corner outside is enough to make this false; points exactly on the border count as
        // inside.
        p.truth.corners_in_frame = std::all_of(
            shot.placement.quad.begin(), shot.placement.quad.end(), [&](const cv::Point2f& q) {
                return q.x >= 0 && q.y >= 0 && q.x <= static_cast<float>(frame.width) &&
                       q.y <= static_cast<float>(frame.height);
            });
        // Straightened, the page stands level.
        p.truth.has_level = true;
        p.truth.level_degrees = 0;
    } else {
        p.plan = plan;
        p.picture = degrade_flat(plan.kind, printed.t, static_cast<std::uint64_t>(plan.seed));
    }
    p.truth.text = printed.text;
    p.truth.face = printed.face;
    p.truth.x_height = x_height;
    p.truth.printed_ink = ink_share(printed.t);
    // Only here does each pixel of the map match the same pixel of the picture. The crooked and
    // photographed pages have cleared the flag.
    if (p.truth.flat) {
        p.truth.print = printed.t;
    }
    return p;
}

// ---------------------------------------------------------------- the classic seven

namespace {

const char* const classic_chinese =
    "会议纪要：本周三下午两点在三楼会议室讨论下一季度的工作计划。"
    "请各部门负责人提前准备材料，包括预算、人员安排和项目进度。"
    "如有问题，请在周二之前联系行政办公室，电话为八五六二七三。"
    "扫描件和照片中的文字应当清晰可读，标点符号也不能丢失。";
const char* const classic_latin =
    "The quarterly report is due on Friday, 14 March. Please send your figures "
    "to the finance office before noon and keep a copy for your own records.";

cv::Mat classic_render(int width, int height, int pixel_size) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixel_size);
    // Two font sizes on every side: 60 pixels for the 30 pixel font, leaving a box of 1480 by 880
    // on a 1600 by 1000 page. No random draws are made, so the layout is fixed.
    const int margin = pixel_size * 2;
    const QString text = QString::fromUtf8(classic_chinese) + QStringLiteral("\n") +
                         QString::fromUtf8(classic_latin);
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::black);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        painter.drawText(QRectF(margin, margin, width - 2 * margin, height - 2 * margin), text,
                         option);
    }
    cv::Mat grey(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        std::copy_n(image.constScanLine(y), width, grey.ptr<std::uint8_t>(y));
    }
    cv::Mat t;
    grey.convertTo(t, CV_32F, 1.0 / 255.0);
    return t;
}

struct Classic {
    PageKind kind;
    int width, height, font_px;
    // Seeds only the noise in degrade_flat; the text and face are the same on all these pages.
    int noise_seed;
};

}  // namespace

int classic_page_count() {
    // Must equal the number of rows in the table of make_classic_page.
    return 7;
}

Page make_classic_page(int index) {
    static const Classic classics[] = {
        {PageKind::clean_scan, 1600, 1000, 30, 1},
        {PageKind::lamp_fall_off, 1600, 1000, 30, 2},
        {PageKind::hard_shadow, 1600, 1000, 30, 3},
        {PageKind::faded_grey_paper, 1600, 1000, 30, 4},
        {PageKind::defocus_noise_jpeg, 1600, 1000, 30, 5},
        {PageKind::small_jpeg_screenshot, 900, 420, 15, 0},
        {PageKind::yellowed_vignette, 1600, 1000, 30, 6},
    };
    // The index is not checked, so it must lie between 0 and classic_page_count() - 1.
    const Classic& c = classics[index];
    const cv::Mat t = classic_render(c.width, c.height, c.font_px);
    Page p;
    // These pages are not generated from a plan's seed; their noise seed comes from the table.
    p.plan.seed = -1;
    p.plan.kind = c.kind;
    p.plan.width = c.width;
    p.picture = degrade_flat(c.kind, t, static_cast<std::uint64_t>(c.noise_seed));
    p.truth.text = std::string(classic_chinese) + classic_latin;
    p.truth.face = "sans regular";
    // The same ratio print_page uses, the other way round: a 30 pixel font gives 15.9.
    p.truth.x_height = c.font_px * 0.53;
    p.truth.printed_ink = ink_share(t);
    p.truth.print = t;
    return p;
}

}  // namespace bench

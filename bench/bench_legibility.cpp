// Legibility: how well OCR reads a page before and after the document route, beside two
// public recipes computed here with OpenCV on the same pages.
//
// The pages come from a seeded generator (bench/legibility_pages.*): sans and serif CJK
// faces, Latin and figures, x-heights from 7 to 40 px, thin to bold ink; flat pages under
// lamp fall-off, shadows, fading, defocus, JPEG and yellowing; crooked scans; photographs
// in perspective on dark cloth, wood, a white table and partly out of frame; and the same
// page at 800, 1600 and 3200 wide. Even seeds are for tuning, odd seeds are held out; every
// row and every summary names its half. Each image is read by Tesseract (chi_sim+eng,
// --psm 6) and scored by its character error rate against the page's true text; a page
// that Tesseract cannot read within three minutes counts as 100 %. Beside the reading, flat
// pages are scored pixel by pixel against their print: the F-measure of the ink, the specks
// and the off-white tint left on clear paper, and the colour noise left in the ink.
//
//   bench_legibility [--set generated|second|third|fourth|fifth|sixth|seventh|eighth|ninth|classic]
//                    [--half tune|held-out|all]
//                    [--pages N,...]
//                    [--methods document,opencv,pil] [--keep DIR] [--cache DIR] [--jobs N]
//                    [--ocr off] [--jitter on]
//
// Run it through bench/legibility.sh, which installs Tesseract and the fonts first.

#include "engine/image_codec.h"
#include "engine/route.h"
#include "engine/settings.h"
#include "legibility_pages.h"
#include "run/presets.h"

#include "engine/page_geometry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- scoring

// Characters of the text as code points, NFKC, without white space.
std::u32string normalised(const QString& text) {
    std::u32string out;
    // Compatibility normalisation folds variants such as a full-width "Ａ" and a plain "A" into one
    // character, so a reading that differs only in width is no error. Going through UCS-4 makes a
    // rare CJK character outside the basic plane count once, not as two surrogates. Dropping white
    // space means that line breaks and spacing cost nothing.
    for (const char32_t c : text.normalized(QString::NormalizationForm_KC).toUcs4()) {
        if (!QChar::isSpace(c)) {
            out.push_back(c);
        }
    }
    return out;
}

// Levenshtein distance with one row in place of the full table: after round i, row[j] holds the
// cost of turning the first i characters of a into the first j of b. For "ab" and "b" the row goes
// from 0 1 to 1 1 and then 2 1, so the answer is 1, the dropped "a".
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal keeps the previous round's value one column to the left, which the row itself
        // has already overwritten by the time it is needed. It has to be saved before row[0]
        // changes.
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

// The distance is divided by the length of the true text, not of the reading, so a page with much
// invented text can score above 1: 25 characters read where 10 are true give at least 1.5. The
// lower limit of 1 keeps an empty truth from dividing by zero.
double character_error_rate(const QString& recognised, const std::string& truth_text) {
    const std::u32string truth = normalised(QString::fromStdString(truth_text));
    return static_cast<double>(edit_distance(normalised(recognised), truth)) /
           static_cast<double>(std::max<std::size_t>(1, truth.size()));
}

// ---------------------------------------------------------------- OCR

// Tesseract can take many minutes over a page of speckle; such a page counts as unread.
constexpr int ocr_time_limit_ms = 180000;

// "stdout" takes the place of an output file name, so the text arrives on the stream that
// OcrPool::read collects. Page mode 6 treats the picture as a single uniform block of text.
QStringList tesseract_arguments(const QString& image_path) {
    return {image_path,
            QStringLiteral("stdout"),
            QStringLiteral("-l"),
            QStringLiteral("chi_sim+eng"),
            QStringLiteral("--psm"),
            QStringLiteral("6")};
}

// Reads images with up to `jobs` Tesseracts at once (each on one thread), answers
// from the cache where an identical image was read before (the key is the file's hash).
class OcrPool {
  public:
    // At least one job is enforced because read() advances by jobs_ on each round; with zero its
    // loop would not move forward.
    OcrPool(QString cache, int jobs) : cache_(std::move(cache)), jobs_(std::max(1, jobs)) {}

    // The recognised texts, in order; nothing where Tesseract failed or ran out of time.
    std::vector<std::optional<QString>> read(const std::vector<QString>& paths) {
        // Each entry starts out empty, so a page that is skipped below is reported as unread
        // without further work. Results are stored by index, which keeps them in the order of the
        // paths even when some come from the cache.
        std::vector<std::optional<QString>> out(paths.size());
        std::vector<QString> keys(paths.size());
        std::vector<std::size_t> pending;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            keys[i] = key_of(paths[i]);
            if (!from_cache(keys[i], out[i])) {
                pending.push_back(i);
            }
        }
        // Works through the uncached pages in groups, and a group has to finish before the next
        // one starts. With two jobs and five pages the groups are 0-1, 2-3 and 4.
        for (std::size_t start = 0; start < pending.size();
             start += static_cast<std::size_t>(jobs_)) {
            const std::size_t end =
                std::min(pending.size(), start + static_cast<std::size_t>(jobs_));
            std::vector<std::unique_ptr<QProcess>> running;
            for (std::size_t k = start; k < end; ++k) {
                auto process = std::make_unique<QProcess>();
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                // This caps Tesseract's OpenMP threads, so that jobs_ processes use about jobs_
                // cores instead of competing for all of them.
                env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
                process->setProcessEnvironment(env);
                process->start(QStringLiteral("tesseract"), tesseract_arguments(paths[pending[k]]));
                running.push_back(std::move(process));
            }
            for (std::size_t k = start; k < end; ++k) {
                QProcess& process = *running[k - start];
                const std::size_t i = pending[k];
                if (!process.waitForFinished(ocr_time_limit_ms)) {
                    process.kill();
                    // The second wait lets the killed process really end before its QProcess
                    // object is destroyed at the end of the group.
                    process.waitForFinished();
                    store(keys[i], std::nullopt);
                    continue;
                }
                // A failure exit is reported but not stored, so the same image is tried again on
                // the next run, whereas a page past the time limit is remembered as unread.
                if (process.exitCode() != 0) {
                    std::fprintf(stderr, "tesseract failed on %s\n", qPrintable(paths[i]));
                    continue;
                }
                out[i] = QString::fromUtf8(process.readAllStandardOutput());
                store(keys[i], out[i]);
            }
        }
        return out;
    }

  private:
    // An empty key means "do not cache": it is returned when no cache folder was given or the
    // image cannot be opened, and both from_cache and store test for it. The key covers the
    // image's bytes only, so after a change to tesseract_arguments the cache folder has to be
    // emptied, or old readings come back.
    QString key_of(const QString& path) const {
        QFile file(path);
        if (cache_.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
    }

    // The return value says whether the cache has an answer, and text says what it is. True with
    // an empty text means the page is known to be unreadable, so it is not queued again; false
    // leaves it to Tesseract.
    bool from_cache(const QString& key, std::optional<QString>& text) const {
        if (key.isEmpty()) {
            return false;
        }
        QFile file(cache_ + QStringLiteral("/") + key + QStringLiteral(".txt"));
        if (file.open(QIODevice::ReadOnly)) {
            text = QString::fromUtf8(file.readAll());
            return true;
        }
        if (QFile::exists(cache_ + QStringLiteral("/") + key + QStringLiteral(".unread"))) {
            text = std::nullopt;
            return true;
        }
        return false;
    }

    // A reading goes into KEY.txt. An unread page leaves an empty KEY.unread, of which only the
    // existence counts, so that it differs from a page read as empty text.
    void store(const QString& key, const std::optional<QString>& text) const {
        if (key.isEmpty()) {
            return;
        }
        QFile file(cache_ + QStringLiteral("/") + key +
                   (text ? QStringLiteral(".txt") : QStringLiteral(".unread")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text ? text->toUtf8() : QByteArray());
        }
    }

    QString cache_;
    int jobs_;
};

// ---------------------------------------------------------------- methods

// Public recipe (a): divide by a blurred background (a large Gaussian), then stretch the
// result to the full range.
cv::Mat divide_by_background(const cv::Mat& image) {
    const cv::Mat grey = engine::grey_of(image);
    cv::Mat background, divided, out;
    // With a zero kernel size OpenCV derives the kernel from the sigma of 25, which is wide enough
    // to smooth thin strokes into the paper around them.
    cv::GaussianBlur(grey, background, cv::Size(0, 0), 25);
    // The scale of 255 maps paper to white whatever its brightness: 200 over a background of 200
    // gives 255, and ink of 50 on the same spot gives 64. Quotients above 255 saturate.
    cv::divide(grey, background, divided, 255);
    cv::normalize(divided, out, 0, 255, cv::NORM_MINMAX);
    return out;
}

// Public recipe (b): adaptive Gaussian threshold.
cv::Mat adaptive_gaussian(const cv::Mat& image) {
    cv::Mat out;
    // A pixel turns white when it is above the Gaussian-weighted mean of its 31x31 neighbourhood
    // less 10. Where that mean is 180 the threshold is 170, so 175 becomes white and 165 black.
    cv::adaptiveThreshold(engine::grey_of(image), out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C,
                          cv::THRESH_BINARY, 31, 10);
    return out;
}

enum class VariantKind { source, peer_divide, peer_adaptive, route };

// One column of the table: a name that also goes into the image's file name, the way to make the
// image, and the settings, which produce() uses for the route kind alone.
struct Variant {
    std::string name;
    VariantKind kind;
    engine::RunSettings settings;
};

// For the source the returned Mat shares its pixels with the page's picture, so a caller must not
// draw on the result; main only writes it to a file or counts its ink. The return after the switch
// covers a value outside the enumeration.
cv::Mat produce(const Variant& v, const cv::Mat& picture) {
    switch (v.kind) {
        case VariantKind::source:
            return picture;
        case VariantKind::peer_divide:
            return divide_by_background(picture);
        case VariantKind::peer_adaptive:
            return adaptive_gaussian(picture);
        case VariantKind::route:
            return engine::run_route(picture, v.settings);
    }
    return picture;
}

// Splits at commas and keeps empty parts, so "a," gives "a" and "", and an empty text gives one
// empty part. The loop runs while start is at most the size, which is what yields that last empty
// part.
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

// ---------------------------------------------------------------- measures

double ink_share(const cv::Mat& image) {
    // Ink is any pixel darker than 128 in grey, as a share of all pixels, so 0.08 means that 8 %
    // of the image is dark.
    const cv::Mat grey = engine::grey_of(image);
    return static_cast<double>(cv::countNonZero(grey < 128)) / static_cast<double>(grey.total());
}

// How well the result's ink (darker than mid-grey) lies on the print's, pixel for pixel:
// the harmonic mean of the share of the result's ink that is printed and the share of the
// print that the result inks. Unlike a reading it does not jump when a line is misread.
double ink_f_measure(const cv::Mat& image, const cv::Mat& print) {
    const cv::Mat ink = engine::grey_of(image) < 128;
    const cv::Mat printed = print < 0.5f;
    const double both = cv::countNonZero(ink & printed);
    const double found = cv::countNonZero(ink);
    const double wanted = cv::countNonZero(printed);
    return found == 0 || wanted == 0 ? 0 : 2 * both / (found + wanted);
}

// Specks on paper: the share (per mille) of samples well clear of the print whose darkest
// channel falls below `level`: below 7/8 of white, as grain left standing in shadow does;
// below 248, the paler tint that grain leaves on paper that should be white.
constexpr int speck_level = 224;
constexpr int tint_level = 248;

double paper_specks(const cv::Mat& image, const cv::Mat& print, int level) {
    cv::Mat paper = print > 0.99f;
    cv::erode(paper, paper, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    std::vector<cv::Mat> channels;
    cv::split(image, channels);
    cv::Mat darkest = channels.front().clone();
    for (const cv::Mat& c : channels) {
        darkest = cv::min(darkest, c);
    }
    const double clear = cv::countNonZero(paper);
    return clear == 0 ? 0 : 1000.0 * cv::countNonZero(paper & (darkest < level)) / clear;
}

// Colour noise in the ink: the mean spread between the darkest and the lightest channel
// over samples the print covers by more than a quarter, stroke edges included. The pages'
// ink is a near neutral dark grey, so what spread there is beyond its own few levels is
// grain, or the paper's tint, that the result kept.
double ink_chroma(const cv::Mat& image, const cv::Mat& print) {
    if (image.channels() != 3) {
        return 0;
    }
    std::vector<cv::Mat> channels;
    cv::split(image, channels);
    const cv::Mat spread = cv::max(cv::max(channels[0], channels[1]), channels[2]) -
                           cv::min(cv::min(channels[0], channels[1]), channels[2]);
    const cv::Mat inked = print < 0.75f;
    return cv::countNonZero(inked) == 0 ? 0 : cv::mean(spread, inked)[0];
}

// A value of -1 stands for "no figure", and the printing and the summary both test for >= 0. found
// is kept apart so that a page that was missed can be told from one without corners to compare.
struct GeometryError {
    bool measured = false;
    bool found = false;
    double angle = -1;   // degrees, where the truth knows the level
    double corner = -1;  // worst corner, % of the page's diagonal, where all four are in frame
};

GeometryError geometry_error(const bench::Page& page) {
    GeometryError e;
    const engine::PageGeometryFound found = engine::measure_page_geometry(page.picture);
    e.measured = true;
    e.found = found.page_found;
    // The level counts if the page was found, or if the truth has no corners and so there was no
    // outline to find. A photographed page that was missed gets no angle.
    if (page.truth.has_level && (found.page_found || !page.truth.has_corners)) {
        e.angle = std::abs(found.level_degrees - page.truth.level_degrees);
    }
    // Corners are compared by index, so the truth and the finder have to list them in the same
    // order, with 0 and 2 opposite each other for the diagonal. The worst of the four decides: 25
    // pixels off on a diagonal of 5000 gives 0.5 %.
    if (page.truth.has_corners && page.truth.corners_in_frame && found.page_found) {
        const auto& t = page.truth.corners;
        const double diagonal = cv::norm(t[0] - t[2]);
        double worst = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            worst = std::max(worst, static_cast<double>(cv::norm(found.corners[i] - t[i])));
        }
        e.corner = 100.0 * worst / diagonal;
    }
    return e;
}

// ---------------------------------------------------------------- the table

// One result's figures against its page's print.
struct PixelFigures {
    double f = 0;       // ink against the print, %
    double specks = 0;  // per mille of clear paper below speck_level
    double tints = 0;   // per mille of clear paper below tint_level
    double chroma = 0;  // mean spread of the channels over the print, grey levels
};

PixelFigures pixel_figures(const cv::Mat& image, const cv::Mat& print) {
    return {100.0 * ink_f_measure(image, print), paper_specks(image, print, speck_level),
            paper_specks(image, print, tint_level), ink_chroma(image, print)};
}

// How the summary names each figure, and with how many decimals.
struct PixelFigureLine {
    const char* label;
    double PixelFigures::*figure;
    int decimals;
};
const PixelFigureLine pixel_figure_lines[] = {
    {"ink F-measure against the print", &PixelFigures::f, 1},
    {"specks on paper (per mille of clear paper)", &PixelFigures::specks, 2},
    {"paper left off-white (per mille of clear paper below 248)", &PixelFigures::tints, 2},
    {"colour noise in the ink (mean spread of the channels over the print, levels)",
     &PixelFigures::chroma, 1},
};

struct Row {
    bench::PagePlan plan;
    bool held_out;
    std::vector<double> cer;           // per variant
    double ink_ratio = -1;             // bw ink share / printed share, flat pages only
    double colour_ink_ratio = -1;      // the same for the colour result's grey below mid-grey
    double ink_f = -1;                 // bw ink against the print, flat pages only
    double colour_ink_f = -1;          // the same for the colour result
    std::vector<PixelFigures> pixels;  // every variant's, flat pages only
    GeometryError geometry;
};

const char* half_name(bool held_out) {
    return held_out ? "held-out" : "tune";
}

struct Options {
    std::string set = "generated";
    std::string half = "all";
    std::vector<int> pages;
    std::vector<std::string> methods = {"document"};
    std::string keep, cache;
    int jobs = 2;
    bool ocr = true;  // off: only the ink and the geometry, in seconds
    // Also read every result at 92 % and 108 % of its size and report the mean of the
    // three: one reading can lose a whole line to a misjudged script on a change of a few
    // pixels, which the mean evens out when two ways of treating a page are compared.
    bool jitter = false;
};

// The sizes at which --jitter reads a result besides its own.
constexpr double jitter_scales[] = {0.92, 1.08};

// The generated sets' first seeds: the set every figure was first taken on; a second set of
// the same design on seeds of their own; a third to a ninth, each kept
// for held-out pages that no decision has seen (the earlier sets' held-out halves have been
// read after changes).
int first_seed_of(const std::string& set) {
    return set == "second"    ? 200
           : set == "third"   ? 400
           : set == "fourth"  ? 600
           : set == "fifth"   ? 800
           : set == "sixth"   ? 1000
           : set == "seventh" ? 1200
           : set == "eighth"  ? 1400
           : set == "ninth"   ? 1600
                              : 0;
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--set") {
            o.set = value;
        } else if (option == "--half") {
            o.half = value;
        } else if (option == "--pages") {
            for (const std::string& p : split(value)) {
                o.pages.push_back(std::stoi(p));
            }
        } else if (option == "--methods") {
            o.methods = split(value);
        } else if (option == "--keep") {
            o.keep = value;
        } else if (option == "--cache") {
            o.cache = value;
        } else if (option == "--ocr") {
            o.ocr = value != "off";
        } else if (option == "--jobs") {
            o.jobs = std::stoi(value);
        } else if (option == "--jitter") {
            o.jitter = value == "on";
        }
    }
    return o;
}

std::vector<Variant> variants_for(const Options& o) {
    // The route variants take their contrast and sharpness from this preset, so the table changes
    // when the preset does.
    const run::ScenePreset& preset = *run::find_preset("默认");
    // The source and the two peers must stay in the first three places: summarise() reads them as
    // columns 0, 1 and 2 and treats everything from 3 on as a route.
    std::vector<Variant> variants = {{"source", VariantKind::source, {}},
                                     {"peer a: divide", VariantKind::peer_divide, {}},
                                     {"peer b: adaptive", VariantKind::peer_adaptive, {}}};
    for (const std::string& m : o.methods) {
        const auto method = engine::parse_method(m);
        if (!method) {
            std::fprintf(stderr, "unknown method %s\n", m.c_str());
            std::exit(2);
        }
        // Each method adds two columns, black-and-white and then colour, so the default single
        // method makes five variants in all.
        for (const engine::ColorMode mode : {engine::ColorMode::bw, engine::ColorMode::color}) {
            variants.push_back({m + " " + std::string(engine::color_mode_name(mode)),
                                VariantKind::route,
                                {*method, mode, preset.contrast, preset.sharpness}});
        }
    }
    return variants;
}

// Turns a share into percent with one decimal, without the sign: 0.1234 becomes "12.3". The
// summary also uses it for differences and bounds.
std::string cell(double cer) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 100.0 * cer);
    return text;
}

void print_header(const std::vector<Variant>& variants) {
    std::printf(
        "Character error rate (%%); Tesseract chi_sim+eng --psm 6; document route at preset "
        "默认.\nink, colour ink: the bw and the colour result's share of samples darker than "
        "mid-grey as %% of the printed share (flat pages). ink F, colour F: F-measure (%%) of "
        "that ink against the print's, pixel for pixel (flat pages). angle: level "
        "error in degrees. corners: worst corner, %% of the page diagonal.\n\n"
        "| # | half | seed | page | width | x-height | face |");
    for (const Variant& v : variants) {
        std::printf(" %s |", v.name.c_str());
    }
    std::printf(" ink | colour ink | ink F | colour F | angle | corners |\n|");
    for (std::size_t i = 0; i < variants.size() + 13; ++i) {
        std::printf("---|");
    }
    std::printf("\n");
}

void print_row(int index, const Row& row, const bench::Page& page) {
    std::printf("| %d | %s | %d | %s | %d | %.0f | %s |", index,
                row.plan.seed < 0 ? "classic" : half_name(row.held_out), row.plan.seed,
                bench::kind_name(row.plan.kind), page.picture.cols, page.truth.x_height,
                page.truth.face.c_str());
    for (const double c : row.cer) {
        std::printf(" %s |", c < 0 ? "—" : cell(c).c_str());
    }
    std::printf(row.ink_ratio >= 0 ? " %.0f |" : " — |", 100.0 * row.ink_ratio);
    std::printf(row.colour_ink_ratio >= 0 ? " %.0f |" : " — |", 100.0 * row.colour_ink_ratio);
    std::printf(row.ink_f >= 0 ? " %.1f |" : " — |", 100.0 * row.ink_f);
    std::printf(row.colour_ink_f >= 0 ? " %.1f |" : " — |", 100.0 * row.colour_ink_f);
    const GeometryError& g = row.geometry;
    if (!g.measured) {
        std::printf(" not measured | not measured |\n");
        return;
    }
    std::printf(g.angle >= 0 ? " %.2f |" : " — |", g.angle);
    if (page.truth.has_corners && !g.found) {
        std::printf(" not found |\n");
    } else {
        std::printf(g.corner >= 0 ? " %.2f |\n" : " — |\n", g.corner);
    }
    std::fflush(stdout);
}

// Declared here because main calls it and its body follows main. Both unnamed namespace blocks are
// the same namespace within this program file, so the declaration and the definition match.
void summarise(const std::vector<Row>& rows, const std::vector<Variant>& variants, bool held_out);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows appear as pages finish
    QGuiApplication app(argc, argv);
    const Options options = parse_options(argc, argv);
    const std::vector<Variant> variants = variants_for(options);

    QTemporaryDir scratch;
    const QString folder =
        options.keep.empty() ? scratch.path() : QString::fromStdString(options.keep);
    const QString cache = QString::fromStdString(options.cache);
    if (!QDir().mkpath(folder) || (!cache.isEmpty() && !QDir().mkpath(cache))) {
        std::fprintf(stderr, "cannot create %s or %s\n", qPrintable(folder), qPrintable(cache));
        return 1;
    }
    OcrPool ocr(cache, options.jobs);
    const bool classic = options.set == "classic";
    const std::vector<bench::PagePlan> plans = bench::page_plans(first_seed_of(options.set));
    const int count = classic ? bench::classic_page_count() : static_cast<int>(plans.size());

    print_header(variants);
    std::vector<Row> rows;
    for (int index = 0; index < count; ++index) {
        if (!options.pages.empty() &&
            std::find(options.pages.begin(), options.pages.end(), index) == options.pages.end()) {
            continue;
        }
        const bool held_out = !classic && plans[static_cast<std::size_t>(index)].seed % 2 == 1;
        if ((options.half == "tune" && held_out) || (options.half == "held-out" && !held_out)) {
            continue;
        }
        const bench::Page page = classic ? bench::make_classic_page(index)
                                         : bench::make_page(plans[static_cast<std::size_t>(index)]);
        Row row{page.plan, held_out, {}, -1, -1, -1, -1, {}, {}};
        std::vector<QString> paths;
        for (const Variant& v : variants) {
            const cv::Mat image = produce(v, page.picture);
            QString stem =
                QString::number(index) + QStringLiteral("-") + QString::fromStdString(v.name);
            stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]+")), QStringLiteral("_"));
            paths.push_back(folder + QStringLiteral("/") + stem + QStringLiteral(".png"));
            if (!cv::imwrite(paths.back().toStdString(), image)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(paths.back()));
                return 1;
            }
            for (std::size_t j = 0; options.jitter && j < std::size(jitter_scales); ++j) {
                cv::Mat scaled;
                cv::resize(image, scaled, cv::Size(), jitter_scales[j], jitter_scales[j],
                           jitter_scales[j] < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
                paths.push_back(folder + QStringLiteral("/") + stem + QStringLiteral("-j") +
                                QString::number(j) + QStringLiteral(".png"));
                if (!cv::imwrite(paths.back().toStdString(), scaled)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(paths.back()));
                    return 1;
                }
            }
            if (page.truth.flat) {
                row.pixels.push_back(pixel_figures(image, page.truth.print));
            }
            if (v.kind == VariantKind::route && page.truth.flat) {
                const bool bw = engine::is_black_and_white(v.settings);
                double& ratio = bw ? row.ink_ratio : row.colour_ink_ratio;
                if (ratio < 0) {
                    ratio = ink_share(image) / std::max(1e-9, page.truth.printed_ink);
                    (bw ? row.ink_f : row.colour_ink_f) = ink_f_measure(image, page.truth.print);
                }
            }
        }
        const std::size_t readings = options.jitter ? 1 + std::size(jitter_scales) : 1;
        const std::vector<std::optional<QString>> texts =
            options.ocr ? ocr.read(paths) : std::vector<std::optional<QString>>(paths.size());
        for (std::size_t v = 0; v < variants.size(); ++v) {
            double sum = 0;
            for (std::size_t r = 0; r < readings; ++r) {
                // Unread counts as every character wrong.
                const std::optional<QString>& text = texts[v * readings + r];
                sum += text ? character_error_rate(*text, page.truth.text) : 1.0;
            }
            row.cer.push_back(options.ocr ? sum / static_cast<double>(readings) : -1.0);
        }
        if (!classic) {
            row.geometry = geometry_error(page);
        }
        print_row(index, row, page);
        rows.push_back(row);
    }
    if (classic) {
        summarise(rows, variants, false);
    } else {
        for (const bool held_out : {false, true}) {
            summarise(rows, variants, held_out);
        }
    }
    return 0;
}

namespace {

// An empty list gives 0 instead of a division by zero.
double mean(const std::vector<double>& v) {
    double s = 0;
    for (const double x : v) {
        s += x;
    }
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Means per variant, and the route's goals: each page within a point of the better of the
// source and the best peer, the mean a tenth of the source's and half the best peer's, the
// triples within two points, the bw ink within 15 % of the print.
void summarise(const std::vector<Row>& rows, const std::vector<Variant>& variants, bool held_out) {
    std::vector<const Row*> half;
    for (const Row& r : rows) {
        if (r.held_out == held_out) {
            half.push_back(&r);
        }
    }
    if (half.empty()) {
        return;
    }
    std::printf("\n%s (%zu pages):\n\n| mean |",
                half.front()->plan.seed < 0 ? "classic pages"
                : held_out                  ? "held-out half"
                                            : "tune half",
                half.size());
    std::vector<double> means(variants.size());
    for (std::size_t v = 0; v < variants.size(); ++v) {
        std::vector<double> all;
        for (const Row* r : half) {
            all.push_back(r->cer[v]);
        }
        means[v] = mean(all);
        std::printf(" %s: %s |", variants[v].name.c_str(), cell(means[v]).c_str());
    }
    std::printf("\n");
    const double best_peer_mean = std::min(means[1], means[2]);
    for (std::size_t v = 3; v < variants.size(); ++v) {
        int over = 0;
        for (const Row* r : half) {
            const double bound = std::min({r->cer[0], r->cer[1], r->cer[2]}) + 0.01;
            if (r->cer[v] > bound + 1e-9) {
                ++over;
                std::printf("  %s: seed %d (%s, %d wide) %s > %s + 1\n", variants[v].name.c_str(),
                            r->plan.seed, bench::kind_name(r->plan.kind), r->plan.width,
                            cell(r->cer[v]).c_str(), cell(bound - 0.01).c_str());
            }
        }
        std::printf(
            "- %s: %d pages above min(source, best peer) + 1; mean %s vs source/10 %s, "
            "best peer/2 %s\n",
            variants[v].name.c_str(), over, cell(means[v]).c_str(), cell(means[0] / 10).c_str(),
            cell(best_peer_mean / 2).c_str());
        std::map<int, std::vector<double>> triples;
        for (const Row* r : half) {
            if (r->plan.triple >= 0) {
                triples[r->plan.triple].push_back(r->cer[v]);
            }
        }
        for (const auto& [id, cers] : triples) {
            const auto [lo, hi] = std::minmax_element(cers.begin(), cers.end());
            std::printf("  triple %d: spread %s points\n", id, cell(*hi - *lo).c_str());
        }
    }
    int flat = 0, within = 0, colour_within = 0;
    std::vector<double> angles, corners;
    std::vector<std::vector<PixelFigures>> pixels(variants.size());
    for (const Row* r : half) {
        for (std::size_t v = 0; v < r->pixels.size(); ++v) {
            pixels[v].push_back(r->pixels[v]);
        }
        if (r->ink_ratio >= 0) {
            ++flat;
            within += std::abs(r->ink_ratio - 1.0) <= 0.15 ? 1 : 0;
            colour_within += std::abs(r->colour_ink_ratio - 1.0) <= 0.15 ? 1 : 0;
        }
        if (r->geometry.angle >= 0 && r->plan.kind == bench::PageKind::crooked_scan) {
            angles.push_back(r->geometry.angle);
        }
        if (r->geometry.corner >= 0) {
            corners.push_back(r->geometry.corner);
        }
    }
    std::printf("- bw ink within 15 %% of the print: %d of %d flat pages (colour: %d)\n", within,
                flat, colour_within);
    for (const PixelFigureLine& line : pixel_figure_lines) {
        if (pixels.front().empty()) {
            break;
        }
        std::printf("- %s, flat pages:", line.label);
        for (std::size_t v = 0; v < variants.size(); ++v) {
            std::vector<double> figures;
            for (const PixelFigures& p : pixels[v]) {
                figures.push_back(p.*line.figure);
            }
            std::printf(" %s %.*f%s", variants[v].name.c_str(), line.decimals, mean(figures),
                        v + 1 < variants.size() ? "," : "\n");
        }
    }
    if (!angles.empty()) {
        std::printf("- crooked scans: angle error worst %.2f, mean %.2f degrees\n",
                    *std::max_element(angles.begin(), angles.end()), mean(angles));
    }
    if (!corners.empty()) {
        std::printf("- photos with four corners in frame: worst corner %.2f %%, mean %.2f %%\n",
                    *std::max_element(corners.begin(), corners.end()), mean(corners));
    }
}

}  // namespace

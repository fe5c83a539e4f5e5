// "效果预览": pixels at 100 % equal to a run's result for every method and style, the
// newest request winning over a slow older one, failures shown as text, and the facts
// shown beside the picture. Renders run on the preview's own worker thread; the tests
// wait for its answers, never for a time.

#include "engine/enhance.h"
#include "engine/memory_budget.h"
#include "support/test_support.h"
#include "ui/image_view.h"
#include "ui/preview_renderer.h"
#include "ui/window_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ui_test {
namespace {

namespace fs = std::filesystem;

constexpr int wait_ms = 120000;  // a bound for waits that end much sooner

// The view as drawn, compared pixel by pixel with `expected` (in source pixels) wherever
// a source pixel lands; answers the number of differing pixels, and how many were compared.
std::pair<long long, long long> compare_drawn(ui::ImageView& view, const cv::Mat& expected) {
    const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_RGB888);
    cv::Mat bgr;
    if (expected.channels() == 1) {
        cv::Mat planes[] = {expected, expected, expected};
        cv::merge(planes, 3, bgr);
    } else {
        bgr = expected;
    }
    long long differing = 0;
    long long compared = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QPointF at = view.to_source(QPointF(x + 0.5, y + 0.5));
            const int sx = static_cast<int>(std::floor(at.x()));
            const int sy = static_cast<int>(std::floor(at.y()));
            if (sx < 0 || sy < 0 || sx >= bgr.cols || sy >= bgr.rows) {
                continue;
            }
            const QRgb shown = drawn.pixel(x, y);
            const cv::Vec3b want = bgr.at<cv::Vec3b>(sy, sx);
            ++compared;
            if (qBlue(shown) != want[0] || qGreen(shown) != want[1] || qRed(shown) != want[2]) {
                ++differing;
            }
        }
    }
    return {differing, compared};
}

class PreviewTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        gui->preview_options().proxy_limit = QSize(240, 180);
    }

    fs::path choose_single(const std::string& name, const cv::Mat& image) {
        const fs::path path = scratch / name;
        test_support::write_image(path, image);
        desktop.file_answer = qs(path);
        sources().mode_button(QStringLiteral("single"))->click();
        button(QStringLiteral("选择内容"))->click();
        return path;
    }

    ui::PreviewWindow& open() {
        button(QStringLiteral("预览效果"))->click();
        EXPECT_NE(gui->preview_window(), nullptr);
        return *gui->preview_window();
    }

    // Opened as small as its layout allows, so that a 640 x 480 source fits the view
    // below the reduced copy's scale (240 / 640).
    ui::PreviewWindow& open_small() {
        ui::PreviewWindow& preview = open();
        preview.resize(10, 10);
        settle(preview);
        EXPECT_LT(preview.view()->zoom(), 240.0 / 640.0);
        return preview;
    }

    // Until the latest request is answered.
    static void settle(ui::PreviewWindow& preview) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.busy() && preview.shown() != nullptr; },
                                    wait_ms));
        QApplication::processEvents();  // a 0 ms refresh may ask for another size
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.busy(); }, wait_ms));
    }

    test_support::ScratchDir scratch;
};

struct Choice {
    const char* method;
    const char* style;
};

void PrintTo(const Choice& c, std::ostream* out) {
    *out << c.method << "_" << c.style;
}

std::vector<Choice> every_method_and_style() {
    std::vector<Choice> choices;
    for (const char* method : {"auto", "opencv", "pil", "document"}) {
        for (const char* style : {"color", "bw"}) {
            choices.push_back({method, style});
        }
    }
    return choices;
}

class PreviewPixelsTest : public PreviewTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(PreviewPixelsTest, At100PercentTheViewShowsExactlyWhatARunWrites) {
    const auto [method, style] = GetParam();
    const fs::path source = choose_single("页.png", test_support::make_text_page(640, 480, 3, 7));
    settings().method_button(QString::fromUtf8(method))->click();
    settings().style_button(QString::fromUtf8(style))->click();
    ui::PreviewWindow& preview = open_small();
    settle(preview);

    // The whole picture first, from a reduced copy.
    ASSERT_TRUE(preview.shown()->error.empty()) << preview.shown()->error;
    EXPECT_FALSE(preview.shown()->full_size);
    EXPECT_EQ(preview.shown()->after.size(), cv::Size(240, 180));
    preview.resize(1000, 720);

    // The run's result, written losslessly and read back.
    const fs::path written = scratch / "run.png";
    ASSERT_TRUE(engine::enhance_image_file(source, written, gui->current_settings()).ok);
    const cv::Mat expected = decode_file(written);

    preview.view()->set_divider(0.0);  // all "after"
    preview.view()->show_actual_size(QPointF(320, 240));
    settle(preview);
    ASSERT_TRUE(preview.shown()->full_size);
    EXPECT_EQ(test_support::count_differences(preview.shown()->after, expected), 0);
    const auto [differing, compared] = compare_drawn(*preview.view(), expected);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(compared, 100000) << "the source fills most of the view";

    // "before" is the source as a run decodes it.
    preview.view()->set_divider(1.0);
    const auto [before_differing, before_compared] =
        compare_drawn(*preview.view(), decode_file(source));
    EXPECT_EQ(before_differing, 0);
    EXPECT_EQ(before_compared, compared);
}

INSTANTIATE_TEST_SUITE_P(EveryMethodAndStyle, PreviewPixelsTest,
                         ::testing::ValuesIn(every_method_and_style()),
                         [](const ::testing::TestParamInfo<Choice>& row) {
                             return std::string(row.param.method) + "_" + row.param.style;
                         });

// A page photographed on a dark desk, turned and in perspective: the document route crops
// and straightens it, so the result is not the source's size.
cv::Mat photographed_page() {
    const cv::Mat page = test_support::make_text_page(300, 400, 3, 5);
    cv::Mat photo(480, 640, CV_8UC3, cv::Scalar(40, 38, 42));
    const cv::Point2f from[4] = {{0, 0}, {299, 0}, {299, 399}, {0, 399}};
    const cv::Point2f to[4] = {{190, 50}, {470, 90}, {440, 440}, {150, 400}};
    cv::warpPerspective(page, photo, cv::getPerspectiveTransform(from, to), photo.size(),
                        cv::INTER_AREA, cv::BORDER_TRANSPARENT);
    return photo;
}

// Side by side: the page outline over "原图", and at 100 % the "效果" pane shows exactly
// the pixels of the straightened page a run writes.
TEST_F(PreviewTest, AStraightenedPageIsShownSideBySideWithItsOutline) {
    const fs::path source = choose_single("photo.png", photographed_page());
    settings().method_button(QStringLiteral("document"))->click();
    ui::PreviewWindow& preview = open_small();
    settle(preview);
    ASSERT_TRUE(preview.shown()->error.empty()) << preview.shown()->error;
    EXPECT_TRUE(preview.view()->side_by_side());
    EXPECT_EQ(preview.shown()->page_outline.size(), 4u);

    const fs::path written = scratch / "run.png";
    ASSERT_TRUE(engine::enhance_image_file(source, written, gui->current_settings()).ok);
    const cv::Mat expected = decode_file(written);
    ASSERT_NE(expected.size(), cv::Size(640, 480)) << "the page was not straightened";
    cv::Mat expected_bgr = expected;
    if (expected.channels() == 1) {
        cv::cvtColor(expected, expected_bgr, cv::COLOR_GRAY2BGR);
    }

    preview.resize(1200, 720);
    preview.view()->show_actual_size(QPointF(320, 240));
    settle(preview);
    ASSERT_TRUE(preview.shown()->full_size);
    EXPECT_EQ(test_support::count_differences(preview.shown()->after, expected), 0);
    EXPECT_EQ(preview.shown()->result_size, expected.size());

    // The "效果" pane, pixel by pixel: both panes share the zoom and are centred alike.
    ui::ImageView& view = *preview.view();
    const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_RGB888);
    const QPointF centring(std::floor((expected.cols - 640) / 2.0),
                           std::floor((expected.rows - 480) / 2.0));
    long long differing = 0, compared = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = drawn.width() / 2 + 8; x < drawn.width(); ++x) {
            const QPointF at = view.to_source(QPointF(x + 0.5, y + 0.5)) + centring;
            const int sx = static_cast<int>(std::floor(at.x()));
            const int sy = static_cast<int>(std::floor(at.y()));
            if (sx < 0 || sy < 0 || sx >= expected.cols || sy >= expected.rows || y < 40) {
                continue;  // outside the page, or under the pane's name
            }
            const cv::Vec3b want = expected_bgr.at<cv::Vec3b>(sy, sx);
            const QRgb shown = drawn.pixel(x, y);
            ++compared;
            differing +=
                qBlue(shown) != want[0] || qGreen(shown) != want[1] || qRed(shown) != want[2];
        }
    }
    EXPECT_EQ(differing, 0) << compared;
    EXPECT_GT(compared, 20000);
}

TEST_F(PreviewTest, FollowsTheSettingsAndShowsSizeAndEstimate) {
    choose_single("a.png", test_support::make_text_page(640, 480, 3, 3));
    ui::PreviewWindow& preview = open_small();
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("效果预览"));
    settle(preview);
    EXPECT_EQ(preview.size_text(), QStringLiteral("原图 640 × 480 像素（0.3 MP）"));
    EXPECT_TRUE(preview.time_text().startsWith(QStringLiteral("全尺寸处理预计约 ")))
        << preview.time_text().toStdString();
    EXPECT_TRUE(preview.busy_text().isEmpty());
    const cv::Mat grey_result = preview.shown()->after.clone();
    EXPECT_EQ(grey_result.channels(), 1);  // start-up style: black and white

    settings().style_button(QStringLiteral("color"))->click();
    settle(preview);
    EXPECT_EQ(preview.shown()->after.channels(), 3);

    // A slider moved by the user renders again with its value.
    const cv::Mat before_move = preview.shown()->after.clone();
    gui->contrast_scale()->setValue(gui->contrast_scale()->maximum());
    settle(preview);
    EXPECT_GT(test_support::count_differences(preview.shown()->after, before_move), 0);
    EXPECT_EQ(gui->current_settings().contrast, 3.0);

    preview.view()->show_actual_size();
    settle(preview);
    EXPECT_TRUE(preview.time_text().startsWith(QStringLiteral("全尺寸处理用时 ")))
        << preview.time_text().toStdString();
}

TEST_F(PreviewTest, BrokenFileShowsItsFailureAndNoPicture) {
    const fs::path good = scratch / "good.png";
    const fs::path bad = scratch / "bad.png";
    test_support::write_image(good, test_support::make_text_page(160, 120, 3));
    std::ofstream(bad, std::ios::binary) << "not an image";
    desktop.files_answer = {qs(good), qs(bad)};
    button(QStringLiteral("选择内容"))->click();
    ui::PreviewWindow& preview = open();
    settle(preview);
    ASSERT_TRUE(preview.shown()->error.empty());

    QTest::keyClick(preview.view(), Qt::Key_PageDown);
    settle(preview);
    EXPECT_FALSE(preview.shown()->error.empty());
    EXPECT_TRUE(preview.view()->message().startsWith(QStringLiteral("无法预览: ")));
    EXPECT_TRUE(preview.view()->grab().toImage().pixelColor(5, 5) == QColor(64, 64, 64))
        << "no picture is left behind the text";
    EXPECT_TRUE(preview.size_text().isEmpty());

    QTest::keyClick(preview.view(), Qt::Key_PageDown);  // round to the first again
    settle(preview);
    EXPECT_TRUE(preview.shown()->error.empty());
    EXPECT_TRUE(preview.view()->message().isEmpty());
}

// The preview reads and decodes as a run does: a source (or a result) that does not fit
// the memory budget fails with the run's text instead of being decoded, and a source kept
// from an earlier render is held to the budget of the settings asked for now.
TEST(PreviewRenderTest, SourceOverTheMemoryBudgetFailsAsInARun) {
    test_support::ScratchDir dir;
    const fs::path source = dir / "page.png";
    test_support::write_image(source, test_support::make_text_page(800, 600, 3));
    const engine::RunSettings settings{engine::Method::pil, engine::ColorMode::color, 1.5, 2.0};
    struct BudgetBack {
        ~BudgetBack() { engine::set_memory_budget(0); }
    } budget_back;
    const auto refused = [&](const ui::PreviewRequest& request, ui::SourceCache& cache) {
        const ui::PreviewImage image = ui::render_preview(request, cache);
        return image.error.rfind("图片过大: ", 0) == 0 && image.before.empty();
    };

    ui::SourceCache cache;
    ASSERT_TRUE(ui::render_preview({source, {}, settings}, cache).error.empty());
    engine::set_memory_budget(std::uint64_t{1} << 20);  // far below 800x600 of any route
    EXPECT_TRUE(refused({source, {}, settings}, cache)) << "the kept source";
    ui::SourceCache fresh;
    EXPECT_TRUE(refused({source, {}, settings, true}, fresh)) << "a new source";
    test_support::write_image(dir / "tiny.png", test_support::make_text_page(8, 6, 3));
    EXPECT_TRUE(refused({dir / "tiny.png", source, settings}, fresh)) << "a result";
    EXPECT_EQ(engine::enhance_image_file(source, dir / "out.png", settings).error,
              ui::render_preview({source, {}, settings}, fresh).error);
}

// The quick look at a JPEG comes from a decode reduced in the DCT: the whole picture at the
// reduced size, close to the full decode shrunk; full size is the run's own decode exactly.
TEST(PreviewRenderTest, ProxyOfAJpegIsReducedAndFullSizeIsTheRunsDecode) {
    test_support::ScratchDir dir;
    const fs::path source = dir / "photo.jpg";
    test_support::write_image(source, test_support::make_text_page(640, 480, 3, 9));
    const cv::Mat whole = engine::read_and_decode(source, {});
    const engine::RunSettings settings{engine::Method::pil, engine::ColorMode::color, 1.0, 1.0};
    ui::SourceCache cache;
    ui::PreviewRequest request{source, {}, settings};
    request.proxy_limit = {200, 200};

    const ui::PreviewImage proxy = ui::render_preview(request, cache);
    ASSERT_TRUE(proxy.error.empty()) << proxy.error;
    EXPECT_FALSE(proxy.full_size);
    EXPECT_EQ(proxy.source_size, cv::Size(640, 480));
    ASSERT_EQ(proxy.before.size(), cv::Size(200, 150));
    cv::Mat shrunk;
    cv::resize(whole, shrunk, proxy.before.size(), 0, 0, cv::INTER_AREA);
    EXPECT_LT(cv::norm(proxy.before, shrunk, cv::NORM_L1) / static_cast<double>(shrunk.total() * 3),
              3.0);

    request.full_size = true;
    const ui::PreviewImage full = ui::render_preview(request, cache);
    ASSERT_TRUE(full.full_size);
    EXPECT_EQ(test_support::count_differences(full.before, whole), 0);

    // A rewritten file is decoded anew, at its new size. The route keeps the size, so the
    // result is the source's size exactly, whatever the rounding of the copy's sides
    // (200 x 149 here, which scaled back would be 641 x 478).
    test_support::write_image(source, test_support::make_text_page(641, 479, 3, 9));
    request.full_size = false;
    const ui::PreviewImage rewritten = ui::render_preview(request, cache);
    EXPECT_EQ(rewritten.source_size, cv::Size(641, 479));
    EXPECT_EQ(rewritten.before.size(), cv::Size(200, 149));
    EXPECT_EQ(rewritten.result_size, cv::Size(641, 479));
}

TEST_F(PreviewTest, TabReachesEveryControlOfThePreviewAndClosingTheWindowHidesIt) {
    choose_single("a.png", test_support::make_text_page(40, 30, 3));
    ui::PreviewWindow& preview = open();
    settle(preview);
    preview.activateWindow();
    preview.source_list()->setFocus();
    std::vector<QWidget*> reached;
    for (int i = 0; i < 5; ++i) {
        reached.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const std::vector<QWidget*> controls = {preview.source_list(), preview.fit_button(),
                                            preview.actual_size_button(),
                                            preview.read_text_button(), preview.view()};
    EXPECT_EQ(reached, controls);
    EXPECT_EQ(QApplication::focusWidget(), controls.front()) << "round to the first";

    gui->on_closing();
    EXPECT_FALSE(preview.isVisible());
}

TEST_F(PreviewTest, ButtonIsEnabledOnceASourceIsChosen) {
    EXPECT_FALSE(button(QStringLiteral("预览效果"))->isEnabled());
    choose_single("a.png", test_support::make_text_page(40, 30, 3));
    EXPECT_TRUE(button(QStringLiteral("预览效果"))->isEnabled());
}

// The view's keys: the arrows pan no farther than the picture's edges (a picture larger
// than the view keeps the view inside it), Shift with Left or Right moves the divider, and
// a frame in the highlight colour shows while the view has the focus.
TEST(ImageViewTest, KeysMoveTheDividerAndNeverPanPastThePicture) {
    ui::ImageView view;
    view.resize(200, 100);
    QImage picture(400, 300, QImage::Format_RGB888);
    picture.fill(Qt::black);
    view.set_source_size(picture.size());
    view.set_images(picture, picture, 1.0);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.show_actual_size(QPointF(200, 150));

    const auto press = [&](Qt::Key key, int times, Qt::KeyboardModifiers modifiers = {}) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(&view, key, modifiers);
        }
    };
    const auto top_left = [&] { return view.to_source(QPointF(0, 0)); };
    // The view's own size (a window manager may give it another than asked for).
    const double right = picture.width() - view.width();
    const double bottom = picture.height() - view.height();
    ASSERT_GT(right, 0);
    ASSERT_GT(bottom, 0);
    struct Row {
        Qt::Key key;
        QPointF top_left;  // the source point at the view's top-left corner afterwards
    };
    for (const Row& row : {Row{Qt::Key_Left, {0, top_left().y()}}, Row{Qt::Key_Up, {0, 0}},
                           Row{Qt::Key_Right, {right, 0}}, Row{Qt::Key_Down, {right, bottom}}}) {
        press(row.key, 30);
        EXPECT_EQ(top_left(), row.top_left) << row.key;
    }

    EXPECT_EQ(view.divider(), 0.5);
    press(Qt::Key_Left, 1, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(view.divider(), 0.45);
    EXPECT_EQ(top_left(), QPointF(right, bottom)) << "Shift+arrow moves no picture";
    press(Qt::Key_Left, 30, Qt::ShiftModifier);
    EXPECT_EQ(view.divider(), 0.0);
    press(Qt::Key_Right, 30, Qt::ShiftModifier);
    EXPECT_EQ(view.divider(), 1.0);

    const QColor highlight = view.palette().color(QPalette::Highlight);
    ASSERT_TRUE(view.hasFocus());
    EXPECT_EQ(view.grab().toImage().pixelColor(0, 50), highlight);
    view.clearFocus();
    EXPECT_NE(view.grab().toImage().pixelColor(0, 50), highlight);
}

// A render that paints its request's contrast; the first one waits at the gate.
struct RecordingRender {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<double>> calls = std::make_shared<std::vector<double>>();

    ui::RenderFunction function() const {
        return [gate = gate, mutex = mutex, calls = calls](const ui::PreviewRequest& request) {
            bool first = false;
            {
                const std::lock_guard lock(*mutex);
                first = calls->empty();
                calls->push_back(request.settings.contrast);
            }
            if (first) {
                gate->arrive_and_wait();
            }
            ui::PreviewImage image;
            image.source_size = {8, 8};
            image.full_size = true;
            image.before = cv::Mat(8, 8, CV_8UC1, cv::Scalar(0));
            image.after = cv::Mat(8, 8, CV_8UC1, cv::Scalar(request.settings.contrast * 50));
            return image;
        };
    }
    std::vector<double> seen() const {
        const std::lock_guard lock(*mutex);
        return *calls;
    }
};

TEST(PreviewRendererTest, NewestRequestWinsAndAStaleAnswerIsNeverDelivered) {
    RecordingRender render;
    std::vector<std::uint64_t> delivered;
    std::vector<bool> busy_marks;
    ui::PreviewRenderer renderer(
        render.function(),
        [&](const ui::PreviewImage& image) { delivered.push_back(image.serial); },
        [&](bool busy) { busy_marks.push_back(busy); });
    const auto ask = [&](double contrast) {
        ui::PreviewRequest request;
        request.settings.contrast = contrast;
        return renderer.request(request);
    };

    ask(1.0);
    ASSERT_TRUE(render.gate->wait_for_arrival());
    ask(2.0);  // superseded before it starts
    const std::uint64_t last = ask(3.0);
    EXPECT_TRUE(renderer.busy());
    render.gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !renderer.busy(); }, wait_ms));
    QApplication::processEvents();

    EXPECT_EQ(render.seen(), (std::vector<double>{1.0, 3.0})) << "no stale render runs";
    EXPECT_EQ(delivered, std::vector<std::uint64_t>{last});
    EXPECT_EQ(busy_marks, (std::vector<bool>{true, false}));
}

// A route that ends only when its request is cancelled (contrast below 2), else at once.
// The slow one then waits for `released` too, so that a renderer that waited for it
// on closing would be caught: the wait gives up after a bound and says so.
struct CancellableRender {
    struct State {
        std::atomic<int> slow_started{0};
        std::atomic<bool> cancelled_seen{false};
        std::atomic<bool> released{false};
        std::atomic<bool> gave_up{false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    ui::RenderFunction function() const {
        return [state = state](const ui::PreviewRequest& request) {
            if (request.settings.contrast < 2.0) {
                ++state->slow_started;
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!engine::is_cancelled(request.cancel) || !state->released) {
                    if (std::chrono::steady_clock::now() > bound) {
                        state->gave_up = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                state->cancelled_seen = engine::is_cancelled(request.cancel);
                throw engine::Cancelled();
            }
            ui::PreviewImage image;
            image.before = cv::Mat(4, 4, CV_8UC1, cv::Scalar(0));
            image.after = image.before;
            return image;
        };
    }
};

TEST(PreviewRendererTest, SupersededOrClosedRenderIsCancelledAndNeverWaitedFor) {
    CancellableRender render;
    std::vector<std::uint64_t> delivered;
    const auto ask = [](ui::PreviewRenderer& renderer, double contrast) {
        ui::PreviewRequest request;
        request.settings.contrast = contrast;
        return renderer.request(request);
    };
    {
        ui::PreviewRenderer renderer(
            render.function(),
            [&](const ui::PreviewImage& image) { delivered.push_back(image.serial); }, [](bool) {});
        render.state->released = true;
        ask(renderer, 1.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return render.state->slow_started == 1; }, wait_ms));
        const std::uint64_t newest = ask(renderer, 3.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !renderer.busy(); }, wait_ms));
        EXPECT_TRUE(render.state->cancelled_seen) << "the superseded render was cancelled";
        EXPECT_EQ(delivered, std::vector<std::uint64_t>{newest});
    }

    CancellableRender closing;
    {
        ui::PreviewRenderer renderer(
            closing.function(), [](const ui::PreviewImage&) {}, [](bool) {});
        ask(renderer, 1.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closing.state->slow_started == 1; }, wait_ms));
    }  // closes while the render is busy: returns without waiting for it
    closing.state->released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.state->cancelled_seen.load(); }, wait_ms));
    EXPECT_FALSE(closing.state->gave_up) << "closing waited for the busy render";
}

// A factor the chosen route does not read leaves the picture as it is, with no render; one
// it reads renders again.
TEST_F(PreviewTest, OnlySettingsTheRouteReadsRenderAgain) {
    RecordingRender render;
    render.gate->open();
    gui->preview_options().render = render.function();
    choose_single("a.png", test_support::make_text_page(40, 30, 3));
    settings().method_button(QStringLiteral("opencv"))->click();
    ui::PreviewWindow& preview = open();
    settle(preview);
    const std::size_t first = render.seen().size();
    const std::uint64_t shown = preview.shown()->serial;

    gui->contrast_scale()->setValue(gui->contrast_scale()->maximum());
    QApplication::processEvents();
    EXPECT_FALSE(preview.busy());
    EXPECT_EQ(render.seen().size(), first) << "the OpenCV route reads no factor";
    EXPECT_EQ(preview.shown()->serial, shown);

    settings().method_button(QStringLiteral("pil"))->click();
    settle(preview);
    EXPECT_EQ(render.seen().size(), first + 1);
    gui->contrast_scale()->setValue(gui->contrast_scale()->minimum());
    settle(preview);
    EXPECT_EQ(render.seen().size(), first + 2) << "the enhancer reads it";
    EXPECT_EQ(render.seen().back(), gui->current_settings().contrast);
}

// A render of a 640 x 480 source whose route takes `seconds_per_pixel` (told, not spent),
// recording the proxy limit of each request.
struct CostedRender {
    struct State {
        std::mutex mutex;
        std::vector<cv::Size> limits;
        double seconds_per_pixel = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    ui::RenderFunction function() const {
        return [state = state](const ui::PreviewRequest& request) {
            const std::lock_guard lock(state->mutex);
            state->limits.push_back(request.proxy_limit);
            ui::PreviewImage image;
            image.source_size = {640, 480};
            const cv::Size size = ui::proxy_size(image.source_size, request.proxy_limit);
            image.before = cv::Mat(size, CV_8UC1, cv::Scalar(0));
            image.after = image.before;
            image.result_size = image.source_size;
            image.scale = size.width / 640.0;
            image.route_seconds = state->seconds_per_pixel * size.area();
            return image;
        };
    }
    // The limits asked for since the last call.
    std::vector<cv::Size> take() const {
        const std::lock_guard lock(state->mutex);
        return std::exchange(state->limits, {});
    }
    void set_cost(double seconds_for_the_copy) const {
        const std::lock_guard lock(state->mutex);
        state->seconds_per_pixel = seconds_for_the_copy / (240.0 * 180.0);
    }
};

// A route too slow for the reduced copy (240 x 180 here) to answer a change at once first
// renders a smaller copy, its sides reduced by the square root of the excess (no less than
// a third); a quick route renders the copy alone. The cost is the route's last measured.
TEST_F(PreviewTest, ASlowRouteAnswersFirstWithASmallerLook) {
    CostedRender render;
    gui->preview_options().render = render.function();
    choose_single("a.png", test_support::make_text_page(40, 30, 3));
    settings().method_button(QStringLiteral("pil"))->click();
    render.set_cost(0.16);
    ui::PreviewWindow& preview = open_small();
    settle(preview);
    render.take();
    struct Step {
        double cost;  // seconds of the route on the reduced copy, from this render on
        std::vector<cv::Size> asked;
    };
    const cv::Size copy(240, 180);
    const std::vector<Step> steps = {{0.16, {{120, 90}, copy}},   // 4 x the 0.04 s: half sides
                                     {0.001, {{120, 90}, copy}},  // still measured slow
                                     {0.001, {copy}},             // measured quick now
                                     {10.0, {copy}},
                                     {10.0, {{80, 60}, copy}}};  // a third at most
    int position = 0;
    for (const Step& step : steps) {
        render.set_cost(step.cost);
        position += 50;
        gui->contrast_scale()->setValue(position);
        settle(preview);
        EXPECT_EQ(render.take(), step.asked) << "cost " << step.cost;
        EXPECT_EQ(preview.shown()->after.size(), copy);
    }
}

TEST_F(PreviewTest, SlowRenderSupersededWhileASliderMovesNeverPaintsOverTheNewest) {
    RecordingRender render;
    gui->preview_options().render = render.function();
    choose_single("a.png", test_support::make_text_page(40, 30, 3));
    settings().method_button(QStringLiteral("pil"))->click();
    ui::PreviewWindow& preview = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return render.gate->arrived(); }, wait_ms));
    EXPECT_EQ(preview.busy_text(), QStringLiteral("正在计算…"));

    // A drag: several positions while the first render is held.
    for (const int position : {100, 400, 700, gui->contrast_scale()->maximum()}) {
        gui->contrast_scale()->setValue(position);
        QApplication::processEvents();
    }
    render.gate->open();
    settle(preview);

    const std::vector<double> seen = render.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LE(seen.size(), 3u) << "at most one render between the held one and the newest";
    EXPECT_EQ(seen.back(), 3.0);
    EXPECT_EQ(preview.shown()->after.at<std::uint8_t>(0, 0), 150) << "the newest contrast";
    EXPECT_TRUE(preview.busy_text().isEmpty());
}

}  // namespace
}  // namespace ui_test

#pragma once
// "效果预览": one source of the current selection before and after, live with the main
// window's settings. A reduced copy as large as the view's device pixels is rendered while
// the whole picture is shown (it follows the view when it grows), preceded by a smaller
// first look when the route is too slow for that copy to answer a change at once; once the view zooms past
// that copy's own size (100 % and above always), the source is decoded whole and the
// full-size render takes over, whose pixels are exactly those a run writes. Rendering runs on the
// PreviewRenderer's worker; a busy mark shows while it runs.

#include "engine/settings.h"
#include "ui/preview_renderer.h"
#include "ui/preview_text.h"

#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ui {

class ImageView;

struct PreviewOptions {
    RenderFunction render;             // empty: the engine's rendering
    ReadFunction read;                 // empty: Tesseract on the full-size result
    std::optional<QSize> proxy_limit;  // empty: the view's size in device pixels
};

class PreviewWindow : public QWidget {
  public:
    explicit PreviewWindow(PreviewOptions options = {}, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The current selection; the source shown stays when it is still part of it.
    void set_sources(const std::vector<std::filesystem::path>& sources);
    // The main window's settings: a change renders again (a result on show goes live).
    void set_settings(const engine::RunSettings& settings);
    // Shows a result a run has written, with `source` (may be empty) as "before".
    void show_result(const std::filesystem::path& result, const std::filesystem::path& source);
    // Shows the window and brings it to the front.
    void present();
    void show_source(int index);

    ImageView* view() const { return view_; }
    QComboBox* source_list() const { return source_list_; }
    QPushButton* fit_button() const { return fit_button_; }
    QPushButton* actual_size_button() const { return actual_button_; }
    // "识别文字" and the read-only panel its text appears in (hidden until first asked).
    QPushButton* read_text_button() const { return read_button_; }
    QPlainTextEdit* text_panel() const { return text_panel_; }
    bool reading_text() const { return text_reader_->busy(); }
    bool busy() const { return renderer_->busy(); }
    QString size_text() const;
    QString time_text() const;
    QString busy_text() const;
    // The latest answer that is shown (null before any).
    const PreviewImage* shown() const { return shown_ ? &*shown_ : nullptr; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void build();
    void changed();  // settings, source or result changed: everything renders again
    void refresh();  // asks for what the view needs now, or shows what is there
    bool wants_full_size() const;
    // The size the reduced copy fits: the view's in device pixels, unless fixed by the options.
    cv::Size proxy_limit() const;
    // True when the reduced copy at hand has as many pixels as the view needs at fit.
    bool proxy_is_current() const;
    // The limit of a first look, smaller than `limit`, for a route too slow to answer a
    // change at once at `limit`; empty when the reduced copy itself is quick enough.
    cv::Size first_look_limit(cv::Size limit) const;
    void delivered(const PreviewImage& image);
    void show_image(const PreviewImage& image);
    void show_if_new(const PreviewImage& image);
    void set_busy(bool busy);
    void read_text();  // asks for the text of what "效果" shows now
    void text_delivered(const PreviewText& text);

    ImageView* view_ = nullptr;
    QComboBox* source_list_ = nullptr;
    QPushButton* fit_button_ = nullptr;
    QPushButton* actual_button_ = nullptr;
    QPushButton* read_button_ = nullptr;
    QPlainTextEdit* text_panel_ = nullptr;
    QLabel* size_label_ = nullptr;
    QLabel* time_label_ = nullptr;
    QLabel* busy_label_ = nullptr;
    QTimer* refresh_timer_ = nullptr;

    std::optional<cv::Size> fixed_proxy_limit_;
    std::vector<std::filesystem::path> sources_;
    std::filesystem::path source_;
    std::filesystem::path result_;  // not empty: a written result is shown
    engine::RunSettings settings_;

    // Answers of the current state (cleared by changed()), and what was last asked.
    enum class Ask { first_look, proxy, full };
    std::optional<PreviewImage> first_look_;
    std::optional<PreviewImage> proxy_;
    std::optional<PreviewImage> full_;
    std::optional<PreviewImage> shown_;
    std::optional<Ask> asked_;       // the kind of the request under way, if any
    cv::Size asked_limit_;           // the proxy limit of the request under way
    cv::Size proxy_limit_of_;        // the limit `proxy_` was rendered for
    std::uint64_t state_ = 0;        // counts the changes of source, settings or result
    std::uint64_t asked_state_ = 0;  // the state the request under way renders
    cv::Size source_size_;           // of the current source, once known
    // The route's time per pixel of the last render of each route and style.
    std::map<std::pair<int, int>, double> seconds_per_pixel_;

    std::unique_ptr<PreviewRenderer> renderer_;
    std::unique_ptr<PreviewTextReader> text_reader_;
};

}  // namespace ui

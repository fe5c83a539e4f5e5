// The window's frame: start-up sequence, styles, header, body grid and the hook on the close
// request. The sections are built in the order of the window's focus chain.

#include "ui/grid_place.h"
#include "ui/log_panel.h"
#include "ui/run_controller.h"
#include "ui/settings_panel.h"
#include "ui/source_selection.h"
#include "ui/style_choice.h"
#include "ui/summary_bar.h"
#include "ui/text_enhancer_gui.h"
#include "window/scroll_panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>

#include <string>
#include <vector>

namespace ui {

namespace {

const QString maker_address = QStringLiteral("https://www.quorvel.com");
const QString maker_domain = QStringLiteral("quorvel.com");

constexpr QSize window_size(1150, 899);
constexpr QSize window_minimum(860, 620);
constexpr int outer_padding = 12;
constexpr int panel_gap = 10;  // between the left-hand column and the parameter panel

}  // namespace

TextEnhancerGUI::TextEnhancerGUI(QWidget* root, DesktopServices& desktop)
    : root_(root), desktop_(desktop), context_(std::make_unique<QObject>()) {
    root_->setWindowTitle(QStringLiteral("Quorvel图片文字清晰化工具 ") + maker_address);
    root_->resize(window_size);
    root_->setMinimumSize(window_minimum);
    // One application font for every widget; the log view sets its own.
    const QFont text_font(QStringLiteral("Microsoft YaHei UI"), 10);
    QApplication::setFont(text_font);
    root_->setFont(text_font);  // the root exists already: its children follow it
    setup_styles();
    create_widgets();
    link_preview();
    accept_drops();
    // Start-up: the default preset's factors and its log line, then the summary bar.
    apply_preset();
    update_file_summary();
}

TextEnhancerGUI::~TextEnhancerGUI() {
    context_.reset();  // no handler, timer or hook of this window runs from here on
    run_->end_worker();
}

void TextEnhancerGUI::setup_styles() {
    std::vector<std::string> available;
    for (const QString& key : QStyleFactory::keys()) {
        available.push_back(key.toStdString());
    }
    if (const auto style = choose_style(available)) {
        QApplication::setStyle(QString::fromStdString(*style));
    }
    // Paddings for every widget of a class, within this window.
    root_->setStyleSheet(
        QStringLiteral("QPushButton { padding: 4px 8px; }"
                       "QLineEdit { padding: 4px; }"
                       "QComboBox { padding: 3px; }"));
}

void TextEnhancerGUI::create_widgets() {
    QGridLayout* root_grid = make_grid(root_, 0);
    root_grid->setRowStretch(0, 1);
    root_grid->setColumnStretch(0, 1);

    auto* outer = new QWidget(root_);
    QGridLayout* grid = make_grid(outer, outer_padding);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);
    place(root_grid, outer, 0, 0, Sticky::nsew);

    create_header(outer, grid);
    summary_ = std::make_unique<SummaryBar>(outer, grid);
    create_body(outer, grid);
    hook_close_request();
}

void TextEnhancerGUI::create_header(QWidget* outer, QGridLayout* outer_grid) {
    auto* header = new QWidget(outer);
    QGridLayout* grid = make_grid(header, QMargins(4, 2, 4, 10));
    grid->setColumnStretch(0, 1);
    place(grid, new QLabel(QStringLiteral("图片文字清晰化工具"), header), 0, 0, Sticky::w);
    place(grid,
          new QLabel(QStringLiteral("适合批量增强截图、扫描件、聊天记录、文档照片中的文字可读性"),
                     header),
          1, 0, Sticky::w, Pad(0, 4, 0, 0));
    place(grid, new QLabel(maker_domain, header), 0, 1, Sticky::e);
    place(outer_grid, header, 0, 0, Sticky::ew);
}

void TextEnhancerGUI::create_body(QWidget* outer, QGridLayout* outer_grid) {
    auto* body = new QWidget(outer);
    QGridLayout* grid = make_grid(body, 0);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(0, 1);

    auto* left = new QWidget(body);
    QGridLayout* left_grid = make_strip(left, 0);
    left_grid->setRowStretch(2, 1);
    place(grid, left, 0, 0, Sticky::nsew, Pad(0, 0, panel_gap, 0));

    QObject* context = context_.get();
    const auto to_log = [this](const QString& message) { log(message); };
    panel_ = std::make_unique<ScrollPanel>(body, grid, context);
    sources_ = std::make_unique<SourceSelection>(
        left, left_grid, context, desktop_, root_,
        SourceSelection::Hooks{to_log, [this] { update_file_summary(); }});
    log_ = std::make_unique<LogPanel>(left, left_grid, context);
    settings_ =
        std::make_unique<SettingsPanel>(panel_->content(), panel_->content_grid(), context, to_log);
    run_ = std::make_unique<RunController>(body, grid, context, desktop_, root_, *log_, *summary_);
    place(outer_grid, body, 2, 0, Sticky::nsew);

    QObject::connect(run_->start_button(), &QPushButton::clicked, context,
                     [this] { start_processing(); });
    QObject::connect(run_->preview_button(), &QPushButton::clicked, context,
                     [this] { open_preview(); });
}

void TextEnhancerGUI::hook_close_request() {
    // The close request never closes the window by itself: on_closing decides.
    auto* close_hook = new EventHook(context_.get(), [this](QObject*, QEvent* event) {
        if (event->type() != QEvent::Close) {
            return false;
        }
        event->ignore();
        on_closing();
        return true;
    });
    root_->installEventFilter(close_hook);
}

void TextEnhancerGUI::destroy_window() {
    window_destroyed_ = true;
    run_->shut_down();
    panel_->unbind_wheel();
    if (preview_window_ != nullptr) {
        preview_window_->hide();  // a window of its own: hiding the root leaves it shown
    }
    root_->hide();
    // Ends the event loop when one runs; the program then ends (see app/main.cpp).
    QCoreApplication::quit();
}

}  // namespace ui

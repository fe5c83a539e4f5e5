// The window's frame: start-up sequence, styles, header, summary bar, body grid, log view
// and action section, and the hook on the close request.

#include "ui/grid_place.h"
#include "ui/style_choice.h"
#include "ui/text_enhancer_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ui {

namespace {

const QString maker_address = QStringLiteral("https://www.quorvel.com");
const QString maker_domain = QStringLiteral("quorvel.com");

constexpr int log_lines = 14;
constexpr int log_padding = 8;

// The log view asks for 14 lines of its own font; the grid stretches it from there.
class LogView : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    // Adds the document margin and the frame on both sides to the text height. With a line spacing
    // of 15 and a frame of 1 this gives 14 * 15 + 2 * 8 + 2 * 1 = 228 pixels. The width stays that
    // of the base class.
    QSize sizeHint() const override {
        const QSize base = QPlainTextEdit::sizeHint();
        const int height =
            log_lines * fontMetrics().lineSpacing() + 2 * log_padding + 2 * frameWidth();
        return {base.width(), height};
    }
};

QFont log_font() {
    QFont font(QStringLiteral("Consolas"), 10);
    // setFamilies replaces the family given to the constructor, so Consolas is named again as
    // first choice. The style hint and fixed pitch steer the font match when neither family is
    // found.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

}  // namespace

// The order of the steps matters. context_ comes first because the timer, the connections and the
// close hook hang on it; the application font precedes the widgets because the progress label is
// measured with it; the start-up choices and the summary come after create_widgets, which makes
// the widgets they show in.
TextEnhancerGUI::TextEnhancerGUI(QWidget* root_window, DesktopServices& desktop)
    : root(root_window), desktop_(desktop), context_(std::make_unique<QObject>()) {
    // Title, size and minimum size.
    root->setWindowTitle(QStringLiteral("Quorvel图片文字清晰化工具 ") + maker_address);
    root->resize(1150, 899);
    root->setMinimumSize(860, 620);
    // Fonts: one application font for every widget; the log view sets its own.
    const QFont text_font(QStringLiteral("Microsoft YaHei UI"), 10);
    QApplication::setFont(text_font);
    root->setFont(text_font);  // the root exists already: its children follow it
    // Run state (fields above), and the drain's timer.
    drain_timer = new QTimer(context_.get());
    // One start gives one timeout, so timeouts do not repeat by themselves: draining goes on only
    // if the timer is started again.
    drain_timer->setSingleShot(true);
    drain_timer->setInterval(drain_interval_ms);
    QObject::connect(drain_timer, &QTimer::timeout, context_.get(), [this] { process_queue(); });
    // Style, then the widget tree.
    setup_styles();
    create_widgets();
    link_preview();
    accept_drops();
    // Start-up choices.
    input_mode.set(QStringLiteral("multiple"));
    processing_method.set(QStringLiteral("pil"));
    color_mode.set(QStringLiteral("bw"));
    // The length is passed explicitly, so the name need not end in a null character.
    scene_preset.set(QString::fromUtf8(run::default_preset_name.data(),
                                       static_cast<qsizetype>(run::default_preset_name.size())));
    // The preset's factors and log line, then the summary bar.
    apply_preset();
    update_file_summary();
}

TextEnhancerGUI::~TextEnhancerGUI() {
    context_.reset();  // no handler, timer or hook of this object runs from here on
    // Raised before finish_worker, so a worker still busy can see the request while it is being
    // ended. The drain timer was a child of context_ and is already deleted, so its pointer must
    // not be used from here on.
    stop_event = true;
    finish_worker();
}

void TextEnhancerGUI::setup_styles() {
    std::vector<std::string> available;
    for (const QString& key : QStyleFactory::keys()) {
        available.push_back(key.toStdString());
    }
    // Without a match among the installed styles, the application keeps the style it has.
    if (const auto style = choose_style(available)) {
        QApplication::setStyle(QString::fromStdString(*style));
    }
    // Paddings for every widget of a class, within this window.
    root->setStyleSheet(
        QStringLiteral("QPushButton { padding: 4px 8px; }"
                       "QLineEdit { padding: 4px; }"
                       "QComboBox { padding: 3px; }"));
}

void TextEnhancerGUI::create_widgets() {
    QGridLayout* root_grid = make_grid(root, 0);
    root_grid->setRowStretch(0, 1);
    root_grid->setColumnStretch(0, 1);

    auto* outer = new QWidget(root);
    QGridLayout* grid = make_grid(outer, 12);
    grid->setColumnStretch(0, 1);
    // Row 2 holds the body and takes the spare height; the header in row 0 and the summary bar in
    // row 1 keep their natural height.
    grid->setRowStretch(2, 1);
    place(root_grid, outer, 0, 0, Sticky::nsew);

    create_header(outer, grid);
    create_summary_bar(outer, grid);
    create_body(outer, grid);

    // The close request never closes the window by itself: on_closing decides.
    auto* close_hook = new EventHook(context_.get(), [this](QObject*, QEvent* event) {
        // Other events are reported as not handled, so the root still gets them.
        if (event->type() != QEvent::Close) {
            return false;
        }
        // An ignored close event makes Qt keep the window. If the close is agreed to,
        // destroy_window hides the root itself, so the event stays ignored in that case too.
        event->ignore();
        on_closing();
        return true;
    });
    root->installEventFilter(close_hook);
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
    // Column 0 takes the spare width, which pushes this label to the right-hand edge.
    place(grid, new QLabel(maker_domain, header), 0, 1, Sticky::e);
    place(outer_grid, header, 0, 0, Sticky::ew);
}

void TextEnhancerGUI::create_summary_bar(QWidget* outer, QGridLayout* outer_grid) {
    auto* bar = new QGroupBox(QStringLiteral("当前状态"), outer);
    QGridLayout* grid = make_grid(bar, 10);
    for (const int column : {1, 3, 5}) {
        grid->setColumnStretch(column, 1);
    }
    // Makes the label and ties it to its variable in one step, so a later set on the variable
    // changes the text on screen.
    const auto value_label = [bar](TextVar& var, const QString& text) {
        auto* label = new QLabel(text, bar);
        var.bind(label);
        return label;
    };
    place(grid, new QLabel(QStringLiteral("已选内容"), bar), 0, 0, Sticky::w);
    place(grid, value_label(file_count_var, QStringLiteral("未选择")), 0, 1, Sticky::w,
          Pad(8, 0, 18, 0));
    place(grid, new QLabel(QStringLiteral("输出位置"), bar), 0, 2, Sticky::w);
    place(grid, value_label(output_summary_var, QStringLiteral("将自动跟随素材目录生成")), 0, 3,
          Sticky::w, Pad(8, 0, 18, 0));
    place(grid, new QLabel(QStringLiteral("当前状态"), bar), 0, 4, Sticky::w);
    place(grid, value_label(status_var, QStringLiteral("就绪")), 0, 5, Sticky::w, Pad(8, 0, 0, 0));
    place(outer_grid, bar, 1, 0, Sticky::ew, Pad(0, 10, 0, 10));
}

void TextEnhancerGUI::create_body(QWidget* outer, QGridLayout* outer_grid) {
    auto* body = new QWidget(outer);
    QGridLayout* grid = make_grid(body, 0);
    // Spare width is shared 3 to 2 between the left column and the parameter panel: about 600 and
    // 400 of 1000 pixels, as far as the minimum widths allow.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(0, 1);

    auto* left = new QWidget(body);
    QGridLayout* left_grid = make_grid(left, 0);
    left_grid->setColumnStretch(0, 1);
    left_grid->setRowStretch(2, 1);
    place(grid, left, 0, 0, Sticky::nsew, Pad(0, 0, 10, 0));

    build_parameter_panel(body, grid);
    // The cast is unchecked: build_parameter_panel must have run and given right_panel a
    // QGridLayout, which the three sections below then fill.
    auto* panel_grid = static_cast<QGridLayout*>(right_panel->layout());

    // Qt's default Tab order follows the order in which widgets are created, so moving these calls
    // changes how the focus travels.
    build_input_section(left, left_grid);
    build_output_section(left, left_grid);
    build_log_section(left, left_grid);
    build_preset_section(right_panel, panel_grid);
    build_method_section(right_panel, panel_grid);
    build_params_section(right_panel, panel_grid);
    build_action_section(body, grid);
    place(outer_grid, body, 2, 0, Sticky::nsew);
}

void TextEnhancerGUI::build_log_section(QWidget* left, QGridLayout* left_grid) {
    auto* section = new QGroupBox(QStringLiteral("处理日志"), left);
    QGridLayout* grid = make_grid(section, 10);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    log_text = new LogView(section);
    log_text->setFont(log_font());
    log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_text->setWordWrapMode(QTextOption::WordWrap);
    // sizeHint counts this margin twice, above and below the text; change it through the constant
    // so that both stay in step.
    log_text->document()->setDocumentMargin(log_padding);
    log_text->setTabChangesFocus(true);  // Tab moves on instead of typing into the log
    place(grid, log_text, 0, 0, Sticky::nsew);
    left_grid->setRowStretch(2, 1);
    place(left_grid, section, 2, 0, Sticky::nsew, Pad(0, 10, 0, 0));
}

void TextEnhancerGUI::build_action_section(QWidget* body, QGridLayout* body_grid) {
    auto* section = new QGroupBox(QStringLiteral("开始处理"), body);
    QGridLayout* grid = make_grid(section, 10);
    // The spare width is split evenly between columns 2 and 3. The stop button stays at the left
    // of its share, while the progress bar fills the other.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    start_button = new QPushButton(QStringLiteral("开始处理"), section);
    preview_button = new QPushButton(QStringLiteral("预览效果"), section);
    preview_button->setEnabled(false);  // until a source is chosen
    stop_button = new QPushButton(QStringLiteral("停止"), section);
    stop_button->setEnabled(false);
    // The bar runs on a finer integer scale than the 0..100 it shows.
    progress_bar = new QProgressBar(section);
    progress_bar->setRange(0, 1000);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(10);
    progress_var.bind([bar = progress_bar](double percent) {
        // One step of the bar is a tenth of a percent: 42.37 becomes 423.7 and is rounded to 424.
        bar->setValue(static_cast<int>(std::lround(percent * 10.0)));
    });
    // Comes after bind, so the starting value reaches the bar through the callback.
    progress_var.set(0.0);
    auto* progress_label = new QLabel(QStringLiteral("等待开始"), section);
    // Wide enough for every text it shows, so the bar keeps its width when the text changes.
    const QFontMetrics metrics(progress_label->font());
    int label_width = 0;
    // The samples are the preparing text and a counter with five digits on each side. A longer
    // counter would need more than this minimum, and the bar would then give up width.
    for (const QString& text : {QStringLiteral("准备处理中"), QStringLiteral("99999/99999")}) {
        label_width = std::max(label_width, metrics.horizontalAdvance(text));
    }
    progress_label->setMinimumWidth(label_width);
    progress_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label is held only in a local variable here; the object name lets findChild reach it.
    progress_label->setObjectName(QStringLiteral("progress_label"));
    progress_text_var.bind(progress_label);

    place(grid, start_button, 0, 0, Sticky::w);
    place(grid, preview_button, 0, 1, Sticky::w, Pad(8, 0, 0, 0));
    place(grid, stop_button, 0, 2, Sticky::w, Pad(8, 0, 0, 0));
    place(grid, progress_bar, 0, 3, Sticky::ew, Pad(16, 0, 10, 0));
    place(grid, progress_label, 0, 4, Sticky::e);
    // Spans both body columns, so the section lies under the left column and the parameter panel
    // alike.
    place(body_grid, section, 1, 0, Sticky::ew, Pad(0, 10, 0, 0), 1, 2);

    // context_ is the receiver of all three connections, so they end when the destructor resets
    // it, before the rest of this object goes.
    QObject::connect(start_button, &QPushButton::clicked, context_.get(),
                     [this] { start_processing(); });
    QObject::connect(stop_button, &QPushButton::clicked, context_.get(),
                     [this] { stop_processing(); });
    QObject::connect(preview_button, &QPushButton::clicked, context_.get(),
                     [this] { open_preview(); });
}

void TextEnhancerGUI::log(const QString& message) {
    // Writes through a cursor of its own, so text the reader has selected in the view is not
    // replaced by the message.
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(message + QLatin1Char('\n'));
    QScrollBar* bar = log_text->verticalScrollBar();
    // The maximum is read after the insertion, when it covers the new line. The view jumps to the
    // end on every message, even if the reader had scrolled up.
    bar->setValue(bar->maximum());
}

// Takes the window off the screen without deleting it: the widgets stay valid until they are
// destroyed later. The flag is set first, so code reached from the calls below already finds the
// window marked as gone.
void TextEnhancerGUI::destroy_window() {
    window_destroyed_ = true;
    // Cancels a pending timeout, so it cannot call process_queue while the event loop is ending.
    drain_timer->stop();
    _unbind_right_panel_mousewheel();
    if (preview_window != nullptr) {
        preview_window->hide();  // a window of its own: hiding the root leaves it shown
    }
    root->hide();
    // Ends the event loop when one runs; the program then ends (see app/main.cpp).
    QCoreApplication::quit();
}

}  // namespace ui

/*
 * Builds the titled log section, appends messages to its view and reports double clicks on lines.
 * A message may carry result paths, which are stored on its text block, so a click can hand them
 * over without parsing the visible text. Both kinds of click handler go through one event hook on
 * the view, owned by `context_`.
 */
#include "ui/log_panel.h"

#include "ui/grid_place.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <utility>

namespace ui {

namespace {

constexpr int log_lines = 14;
constexpr int log_padding = 8;
constexpr int log_frame_padding = 10;

// The log view asks for 14 lines of its own font; the grid stretches it from there.
class LogView : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    // With a line spacing of 15 and a frame of 1, the height is 14 * 15 + 2 * 8 + 2 * 1 = 228
    // pixels.
    QSize sizeHint() const override {
        const QSize base = QPlainTextEdit::sizeHint();
        const int height =
            log_lines * fontMetrics().lineSpacing() + 2 * log_padding + 2 * frameWidth();
        return {base.width(), height};
    }
};

// The paths of a result line, kept on its text block.
class ResultData : public QTextBlockUserData {
  public:
    // Holds a copy of the paths; the text block takes ownership of the object and deletes it with
    // the line.
    explicit ResultData(run::ResultPaths result) : paths(std::move(result)) {}
    run::ResultPaths paths;
};

QFont log_font() {
    QFont font(QStringLiteral("Consolas"), 10);
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

}  // namespace

LogPanel::LogPanel(QWidget* left, QGridLayout* left_grid, QObject* context) : context_(context) {
    const TitledSection section = make_section(QStringLiteral("处理日志"), left, log_frame_padding);
    section.grid->setColumnStretch(0, 1);
    section.grid->setRowStretch(0, 1);
    view_ = new LogView(section.box);
    view_->setFont(log_font());
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view_->setWordWrapMode(QTextOption::WordWrap);
    view_->document()->setDocumentMargin(log_padding);
    view_->setTabChangesFocus(true);
    place(section.grid, view_, 0, 0, Sticky::nsew);
    left_grid->setRowStretch(2, 1);
    place(left_grid, section.box, 2, 0, Sticky::nsew, Pad(0, section_gap, 0, 0));
}

void LogPanel::append(const QString& message, const run::ResultPaths* result) {
    QTextCursor cursor(view_->document());
    // A cursor of its own, not the view's, leaves the user's selection and caret position alone.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(message);
    if (result != nullptr) {
        // Must come before the line break is inserted: after it, cursor.block() is the new empty
        // line. For a message of several lines the data sits on the last one.
        cursor.block().setUserData(new ResultData(*result));
    }
    cursor.insertText(QStringLiteral("\n"));
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogPanel::clear() {
    view_->clear();
}

QString LogPanel::text() const {
    return view_->toPlainText();
}

QStringList LogPanel::lines() const {
    QStringList lines = text().split(QLatin1Char('\n'));
    // Each append ends with a line break, so "a\nb\n" splits into "a", "b" and an empty tail,
    // which is dropped. An empty log gives an empty list, and a logged blank message keeps its
    // line.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void LogPanel::on_line_double_clicked(std::function<void(const QString& line)> handler) {
    on_block_double_clicked(
        [handler = std::move(handler)](const QTextBlock& block) { handler(block.text()); });
}

void LogPanel::on_result_double_clicked(
    std::function<void(const run::ResultPaths& result)> handler) {
    on_block_double_clicked([handler = std::move(handler)](const QTextBlock& block) {
        // Lines appended without paths have no user data; the cast then gives null and the handler
        // is not called.
        if (const auto* data = dynamic_cast<const ResultData*>(block.userData())) {
            handler(data->paths);
        }
    });
}

// Each call adds another hook, so several handlers can be active together. The hook captures
// `this`, so the panel must exist as long as events can reach it.
void LogPanel::on_block_double_clicked(std::function<void(const QTextBlock& block)> handler) {
    auto* hook =
        new EventHook(context_, [this, handler = std::move(handler)](QObject*, QEvent* event) {
            if (event->type() == QEvent::MouseButtonDblClick) {
                const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
                handler(view_->cursorForPosition(at).block());
            }
            // Passing the event on keeps the view's usual selection of a word by double click.
            return false;
        });
    // Mouse events of a scrolling view arrive at its viewport, whose coordinates are also those
    // that cursorForPosition() expects.
    view_->viewport()->installEventFilter(hook);
}

}  // namespace ui

#pragma once
// "处理日志": the window's log. Whole messages are appended at the end and the view follows
// them; the text stays editable (a user may select, copy or annotate it), and Tab moves the
// focus on instead of typing into it. A double-click hands the line under the pointer on,
// and a result line's paths as well.

#include "run/run_message.h"

#include <QString>
#include <QStringList>

#include <functional>

class QGridLayout;
class QObject;
class QPlainTextEdit;
class QTextBlock;
class QWidget;

namespace ui {

class LogPanel {
  public:
    // Builds the section in row 2 of `left_grid`, the row that takes the extra height.
    // Handlers are connected within `context`.
    LogPanel(QWidget* left, QGridLayout* left_grid, QObject* context);

    // Appends `message` and one line break, then scrolls to the end. A result line keeps
    // `result` beside it (with the text block, so edits to other lines do not move it).
    void append(const QString& message, const run::ResultPaths* result = nullptr);
    void clear();
    QString text() const;
    // The lines so far; the text after the last line break is not a line.
    QStringList lines() const;
    // Called with the text of a line the user double-clicks; the click still selects.
    void on_line_double_clicked(std::function<void(const QString& line)> handler);
    // Called with the paths of a result line the user double-clicks; other lines call nothing.
    void on_result_double_clicked(std::function<void(const run::ResultPaths& result)> handler);

    QPlainTextEdit* view() const { return view_; }

  private:
    // Calls `handler` with the text block under each double-click.
    void on_block_double_clicked(std::function<void(const QTextBlock& block)> handler);

    QObject* context_;
    QPlainTextEdit* view_ = nullptr;
};

}  // namespace ui

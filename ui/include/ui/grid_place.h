#pragma once
// Grid placement with sticky sides and outer padding, and a plain event hook.
//
// QGridLayout has no per-cell padding. A widget with outer padding is therefore placed in a
// plain cell widget whose margins are the padding; the widget sits in it by its sticky
// sides. Stretch factors stand for the weights of rows and columns.

#include <QMargins>
#include <QObject>

#include <functional>

class QEvent;
class QGridLayout;
class QGroupBox;
class QString;
class QWidget;

namespace ui {

// Which sides of its cell a widget stretches to: "w"/"e" hold it at the left or right edge
// (vertically centred), "ew" gives it the full width, "ns" the full height, "nsew" the cell.
enum class Sticky { w, e, ew, ns, nsew };

// Outer padding in pixels: left, top, right, bottom.
using Pad = QMargins;

// A grid on `frame` with the given inner padding and no spacing of its own.
QGridLayout* make_grid(QWidget* frame, int padding);
QGridLayout* make_grid(QWidget* frame, const QMargins& padding);

void place(QGridLayout* grid, QWidget* widget, int row, int column, Sticky sticky,
           const Pad& pad = {}, int row_span = 1, int column_span = 1);

// Spacing shared by the window's sections, so that they line up with each other.
inline constexpr int section_padding = 12;  // inside a titled frame
inline constexpr int section_gap = 10;      // between stacked sections
inline constexpr int control_gap = 8;       // between an entry and its buttons, a hint above

// A grid of no padding on the plain frame `frame`, whose column `stretch_column` takes the
// extra width: the container of a row of controls.
QGridLayout* make_strip(QWidget* frame, int stretch_column);

// A titled frame on `parent` and its grid; `grid` is the layout of `box`.
struct TitledSection {
    QGroupBox* box;
    QGridLayout* grid;
};
TitledSection make_section(const QString& title, QWidget* parent, int padding = section_padding);

// An event filter that hands every event to a function; the function answers whether the
// event is consumed. Removed from what it watches when it is destroyed.
class EventHook : public QObject {
  public:
    using Handler = std::function<bool(QObject* watched, QEvent* event)>;
    EventHook(QObject* parent, Handler handler);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Handler handler_;
};

}  // namespace ui

#pragma once
// Wheel deltas to scroll units for the parameter panel. A standard wheel notch reports 120;
// high-resolution wheels and touchpads send smaller deltas, which add up here until a full
// 120 is reached, so they scroll too. No Qt.

namespace ui {

inline constexpr int wheel_notch = 120;

class WheelAccumulator {
  public:
    // Adds one event's delta and answers the whole units to scroll now: positive moves the
    // view down (toward the end), negative up. A delta away from the user (positive) scrolls
    // up. What is left below a full notch waits for the next event.
    int take(int delta);
    int pending() const { return pending_; }

  private:
    int pending_ = 0;
};

}  // namespace ui

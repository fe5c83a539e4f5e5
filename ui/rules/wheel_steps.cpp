#include "ui/wheel_steps.h"

namespace ui {

int WheelAccumulator::take(int delta) {
    pending_ += delta;
    const int notches = pending_ / wheel_notch;  // truncated toward zero
    pending_ -= notches * wheel_notch;
    return -notches;
}

}  // namespace ui

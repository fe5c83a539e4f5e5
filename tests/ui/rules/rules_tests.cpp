// The window's Qt-free rules, as tables of cases.

#include "ui/factor_text.h"
#include "ui/style_choice.h"
#include "ui/summary_text.h"
#include "ui/wheel_steps.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The sum 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits to read back as
// itself, while 1.3 needs only two. Whole numbers still get their ".0", as in "100000.0".
TEST(ShortestDecimal, ReadsBackAndKeepsOneDigitAfterThePoint) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{2.0, "2.0"},           {1.8, "1.8"},
                 {1.3, "1.3"},           {0.1 + 0.2, "0.30000000000000004"},
                 {100000.0, "100000.0"}, {2.25, "2.25"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::shortest_decimal(c.value), c.text);
    }
}

TEST(PresetLogLine, NamesThePresetAndBothFactors) {
    EXPECT_EQ(ui::preset_log_line("纯文字", 2.0, 3.0),
              "已应用预设: 纯文字 - 对比度: 2.0, 锐度: 3.0");
    EXPECT_EQ(ui::preset_log_line("照片", 1.3, 1.8), "已应用预设: 照片 - 对比度: 1.3, 锐度: 1.8");
}

TEST(ClampFactor, KeepsValuesInRangeAndSendsInfinitiesToTheNearerBound) {
    const struct {
        double value, expected;
    } cases[] = {{0.0, 0.5}, {-7.0, 0.5}, {0.5, 0.5}, {2.25, 2.25},
                 {3.0, 3.0}, {10.0, 3.0}, {inf, 3.0}, {-inf, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ui::clamp_factor(c.value, 0.5, 3.0), c.expected);
    }
}

TEST(FactorScale, MapsTheRangeOntoTheSliderAndBack) {
    EXPECT_EQ(ui::scale_position(0.5, 0.5, 3.0), 0);
    EXPECT_EQ(ui::scale_position(3.0, 0.5, 3.0), ui::scale_steps);
    EXPECT_EQ(ui::scale_position(1.75, 0.5, 3.0), ui::scale_steps / 2);
    EXPECT_EQ(ui::scale_value(0, 0.5, 5.0), 0.5);
    EXPECT_EQ(ui::scale_value(ui::scale_steps, 0.5, 5.0), 5.0);
    // The slider holds whole positions, so a value that falls between two of them comes back
    // slightly changed. The tolerance is one slider step: the range 3.0 - 0.5 = 2.5 divided by the
    // number of steps. The ends and the middle above must be exact.
    for (const double v : {0.5, 1.3, 2.0, 2.3456, 3.0}) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(ui::scale_value(ui::scale_position(v, 0.5, 3.0), 0.5, 3.0), v,
                    2.5 / ui::scale_steps);
    }
}

TEST(FileCountText, CountsBySelectionAndShownMode) {
    EXPECT_EQ(ui::file_count_text(0, false), "未选择");
    EXPECT_EQ(ui::file_count_text(0, true), "未选择");
    EXPECT_EQ(ui::file_count_text(1, false), "1 张图片");
    EXPECT_EQ(ui::file_count_text(5, true), "文件夹内 5 张");
    EXPECT_EQ(ui::file_count_text(1234, false), "1234 张图片");
}

// The limit counts code points, not bytes: 34 times "图" is 102 bytes in UTF-8 and is still shown
// whole. "输出/" takes three of the 34 places, which leaves 31 for the letters. The emoji is four
// bytes but one character, so it fills place 34 and only the "x" is cut.
TEST(OutputSummaryText, CutsAfter34UnicodeCharacters) {
    const std::string ascii34(34, 'a');
    const std::string chinese34 = [] {
        std::string s;
        for (int i = 0; i < 34; ++i) {
            s += "图";
        }
        return s;
    }();
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", "将自动跟随素材目录生成"},
        {"/tmp/out", "/tmp/out"},
        {ascii34, ascii34},
        {ascii34 + "b", ascii34 + "..."},
        {chinese34, chinese34},
        {chinese34 + "片片", chinese34 + "..."},
        {"输出/" + ascii34, "输出/" + std::string(31, 'a') + "..."},
        {std::string(33, 'a') + "😀x", std::string(33, 'a') + "😀..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::output_summary_text(c.text), c.shown);
    }
}

// A notch is 120, and a positive delta gives negative units. What is left of a notch carries over:
// 200 gives -1 and keeps 80, then 40 makes 120 and gives another -1. Opposite deltas cancel, so
// 60, -60, 60 ends at 60 and never scrolls.
TEST(WheelAccumulator, ScrollsOneUnitPerFullNotchOfAccumulatedDelta) {
    const struct {
        std::vector<int> deltas;
        std::vector<int> units;
    } cases[] = {
        {{120}, {-1}},
        {{-120}, {1}},
        {{240}, {-2}},
        {{-360}, {3}},
        {{200, 40}, {-1, -1}},
        {{60}, {0}},
        {{-100}, {0}},
        {{30, 30, 30, 30}, {0, 0, 0, -1}},
        {{-40, -40, -40, -40, -40, -40}, {0, 0, 1, 0, 0, 1}},
        {{60, -60, 60}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.deltas));
        // Each case needs its own accumulator, since a remainder would leak into the next. After
        // {60} and {-100} it would hold -40, and the four deltas of 30 would then reach only 80
        // and give no unit.
        ui::WheelAccumulator wheel;
        std::vector<int> units;
        for (const int delta : c.deltas) {
            units.push_back(wheel.take(delta));
        }
        EXPECT_EQ(units, c.units);
    }
}

// "Windows" is passed over even when it is listed first, and alone it gives no choice at all. The
// match for Fusion ignores case, and the name is returned as the list spells it.
TEST(ChooseStyle, PrefersTheNativeWindowsStyleThenFusion) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(ui::choose_style(Names{"windowsvista", "Windows", "Fusion"}), "windowsvista");
    EXPECT_EQ(ui::choose_style(Names{"Windows", "Fusion"}), "Fusion");
    EXPECT_EQ(ui::choose_style(Names{"fusion"}), "fusion");
    EXPECT_EQ(ui::choose_style(Names{"Windows"}), std::nullopt);
    EXPECT_EQ(ui::choose_style(Names{}), std::nullopt);
}

}  // namespace

// "推荐方案", "处理方式" and "高级微调": presets, the two factor controls, typed values.

#include "ui/factor_text.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <limits>

namespace ui_test {
namespace {

// Picks a name in the drop-down as the user does in its list.
void pick_preset(ui::TextEnhancerGUI& gui, const QString& name) {
    // An unnamed findChild searches the panel's whole subtree and returns the first match, so this
    // relies on the preset drop-down being the first combo box found there.
    auto* combo = gui.right_panel->findChild<QComboBox*>();
    const int index = combo->findText(name);
    // A failed ASSERT leaves just this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, and it signals nothing when the index is already
    // current. Emitting by hand stands in for the user's choice, also when the shown name is
    // picked again.
    emit combo->activated(index);
}

struct PresetCase {
    const char* name;
    double contrast, sharpness;
    const char* contrast_text;
    const char* sharpness_text;
};

class PresetTest : public WindowTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetTest, PickingAPresetSetsBothFactorsAndLogsThem) {
    const PresetCase& c = GetParam();
    // Gives the method a known value before the pick, so that the check below can tell whether the
    // preset changed it.
    gui->processing_method.set(QStringLiteral("opencv"));
    pick_preset(*gui, QString::fromUtf8(c.name));
    EXPECT_EQ(gui->scene_preset.get(), QString::fromUtf8(c.name));
    EXPECT_EQ(gui->contrast_var.get(), c.contrast);
    EXPECT_EQ(gui->sharpness_var.get(), c.sharpness);
    EXPECT_EQ(gui->contrast_entry_var.get(), QString::fromUtf8(c.contrast_text));
    EXPECT_EQ(gui->sharpness_entry_var.get(), QString::fromUtf8(c.sharpness_text));
    // The three-argument arg() fills all the places in one pass, so a percent sign inside a name
    // could not be taken for a later placeholder.
    EXPECT_EQ(log_lines().back(),
              QStringLiteral("已应用预设: %1 - 对比度: %2, 锐度: %3")
                  .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.contrast_text),
                       QString::fromUtf8(c.sharpness_text)));
    EXPECT_EQ(gui->processing_method.get(), QStringLiteral("opencv")) << "method untouched";
    EXPECT_EQ(gui->color_mode.get(), QStringLiteral("bw")) << "style untouched";
}

// Test names must be plain ASCII letters and digits, so the rows are named by index, Row0 to Row4,
// instead of by their Chinese names.
INSTANTIATE_TEST_SUITE_P(AllPresets, PresetTest,
                         ::testing::Values(PresetCase{"默认", 1.5, 2.0, "1.5", "2.0"},
                                           PresetCase{"纯文字", 2.0, 3.0, "2.0", "3.0"},
                                           PresetCase{"文字图片混合", 1.8, 2.5, "1.8", "2.5"},
                                           PresetCase{"照片", 1.3, 1.8, "1.3", "1.8"},
                                           PresetCase{"低质量扫描件", 2.5, 3.5, "2.5", "3.5"}),
                         [](const auto& row) { return "Row" + std::to_string(row.index); });

TEST_F(WindowTest, PresetListHoldsTheFiveNamesInOrder) {
    auto* combo = gui->right_panel->findChild<QComboBox*>();
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) {
        names << combo->itemText(i);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("默认"), QStringLiteral("纯文字"),
                                  QStringLiteral("文字图片混合"), QStringLiteral("照片"),
                                  QStringLiteral("低质量扫描件")}));
    EXPECT_FALSE(combo->isEditable());
}

// The steps build on each other: each typed value moves one factor off the preset, so the
// following pick or click has something to restore.
TEST_F(WindowTest, PickingTheShownPresetAgainOrApplyingItRestoresItsValues) {
    gui->contrast_entry_var.set(QStringLiteral("2.7"));
    QTest::keyClick(gui->contrast_entry, Qt::Key_Return);
    ASSERT_EQ(gui->contrast_var.get(), 2.7);

    pick_preset(*gui, QStringLiteral("纯文字"));
    EXPECT_EQ(gui->contrast_var.get(), 2.0);
    EXPECT_EQ(gui->contrast_entry_var.get(), QStringLiteral("2.0"));
    // One line was logged before the pick and one comes from it, although the selected name did
    // not change.
    EXPECT_EQ(log_lines().count(QStringLiteral("已应用预设: 纯文字 - 对比度: 2.0, 锐度: 3.0")), 2);

    gui->sharpness_entry_var.set(QStringLiteral("4.4"));
    QTest::keyClick(gui->sharpness_entry, Qt::Key_Return);
    gui->apply_preset_button->click();
    EXPECT_EQ(gui->sharpness_var.get(), 3.0);
    EXPECT_EQ(gui->sharpness_entry_var.get(), QStringLiteral("3.0"));
    EXPECT_EQ(gui->scene_preset.get(), QStringLiteral("纯文字"));
    // The button adds the third line. The exact total also shows that the two typed values logged
    // nothing.
    EXPECT_EQ(log_lines().size(), 3);
}

TEST_F(WindowTest, MethodAndStyleRadiosHoldTheirValues) {
    // The rows hold references to the window's own variables, so reading one after a click gives
    // the current choice.
    const struct {
        ui::ChoiceVar& var;
        const char* label;
        const char* value;
    } cases[] = {{gui->processing_method, "自动选择", "auto"},
                 {gui->processing_method, "OpenCV（推荐）", "opencv"},
                 {gui->processing_method, "PIL", "pil"},
                 {gui->processing_method, "文档增强", "document"},
                 {gui->color_mode, "保留彩色", "color"},
                 {gui->color_mode, "转为黑白", "bw"}};
    // Row order matters: "color" comes before "bw" so that the second style click is a real
    // change, and the last row of each group decides the values checked after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QAbstractButton* button = c.var.button(QString::fromUtf8(c.value));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.label));
        button->click();
        EXPECT_EQ(c.var.get(), QString::fromUtf8(c.value));
    }
    // The two groups are independent of each other.
    EXPECT_EQ(gui->processing_method.get(), QStringLiteral("document"));
    EXPECT_EQ(gui->color_mode.get(), QStringLiteral("bw"));
}

struct TypedCase {
    bool sharpness;  // else contrast
    const char* typed;
    double value;       // the slider's value afterwards
    const char* shown;  // the entry's text afterwards
};

class TypedFactorTest : public WindowTest, public ::testing::WithParamInterface<TypedCase> {};

// Rejected input is expected to leave the starting values, contrast 2.0 and sharpness 3.0, so
// those rows repeat them as their result.
TEST_P(TypedFactorTest, ReturnAppliesANumberOrRestoresTheEntry) {
    const TypedCase& c = GetParam();
    QLineEdit* entry = c.sharpness ? gui->sharpness_entry : gui->contrast_entry;
    ui::RealVar& var = c.sharpness ? gui->sharpness_var : gui->contrast_var;
    ui::TextVar& entry_var = c.sharpness ? gui->sharpness_entry_var : gui->contrast_entry_var;
    const QString log_before = gui->log_text->toPlainText();

    // insert() replaces the selection, so the row with an empty text clears the entry instead of
    // leaving the old number there.
    entry->selectAll();
    entry->insert(QString::fromUtf8(c.typed));  // typed over the shown value
    EXPECT_EQ(var.get(), c.sharpness ? 3.0 : 2.0) << "typing alone applies nothing";
    QTest::keyClick(entry, Qt::Key_Return);

    EXPECT_EQ(var.get(), c.value);
    EXPECT_EQ(entry_var.get(), QString::fromUtf8(c.shown));
    EXPECT_EQ(gui->log_text->toPlainText(), log_before) << "no message of any kind";
    EXPECT_TRUE(desktop.boxes.empty());
}

// Numbers are clamped to 0.5 to 3.0, and 1e400, too large for a double, ends at the upper limit
// like an infinity. Rounding touches the text alone: 2.96 stays 2.96 but shows "3.0". 2.25 is an
// exact tie and goes to the even digit, "2.2", while 2.35 is stored slightly above the half and
// shows "2.4". A comma, full-width characters, "nan" and an empty text are not accepted as numbers
// and restore 2.0.
INSTANTIATE_TEST_SUITE_P(
    Contrast, TypedFactorTest,
    ::testing::Values(TypedCase{false, "10", 3.0, "3.0"}, TypedCase{false, "0", 0.5, "0.5"},
                      TypedCase{false, "-1.5", 0.5, "0.5"}, TypedCase{false, "1e400", 3.0, "3.0"},
                      TypedCase{false, "-inf", 0.5, "0.5"}, TypedCase{false, " 2.25 ", 2.25, "2.2"},
                      TypedCase{false, "2.35", 2.35, "2.4"}, TypedCase{false, "2.96", 2.96, "3.0"},
                      TypedCase{false, "+1.", 1.0, "1.0"}, TypedCase{false, ".15e1", 1.5, "1.5"},
                      TypedCase{false, "", 2.0, "2.0"}, TypedCase{false, "2,5", 2.0, "2.0"},
                      TypedCase{false, "２.５", 2.0, "2.0"}, TypedCase{false, "2．5", 2.0, "2.0"},
                      TypedCase{false, "abc", 2.0, "2.0"}, TypedCase{false, "nan", 2.0, "2.0"}));

// Sharpness shares the lower limit 0.5 but reaches 5.0. 4.75 is again an exact tie, and here the
// even digit lies above, giving "4.8".
INSTANTIATE_TEST_SUITE_P(Sharpness, TypedFactorTest,
                         ::testing::Values(TypedCase{true, "10", 5.0, "5.0"},
                                           TypedCase{true, "0", 0.5, "0.5"},
                                           TypedCase{true, "Infinity", 5.0, "5.0"},
                                           TypedCase{true, "4.75", 4.75, "4.8"},
                                           TypedCase{true, "e", 3.0, "3.0"}));

TEST_F(WindowTest, DraggedSliderKeepsFullPrecisionUntilReturnSnapsIt) {
    const int position = 7382;  // somewhere a drag may stop
    gui->contrast_scale->setValue(position);
    const double dragged = ui::scale_value(position, 0.5, 3.0);
    // Exact equality is possible because the expected value comes from the same conversion with
    // the same limits.
    EXPECT_EQ(gui->contrast_var.get(), dragged);
    // Makes sure the position does not fall on 2.3 itself; otherwise the snap on Return below
    // would change nothing and prove nothing.
    EXPECT_NE(dragged, 2.3);
    EXPECT_EQ(gui->contrast_entry_var.get(), QStringLiteral("2.3"));

    // Return on the unchanged entry reads "2.3" and sets exactly that.
    QTest::keyClick(gui->contrast_entry, Qt::Key_Return);
    // Return takes the number from the rounded text, so the finer dragged value is given up even
    // though nobody edited the entry.
    EXPECT_EQ(gui->contrast_var.get(), 2.3);
    EXPECT_EQ(gui->contrast_entry_var.get(), QStringLiteral("2.3"));

    // A value set by code keeps its precision too, with the slider near it.
    gui->sharpness_entry_var.set(QStringLiteral("2.345678"));
    QTest::keyClick(gui->sharpness_entry, Qt::Key_Return);
    // The slider holds whole positions, so reading the factor back from it could lose digits. All
    // six decimals surviving shows that moving the slider does not overwrite the typed value.
    EXPECT_EQ(gui->sharpness_var.get(), 2.345678);
    EXPECT_EQ(gui->sharpness_scale->value(), ui::scale_position(2.345678, 0.5, 5.0));
}

}  // namespace
}  // namespace ui_test

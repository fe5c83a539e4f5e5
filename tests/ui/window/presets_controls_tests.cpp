// "推荐方案", "处理方式" and "高级微调" in the window: presets, the choices, the two factors.

#include "ui/factor_text.h"
#include "ui/window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <ostream>
#include <string>
#include <vector>

namespace ui_test {
namespace {

// Picks a name in the drop-down as the user does in its list.
void pick_preset(ui::SettingsPanel& settings, const QString& name) {
    QComboBox* combo = settings.preset_list();
    const int index = combo->findText(name);
    // findText gives -1 for an unknown name. The ASSERT then leaves this helper, but the calling
    // test still continues.
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
    // sent by hand. It is also the only signal when the name is already the current one, because
    // the index then does not change.
    emit combo->activated(index);
}

// The texts are given beside the numbers, so the entries and the log line are checked against
// literals and not against the program's own formatting.
struct PresetCase {
    const char* label;  // the test's name
    const char* name;
    double contrast, sharpness;
    const char* contrast_text;
    const char* sharpness_text;
};

// GoogleTest finds this by its name and argument type and uses it to describe the parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const PresetCase& c, std::ostream* out) {
    *out << c.label << " (" << c.contrast << ", " << c.sharpness << ")";
}

// WindowTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PresetTest : public WindowTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetTest, PickingAPresetSetsBothFactorsAndLogsThem) {
    const PresetCase& c = GetParam();
    // Presets are disabled under the document method, so a method that uses the factors is chosen
    // first. It also gives the check at the end a known value that the preset must not change.
    settings().method_button(QStringLiteral("opencv"))->click();
    pick_preset(settings(), QString::fromUtf8(c.name));
    EXPECT_EQ(settings().preset(), QString::fromUtf8(c.name));
    EXPECT_EQ(settings().contrast().value(), c.contrast);
    EXPECT_EQ(settings().sharpness().value(), c.sharpness);
    EXPECT_EQ(settings().contrast().entry_text(), QString::fromUtf8(c.contrast_text));
    EXPECT_EQ(settings().sharpness().entry_text(), QString::fromUtf8(c.sharpness_text));
    EXPECT_EQ(log_lines().back(),
              QStringLiteral("已应用预设: %1 - 对比度: %2, 锐度: %3")
                  .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.contrast_text),
                       QString::fromUtf8(c.sharpness_text)));
    EXPECT_EQ(settings().method(), QStringLiteral("opencv")) << "method untouched";
    EXPECT_EQ(settings().style(), QStringLiteral("bw")) << "style untouched";
}

// The suffix of a test name may hold only ASCII letters, digits and underscores and must be
// unique, so the label is used and not the Chinese preset name.
INSTANTIATE_TEST_SUITE_P(
    AllPresets, PresetTest,
    ::testing::Values(PresetCase{"default", "默认", 1.5, 2.0, "1.5", "2.0"},
                      PresetCase{"text", "纯文字", 2.0, 3.0, "2.0", "3.0"},
                      PresetCase{"mixed", "文字图片混合", 1.8, 2.5, "1.8", "2.5"},
                      PresetCase{"photo", "照片", 1.3, 1.8, "1.3", "1.8"},
                      PresetCase{"low_quality_scan", "低质量扫描件", 2.5, 3.5, "2.5", "3.5"}),
    [](const ::testing::TestParamInfo<PresetCase>& row) { return std::string(row.param.label); });

TEST_F(WindowTest, PresetListHoldsTheFiveNamesInOrder) {
    const QComboBox* combo = settings().preset_list();
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) {
        names << combo->itemText(i);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("默认"), QStringLiteral("纯文字"),
                                  QStringLiteral("文字图片混合"), QStringLiteral("照片"),
                                  QStringLiteral("低质量扫描件")}));
    EXPECT_FALSE(combo->isEditable());
}

TEST_F(WindowTest, PickingTheShownPresetAgainOrApplyingItRestoresItsValues) {
    ui::FactorControl& contrast = settings().contrast();
    ui::FactorControl& sharpness = settings().sharpness();
    contrast.entry()->setText(QStringLiteral("2.7"));
    QTest::keyClick(contrast.entry(), Qt::Key_Return);
    // Makes sure the factor really left the preset's 2.0; otherwise the restored value below would
    // prove nothing.
    ASSERT_EQ(contrast.value(), 2.7);

    pick_preset(settings(), QStringLiteral("纯文字"));
    EXPECT_EQ(contrast.value(), 2.0);
    EXPECT_EQ(contrast.entry_text(), QStringLiteral("2.0"));
    // The line is there twice after a single pick, so the first one dates from before it, when the
    // window applied its initial preset.
    EXPECT_EQ(log_lines().count(QStringLiteral("已应用预设: 纯文字 - 对比度: 2.0, 锐度: 3.0")), 2);

    sharpness.entry()->setText(QStringLiteral("4.4"));
    QTest::keyClick(sharpness.entry(), Qt::Key_Return);
    button(QStringLiteral("应用推荐参数"))->click();
    EXPECT_EQ(sharpness.value(), 3.0);
    EXPECT_EQ(sharpness.entry_text(), QStringLiteral("3.0"));
    EXPECT_EQ(settings().preset(), QStringLiteral("纯文字"));
    // The three lines are the one already there at the start, the pick and the button. The two
    // typed factors therefore added none.
    EXPECT_EQ(log_lines().size(), 3);
}

TEST_F(WindowTest, MethodAndStyleRadiosHoldTheirValues) {
    const auto method = [this] { return settings().method(); };
    const auto style = [this] { return settings().style(); };
    const struct {
        bool is_method;  // else the style
        const char* label;
        const char* value;
    } cases[] = {{true, "自动选择", "auto"},   {true, "OpenCV（推荐）", "opencv"},
                 {true, "PIL", "pil"},         {true, "文档增强", "document"},
                 {false, "保留彩色", "color"}, {false, "转为黑白", "bw"}};
    // The order of the rows matters for the checks after the loop: all methods come first, ending
    // with "document", then the styles, ending with "bw". If a click on a style changed the
    // method, "document" would no longer be selected at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString value = QString::fromUtf8(c.value);
        QAbstractButton* radio =
            c.is_method ? settings().method_button(value) : settings().style_button(value);
        // The button is dereferenced next, so a missing one has to end the test here.
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->text(), QString::fromUtf8(c.label));
        radio->click();
        EXPECT_EQ(c.is_method ? method() : style(), value);
    }
    // The two groups are independent of each other.
    EXPECT_EQ(method(), QStringLiteral("document"));
    EXPECT_EQ(style(), QStringLiteral("bw"));
}

// The page option belongs to the document route, and the factors and presets to the
// others: each method enables exactly the controls its route uses.
TEST_F(WindowTest, DocumentRouteEnablesThePageOptionAndDisablesFactorsAndPresets) {
    QCheckBox* page = settings().page_box();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->text(), QStringLiteral("校正页面（裁切、拉正）"));
    EXPECT_TRUE(page->isChecked()) << "on by default";
    const std::vector<QWidget*> unused_by_document = {
        settings().contrast().slider(),  settings().contrast().entry(),
        settings().sharpness().slider(), settings().sharpness().entry(),
        settings().preset_list(),        settings().apply_button()};
    // "opencv" comes again after "document", so the loop shows that leaving the document route
    // enables the factors and presets again, and not only that entering it disables them.
    for (const char* method : {"auto", "opencv", "pil", "document", "opencv"}) {
        SCOPED_TRACE(method);
        settings().method_button(QString::fromUtf8(method))->click();
        const bool document = std::string(method) == "document";
        EXPECT_EQ(page->isEnabled(), document);
        for (QWidget* w : unused_by_document) {
            EXPECT_EQ(w->isEnabled(), !document) << w->metaObject()->className();
        }
    }
    // The loop ended on "opencv", where the page box is disabled, and click() does nothing on a
    // disabled button. The document method must be chosen again before the box can be toggled.
    settings().method_button(QStringLiteral("document"))->click();
    EXPECT_EQ(gui->current_settings().page, engine::PageGeometry::automatic);
    page->click();
    EXPECT_EQ(gui->current_settings().page, engine::PageGeometry::keep);
    page->click();
    EXPECT_EQ(gui->current_settings().page, engine::PageGeometry::automatic);
}

// The window's two entries reach their own factor and range; the grammar of a typed number
// is the rules tests', the outcomes of one entry the factor control's.
TEST_F(WindowTest, EachFactorEntryIsWiredToItsOwnFactorAndRange) {
    const QString log_before = log_view()->toPlainText();
    // 10 lies above both ranges and is brought down to each upper bound, 3.0 for contrast and 5.0
    // for sharpness. The different bounds reveal entries wired to the wrong factor or range.
    for (QLineEdit* entry : {settings().contrast().entry(), settings().sharpness().entry()}) {
        // With the whole text selected, the insertion replaces it; otherwise the digits would be
        // added to the value already there.
        entry->selectAll();
        entry->insert(QStringLiteral("10"));
        QTest::keyClick(entry, Qt::Key_Return);
    }
    EXPECT_EQ(settings().contrast().value(), 3.0);
    EXPECT_EQ(settings().sharpness().value(), 5.0);
    EXPECT_EQ(settings().sharpness().entry_text(), QStringLiteral("5.0"));
    EXPECT_EQ(gui->current_settings().sharpness, 5.0);
    EXPECT_EQ(log_view()->toPlainText(), log_before) << "no message of any kind";
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(WindowTest, DraggedSliderKeepsFullPrecisionUntilReturnSnapsIt) {
    ui::FactorControl& contrast = settings().contrast();
    ui::FactorControl& sharpness = settings().sharpness();
    const int position = 7382;  // somewhere a drag may stop
    gui->contrast_scale()->setValue(position);
    const double dragged = ui::scale_value(position, 0.5, 3.0);
    EXPECT_EQ(contrast.value(), dragged);
    // The dragged value has to differ from the rounded text in the entry, or the snap to 2.3 below
    // could not be seen.
    EXPECT_NE(dragged, 2.3);
    EXPECT_EQ(contrast.entry_text(), QStringLiteral("2.3"));

    // Return on the unchanged entry reads "2.3" and sets exactly that.
    QTest::keyClick(contrast.entry(), Qt::Key_Return);
    // Return takes the value from the entry's text and not from the slider, so the digits that the
    // entry did not show are dropped.
    EXPECT_EQ(contrast.value(), 2.3);
    EXPECT_EQ(contrast.entry_text(), QStringLiteral("2.3"));

    // A value typed keeps its precision too, with the slider near it.
    sharpness.entry()->setText(QStringLiteral("2.345678"));
    QTest::keyClick(sharpness.entry(), Qt::Key_Return);
    EXPECT_EQ(sharpness.value(), 2.345678);
    // The slider can only stand at a whole position near 2.345678. The exact value checked above
    // shows that moving the slider did not write its rounded value back into the factor.
    EXPECT_EQ(gui->sharpness_scale()->value(), ui::scale_position(2.345678, 0.5, 5.0));
}

}  // namespace
}  // namespace ui_test

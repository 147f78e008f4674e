// Controls set and read by tag through the window object, and the uniform control vocabulary.
#include <gtest/gtest.h>

#include <QLocale>
#include <QSlider>
#include <QTabWidget>

#include <string>

#include "platform/gui/GeometryNS.h"
#include "tests/ui/uiTestWindows.h"
#include "ui/windowT.h"

using namespace uitest;

namespace {

class ControlsByTag : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestNibs();
        dlg = std::make_unique<CountingDialog>();
        ASSERT_TRUE(dlg->isOpen());
    }
    std::unique_ptr<CountingDialog> dlg;
};

TEST_F(ControlsByTag, StringsRoundTripAndNullBecomesEmpty)
{
    EXPECT_NE(dlg->setString(10, "hello"), nullptr);
    EXPECT_EQ(dlg->getString(10), "hello");
    dlg->setString(10, QString());
    EXPECT_TRUE(dlg->getString(10).isEmpty());
    EXPECT_FALSE(dlg->getString(10).isNull());
    dlg->setCStringf(11, "%d-%s", 7, "ab");
    EXPECT_EQ(dlg->getString(11), "7-ab");
    dlg->setCStringf(11, "%s", "");
    EXPECT_EQ(dlg->getString(11), "");
    // Bytes that are not UTF-8 show the empty string.
    dlg->setCStringf(11, "%s", "caf\xC3");
    EXPECT_EQ(dlg->getString(11), "");
    dlg->setStringf(10, "%.2f", 1.5);
    EXPECT_EQ(dlg->getString(10), "1.50");
}

// Text longer than the 60,000-byte buffer is cut there; a cut that falls inside a character
// drops only that character, not the whole text.
TEST_F(ControlsByTag, RegressionLongTextCutInsideACharacterKeepsTheTextBeforeIt)
{
    const std::string head(59998, 'a');
    const std::string text = head + "\xC3\xA9" + "tail"; // "é" across the 59,999-byte cut
    dlg->setCStringf(11, "%s", text.c_str());
    const QString shown = dlg->getString(11);
    EXPECT_EQ(shown.size(), qsizetype(head.size()));
    EXPECT_TRUE(shown == QString::fromStdString(head));
    // A cut on a character boundary keeps every byte up to it.
    const std::string ascii(70000, 'b');
    dlg->setCStringf(11, "%s", ascii.c_str());
    EXPECT_TRUE(dlg->getString(11) == QString::fromStdString(std::string(59999, 'b')));
}

TEST_F(ControlsByTag, IntegersOfTextFields)
{
    dlg->setInt(10, -5);
    EXPECT_EQ(dlg->getString(10), "-5");
    EXPECT_EQ(dlg->getInt(10), -5);
    int32_t pair[2] = {12, 34};
    dlg->setIntPair(10, 30, pair);
    vec2<int32_t> got = dlg->getIntPair(10, 30);
    EXPECT_EQ(got.x, 12);
    EXPECT_EQ(got.y, 34);
    dlg->setString(10, "12abc");
    EXPECT_EQ(dlg->getInt(10), 0); // not a number as a whole
}

TEST_F(ControlsByTag, MatrixAnswersTheSelectedCellTag)
{
    EXPECT_NE(dlg->setInt(13, 7), nullptr);
    EXPECT_EQ(dlg->getInt(13), 7);
    EXPECT_EQ(QVControl::selectedTag(dlg->viewWithTag(13)), 7);
    dlg->setInt(13, 9);
    EXPECT_EQ(dlg->getFloat(13), 9.0f);
    // On/off of a matrix is its first cell.
    EXPECT_FALSE(dlg->isControlOn(13));
    dlg->turnControl(13, true, true);
    EXPECT_TRUE(dlg->isControlOn(13));
    EXPECT_EQ(dlg->getInt(13), 5);
    dlg->turnControl(13, false, true);
    EXPECT_FALSE(dlg->isControlOn(13));
}

TEST_F(ControlsByTag, PopUpsAreOneBased)
{
    dlg->setInt(14, 3);
    EXPECT_EQ(dlg->getInt(14), 3);
    EXPECT_EQ(dlg->getString(14), "C");
    EXPECT_EQ(QVControl::selectedIndex(dlg->viewWithTag(14)), 2);
    dlg->setInt(14, 1);
    EXPECT_EQ(dlg->getInt(14), 1);
    // A pull-down's item 0 is its title: the third entry after it answers 3 as well.
    dlg->setInt(15, 4);
    EXPECT_EQ(dlg->getString(15), "z");
    EXPECT_EQ(dlg->getInt(15), 3);
}

TEST_F(ControlsByTag, FloatsAreReadByLocaleAndDoublesByThePlatformReading)
{
    dlg->setString(10, "2.25");
    EXPECT_FLOAT_EQ(dlg->getFloat(10), 2.25f);
    EXPECT_DOUBLE_EQ(dlg->getDouble(10), 2.25);
    dlg->setString(30, "-7.5");
    vec2<float> f = dlg->getFloatPair(10, 30);
    EXPECT_FLOAT_EQ(f.y, -7.5f);
    vec2<double> d = dlg->getDoublePair(10, 30);
    EXPECT_DOUBLE_EQ(d.x, 2.25);
    EXPECT_DOUBLE_EQ(d.y, -7.5);
    // The platform reads the leading number; the locale-aware reading wants the whole text.
    dlg->setString(10, "2.25abc");
    EXPECT_DOUBLE_EQ(dlg->getDouble(10), 2.25);
    EXPECT_EQ(dlg->getFloat(10), 0.0f);
}

TEST_F(ControlsByTag, CheckBoxOnOffAndEnabled)
{
    EXPECT_FALSE(dlg->isControlOn(12));
    QWidget* c = dlg->turnControl(12, true, false);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(dlg->isControlOn(12));
    EXPECT_FALSE(c->isEnabled());
    QVControl::switchButton(c);
    EXPECT_FALSE(dlg->isControlOn(12));
    auto* box = qobject_cast<QCheckBox*>(c);
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(dlg->isControlOn(12)); // a mixed state is not on
}

// setControlState changes only the on/off state: a disabled box stays disabled, an enabled one
// enabled (turnControl sets both); a missing tag acts on nothing.
TEST_F(ControlsByTag, SetControlStateLeavesTheEnabledStateAlone)
{
    for (bool enabled : {false, true}) {
        QWidget* c = dlg->turnControl(12, false, enabled);
        ASSERT_NE(c, nullptr);
        for (bool on : {true, false, true}) {
            EXPECT_EQ(c, dlg->setControlState(12, on));
            EXPECT_EQ(on, dlg->isControlOn(12));
            EXPECT_EQ(enabled, c->isEnabled()) << on;
        }
    }
    EXPECT_EQ(nullptr, dlg->setControlState(999, true));
}

// setupTextItems sets up to four slide fields at once for linear steps: whole values by the
// mask's bytes, each field's range, step and format; missing fields are skipped.
TEST_F(ControlsByTag, SetupTextItemsSetsEachGivenField)
{
    auto fields = dlg->slideTextEdits(20, 21, 999);
    ASSERT_NE(fields[0], nullptr);
    ASSERT_NE(fields[1], nullptr);
    ASSERT_EQ(fields[2], nullptr);
    fields[1]->autoStep = true;
    const double ranges[8] = {1, 999, -2.5, 2.5, 0, 0, 0, 0};
    const double steps[4] = {1, 0.25, 0, 0};
    const QString formats[4] = {QString(), QStringLiteral("%.2f"), QString(), QString()};
    windowT::setupTextItems(fields, 0x0001, ranges, steps, formats);
    EXPECT_TRUE(fields[0]->integerValues);
    EXPECT_FALSE(fields[1]->integerValues);
    EXPECT_DOUBLE_EQ(1, fields[0]->minValue);
    EXPECT_DOUBLE_EQ(999, fields[0]->maxValue);
    EXPECT_DOUBLE_EQ(-2.5, fields[1]->minValue);
    EXPECT_DOUBLE_EQ(2.5, fields[1]->maxValue);
    EXPECT_FLOAT_EQ(0.25f, fields[1]->step);
    EXPECT_TRUE(fields[1]->linearStep);
    EXPECT_FALSE(fields[1]->autoStep);
    EXPECT_STREQ("", fields[0]->format.text());
    EXPECT_STREQ("%.2f", fields[1]->format.text());
    // Without formats every format is empty.
    windowT::setupTextItems(fields, 0, ranges, steps);
    EXPECT_STREQ("", fields[1]->format.text());
    EXPECT_FALSE(fields[0]->integerValues);
}

TEST_F(ControlsByTag, HiliteDisablesFieldsButOnlyGreysLabels)
{
    QWidget* field = dlg->hiliteControl(10, false);
    EXPECT_FALSE(field->isEnabled());
    dlg->hiliteControl(10, true);
    EXPECT_TRUE(field->isEnabled());
    QWidget* label = dlg->hiliteControl(11, false);
    EXPECT_TRUE(label->isEnabled());
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
              QPalette().color(QPalette::Disabled, QPalette::WindowText));
    dlg->hiliteControl(11, true);
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
              QPalette().color(QPalette::Active, QPalette::WindowText));
    dlg->hiliteControls(false, 12, 13, 0);
    EXPECT_FALSE(dlg->viewWithTag(12)->isEnabled());
    EXPECT_FALSE(dlg->viewWithTag(13)->isEnabled());
}

TEST_F(ControlsByTag, ShowAndHideLists)
{
    dlg->hideControls(10, 11, 12, 0);
    EXPECT_TRUE(dlg->isControlHidden(10));
    EXPECT_TRUE(dlg->isControlHidden(11));
    EXPECT_TRUE(dlg->isControlHidden(12));
    dlg->showControls(true, 11, 12, 0);
    EXPECT_TRUE(dlg->isControlHidden(10));
    EXPECT_FALSE(dlg->isControlHidden(11));
    dlg->unhideControl(10);
    EXPECT_FALSE(dlg->isControlHidden(10));
    dlg->showControl(12, false);
    EXPECT_TRUE(dlg->isControlHidden(12));
}

TEST_F(ControlsByTag, DepthFirstFindsTheNestedTagBeforeALaterSibling)
{
    auto* l = qobject_cast<QLabel*>(dlg->viewWithTag(40));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(), "deep");
}

TEST_F(ControlsByTag, MissingTagsActOnNothing)
{
    EXPECT_EQ(dlg->setInt(999, 3), nullptr);
    EXPECT_EQ(dlg->setString(999, "x"), nullptr);
    EXPECT_EQ(dlg->turnControl(999, true, true), nullptr);
    EXPECT_EQ(dlg->getInt(999), 0);
    EXPECT_TRUE(dlg->getString(999).isEmpty());
    vec2<double> d = dlg->getDoublePair(998, 999);
    EXPECT_EQ(d.x, 0.0);
    EXPECT_EQ(d.y, 0.0);
    rectT<double> r = dlg->getControlFrame(999);
    EXPECT_EQ(r.o.x, 0.0);
    EXPECT_EQ(r.s.x, 0.0);
    EXPECT_EQ(r.s.y, 0.0);
    EXPECT_FALSE(dlg->isControlHidden(999));
    EXPECT_FALSE(dlg->isControlOn(999));
    dlg->hideControls(999, 998, 0); // nothing to hide, nothing fails
}

TEST_F(ControlsByTag, ControlFrameIsInTheSuperviewsCoordinates)
{
    QWidget* c = dlg->viewWithTag(30);
    rectT<double> r = dlg->getControlFrame(30);
    EXPECT_EQ(r.s.x, c->width());
    EXPECT_EQ(r.s.y, c->height());
    QRectF f = geomNS::frame(c);
    EXPECT_EQ(r.o.x, f.x());
    EXPECT_EQ(r.o.y, f.y());
}

TEST_F(ControlsByTag, SlideTextEditsLookUpOnlyGivenTags)
{
    auto fields = dlg->slideTextEdits(20, 21);
    ASSERT_NE(fields[0], nullptr);
    ASSERT_NE(fields[1], nullptr);
    EXPECT_NE(fields[0], fields[1]);
    EXPECT_EQ(fields[2], nullptr);
    EXPECT_EQ(fields[3], nullptr);
    EXPECT_EQ(fields[0]->nsid_, dlg->viewWithTag(20));
    // A control of another kind has no slide object.
    EXPECT_EQ(dlg->slideTextEdits(10, 20)[0], nullptr);
    EXPECT_EQ(fields[0]->ownerWindow(), dlg.get());
}

TEST(ControlsUnopened, EveryGetterAnswersZero)
{
    windowT w;
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(w.setInt(1, 3), nullptr);
    EXPECT_EQ(w.getInt(1), 0);
    EXPECT_EQ(w.getFloat(1), 0.0f);
    EXPECT_EQ(w.getDouble(1), 0.0);
    EXPECT_TRUE(w.getString(1).isEmpty());
    EXPECT_FALSE(w.isControlOn(1));
    EXPECT_FALSE(w.isControlHidden(1));
    auto f = w.slideTextEdits(1, 2, 3, 4);
    EXPECT_EQ(f[0], nullptr);
    EXPECT_EQ(f[3], nullptr);
}

TEST(ControlVocabulary, SliderTabsAndLabels)
{
    QSlider s;
    s.setRange(0, 100);
    QVControl::setIntVal(&s, 42);
    EXPECT_EQ(QVControl::intVal(&s), 42);
    EXPECT_EQ(QVControl::doubleValue(&s), 42.0);
    QTabWidget tabs;
    tabs.addTab(new QWidget, "a");
    tabs.addTab(new QWidget, "b");
    QVControl::setIntegerValue(&tabs, 2);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(QVControl::intVal(&tabs), 2);
    QLabel* l = QVControl::labelWithString("Label text", QPoint(5, 7));
    EXPECT_EQ(l->pos(), QPoint(5, 7));
    EXPECT_GT(l->width(), 0);
    delete l;
    QLineEdit e;
    QVControl::setf(&e, "%d items", 3);
    EXPECT_EQ(e.text(), "3 items");
    QVControl::setFloatValue(&e, 0.1f);
    EXPECT_EQ(e.text(), "0.1");
}

TEST(ControlVocabulary, TextFieldWritesThroughItsBinding)
{
    TextFieldNS f;
    QString stored;
    f.setValueBinding([&](const QString& v) { stored = v + "!"; });
    QVControl::setStringValue(&f, "x");
    EXPECT_EQ(stored, "x!");
    EXPECT_TRUE(f.text().isEmpty()); // the binding decides what the field shows
}

} // namespace

namespace {

WindowNS* buildUntagged(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(100, 100, 200, 120), WindowNS::Titled);
    w->setShowsMenuBar(false);
    auto* l = new QVBoxLayout(w->contentView());
    auto* box = new QGroupBox("box"); // a container: no tag
    auto* bl = new QVBoxLayout(box);
    bl->addWidget(new QLabel("untagged label")); // a control: tag 0
    l->addWidget(box);
    l->addWidget(tagged(new QLineEdit, 3));
    return w;
}

// Tag 0 names the first control without a tag of its own, never the content view or a box.
TEST(ControlsTagZero, HideControlsWithFirstTagZeroHidesTheFirstUntaggedControl)
{
    if (!nibNS::hasNib("TestUntagged"))
        nibNS::registerNib("TestUntagged", buildUntagged);
    dialogT dlg("TestUntagged");
    ASSERT_TRUE(dlg.isOpen());
    dlg.hideControls(0, 3, 0);
    QWidget* content = dlg.contentView();
    EXPECT_FALSE(content->isHidden());
    auto* box = content->findChild<QGroupBox*>();
    auto* label = content->findChild<QLabel*>();
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(dlg.isControlHidden(3));
    EXPECT_EQ(dlg.getString(0), "untagged label");
}

} // namespace

namespace {

// A box cannot be hilited: greying it by tag leaves it and the controls inside it enabled, as
// for any view that is not a control.
TEST(ControlsHilite, ABoxByTagStaysAsItIs)
{
    registerTestNibs();
    CountingDialog dlg;
    ASSERT_TRUE(dlg.isOpen());
    QWidget* box = dlg.hiliteControl(31, false);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(dlg.viewWithTag(30)->isEnabled());
    dlg.hiliteControl(30, false);
    EXPECT_FALSE(dlg.viewWithTag(30)->isEnabled());
}

} // namespace

namespace {

// Turning a push button on or off (to enable it, say) keeps it a push button: a click must not
// leave it pressed in. Its state still reads back.
TEST(ControlsPushButton, TurnKeepsItAPushButton)
{
    registerTestNibs();
    CountingDialog dlg;
    ASSERT_TRUE(dlg.isOpen());
    auto* ok = qobject_cast<QAbstractButton*>(dlg.turnControl(1, true, false));
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isCheckable());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dlg.isControlOn(1));
    EXPECT_EQ(dlg.getInt(1), 1);
    dlg.turnControl(1, false, true);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(dlg.isControlOn(1));
    ok->click();
    EXPECT_FALSE(ok->isCheckable());
    EXPECT_FALSE(ok->isChecked());
    // A check box still toggles through its checked state.
    dlg.turnControl(12, true, true);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(dlg.viewWithTag(12))->isChecked());
}

} // namespace

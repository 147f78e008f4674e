// The autofocus box's controls and the autofocus configuration dialogs under the offscreen
// platform, over a focus drive without hardware: what the controls show, clicks and edits
// reaching the autofocus, and the two dialogs run modally with OK and Cancel.

#include "devices/view/AutofocusBoxWidget.h"
#include "devices/view/PositionNameSheet.h"
#include "core/pref.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class AfbDrive : public FocusDrive {
public:
    AfbDrive() { connect(); }
    float minValue() const override { return -100.0f; }
    float maxValue() const override { return 100.0f; }
};

struct AfbPanel : AutofocusBox::Panel {
    bool sequenceAutofocus() const override { return sequence; }
    void setSequenceAutofocus(bool on) override { sequence = on; }
    int32_t sequenceAutofocusInterval() const override { return interval; }
    void setSequenceAutofocusInterval(int32_t s) override { interval = s; }
    bool sequence = true;
    int32_t interval = 12;
};

struct AfbRig {
    AfbDrive drive;
    Autofocus af;
    AfbPanel panel;
    AfbRig()
    {
        FocusDrive::setShared(&drive);
        Pref(QStringLiteral("Autofocus_method")).setValue(2);
    }
    ~AfbRig() { FocusDrive::setShared(nullptr); }
};

// Presses the button named `tag` of the modal dialog once it is up.
void pressInModal(const QString& tag, const std::function<void(QWidget*)>& before = {})
{
    QTimer::singleShot(0, [tag, before] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        if (before)
            before(d);
        auto* b = d->findChild<QPushButton*>(tag);
        ASSERT_NE(b, nullptr);
        b->click();
    });
}

} // namespace

TEST(AutofocusBoxWidgetView, ControlsShowTheModelAndClicksReachTheAutofocus)
{
    AfbRig rig;
    AutofocusBox model(&rig.af, &rig.panel);
    QGroupBox group;
    AutofocusBoxWidget box(&model, &group);
    for (int tag : {101, 102, 103, 104, 105, 106, 107, 108, 110, 111})
        ASSERT_NE(group.findChild<QWidget*>(QString::number(tag)), nullptr) << tag;
    auto* method = static_cast<QComboBox*>(box.control(110));
    ASSERT_EQ(method->count(), 2);
    EXPECT_EQ(method->currentText(), "normalized variance (suitable to transmit optics)");
    EXPECT_TRUE(static_cast<QCheckBox*>(box.control(107))->isChecked());
    EXPECT_EQ(static_cast<QSpinBox*>(box.control(108))->value(), 12);
    EXPECT_FALSE(box.control(104)->isEnabled());
    EXPECT_FALSE(box.control(103)->isEnabled());
    EXPECT_EQ(box.control(105)->toolTip(), "Conditions for software autofocus are selected.");

    static_cast<QCheckBox*>(box.control(106))->click();
    EXPECT_EQ(rig.af.beforeFullFrame, 1);
    static_cast<QCheckBox*>(box.control(107))->click();
    EXPECT_FALSE(rig.panel.sequence);
    static_cast<QSpinBox*>(box.control(108))->setValue(40);
    EXPECT_EQ(rig.panel.interval, 40);
    rig.af.offset = -1.5;
    Q_EMIT method->activated(1);
    EXPECT_EQ(rig.af.method, 3);
    EXPECT_EQ(rig.af.offset, 0.0);
    EXPECT_EQ(method->currentText(), "autocorelation (suitable to fluorescence)");

    // A run greys the box, then shows its result in red or blue.
    model.runStarted();
    EXPECT_FALSE(group.isEnabled());
    EXPECT_EQ(static_cast<QLabel*>(box.control(101))->text(), "Seeking..");
    model.runEnded(268);
    EXPECT_TRUE(group.isEnabled());
    EXPECT_EQ(static_cast<QLabel*>(box.control(101))->text(), "error: 268");
    EXPECT_TRUE(box.control(101)->styleSheet().contains("red"));
    model.runEnded(0);
    EXPECT_EQ(static_cast<QLabel*>(box.control(101))->text(), "Autofocusing");
    EXPECT_TRUE(box.control(101)->styleSheet().contains("blue"));
}

TEST(AutofocusBoxWidgetView, SearchDialogShowsTheSettingsAndOkTakesWhatWasTyped)
{
    AfbRig rig;
    AutofocusBox model(&rig.af, &rig.panel);
    AutofocusConfigShower shower;
    AutofocusBox::setConfigShower(&shower);
    rig.af.region = 1;
    rig.af.minimalRange = 0.4;
    rig.af.startingRange = 10.0;
    QString shownStart, shownMinimal;
    bool wholeChecked = false;
    pressInModal(QStringLiteral("1"), [&](QWidget* d) {
        EXPECT_EQ(d->objectName(), "DialogAutofocusConfig");
        auto* start = d->findChild<QLineEdit*>(QStringLiteral("7"));
        auto* minimal = d->findChild<QLineEdit*>(QStringLiteral("9"));
        shownStart = start->text();
        shownMinimal = minimal->text();
        wholeChecked = d->findChild<QRadioButton*>(QStringLiteral("10.1"))->isChecked();
        start->setText(QStringLiteral("20"));
        minimal->setText(QStringLiteral("not a number"));
        d->findChild<QRadioButton*>(QStringLiteral("10.2"))->setChecked(true);
    });
    EXPECT_EQ(model.configDialog(), 0);
    EXPECT_EQ(shownStart, "10.0");
    EXPECT_EQ(shownMinimal, "0.4");
    EXPECT_TRUE(wholeChecked);
    EXPECT_EQ(rig.af.region, 2);
    EXPECT_EQ(rig.af.startingRange, 20.0);
    EXPECT_EQ(rig.af.minimalRange, 0.4);
    pressInModal(QStringLiteral("2"), [](QWidget* d) { d->findChild<QLineEdit*>(QStringLiteral("7"))->setText("3"); });
    EXPECT_EQ(model.configDialog(), 257);
    EXPECT_EQ(rig.af.startingRange, 20.0);
    AutofocusBox::setConfigShower(nullptr);
}

TEST(AutofocusBoxWidgetView, ZeroDriftDialogListsTheObjectivesAndCancelRestoresTheStoredOne)
{
    AfbRig rig;
    AutofocusBox model(&rig.af, &rig.panel);
    AutofocusConfigShower shower;
    AutofocusBox::setConfigShower(&shower);
    rig.af.initialised = true;
    rig.af.hasZeroDriftUnit = true;
    rig.af.method = 1;
    UserDefault(QStringLiteral("OlympusZDCAFTBL")).setValue(qlonglong(30));
    int count = 0;
    QString shownFirst, current;
    pressInModal(QStringLiteral("2"), [&](QWidget* d) {
        EXPECT_EQ(d->objectName(), "DialogAutofocusConfig zdc");
        auto* pop = d->findChild<QComboBox*>(QStringLiteral("10"));
        count = pop->count();
        shownFirst = pop->itemText(0);
        current = pop->currentText();
        Q_EMIT pop->activated(pop->findText(QStringLiteral("UPLSAPO 100X O")));
    });
    EXPECT_EQ(model.configDialog(), 257);
    EXPECT_EQ(count, 43);
    EXPECT_EQ(shownFirst, "LCPLFL 20X");
    EXPECT_EQ(current, "PLAPO 60X O");  // the first objective of table 30
    EXPECT_EQ(AutofocusBox::zeroDriftTable(), 30);
    pressInModal(QStringLiteral("1"), [&](QWidget* d) {
        auto* pop = d->findChild<QComboBox*>(QStringLiteral("10"));
        Q_EMIT pop->activated(pop->findText(QStringLiteral("UPLSAPO 100X O")));
    });
    EXPECT_EQ(model.configDialog(), 0);
    EXPECT_EQ(AutofocusBox::zeroDriftTable(), 43);
    AutofocusBox::setConfigShower(nullptr);
}

TEST(AutofocusBoxWidgetView, ZeroDriftDialogShowsTheSearchRangesAndOkStoresWhatWasTyped)
{
    AfbRig rig;
    AutofocusBox model(&rig.af, &rig.panel);
    AutofocusConfigShower shower;
    AutofocusBox::setConfigShower(&shower);
    rig.af.initialised = true;
    rig.af.hasZeroDriftUnit = true;
    rig.af.method = 1;
    const QString upKey = QStringLiteral("Autofocus_ZDC_upwardSearchRangeUm");
    const QString downKey = QStringLiteral("Autofocus_ZDC_downwardSearchRangeUm");
    Pref(upKey).setValue(QVariant());
    Pref(downKey).setValue(QVariant());
    // The ranges a user types, and what each close leaves stored.
    struct Case {
        const char* button;
        int typedUp, typedDown;
        int shownUp, shownDown;      // what the fields show when the dialog opens
        int storedUp, storedDown;    // what is stored afterwards
        statusT result;
    };
    const Case cases[] = {
        {"1", 150, 250, 100, 300, 150, 250, 0},    // the defaults shown; OK keeps the typed ranges
        {"2", 20, 40, 150, 250, 150, 250, 257},    // Cancel keeps the ranges in force
        {"1", 0, 1000, 150, 250, 0, 1000, 0},
    };
    for (const Case& c : cases) {
        bool found = false;
        int shownUp = -1, shownDown = -1;
        QString upTip, downTip;
        pressInModal(QString::fromLatin1(c.button), [&](QWidget* d) {
            auto* up = d->findChild<QSpinBox*>(QStringLiteral("7"));
            auto* down = d->findChild<QSpinBox*>(QStringLiteral("9"));
            found = up && down;
            if (!found)
                return;
            shownUp = up->value();
            shownDown = down->value();
            upTip = up->toolTip();
            downTip = down->toolTip();
            up->setValue(c.typedUp);
            down->setValue(c.typedDown);
        });
        EXPECT_EQ(model.configDialog(), c.result) << c.button << c.typedUp;
        ASSERT_TRUE(found) << "fields 7 and 9 take the ranges";
        EXPECT_EQ(shownUp, c.shownUp);
        EXPECT_EQ(shownDown, c.shownDown);
        EXPECT_EQ(upTip, "autofocus search upto this distance.");
        EXPECT_EQ(downTip, "autofocus search downto this distance.");
        EXPECT_EQ(Pref(upKey).value().toInt(), c.storedUp);
        EXPECT_EQ(Pref(downKey).value().toInt(), c.storedDown);
    }
    Pref(upKey).setValue(QVariant());
    Pref(downKey).setValue(QVariant());
    AutofocusBox::setConfigShower(nullptr);
}

// ---- The position-name sheet --------------------------------------------------------------

namespace {

class SheetWheel : public DeviceElement {
public:
    SheetWheel() : DeviceElement(false) {}
    QString name() const override { return QStringLiteral("wheel"); }
    int32_t lastPosition() const override { return 3; }
};

} // namespace

TEST(PositionNameSheetView, TableShowsEveryPositionAndTypedNamesReachTheElement)
{
    installPositionNameSheet();
    SheetWheel w;
    w.positionNames = QStringList{"open"};
    QStringList numbers, names;
    bool numberEditable = true;
    pressInModal(QStringLiteral("1"), [&](QWidget* d) {
        EXPECT_EQ(d->objectName(), "DeviceElementConfig");
        auto* t = static_cast<PositionNameSheet*>(d)->table();
        for (int r = 0; r < t->rowCount(); ++r) {
            numbers << t->item(r, 0)->text();
            names << t->item(r, 1)->text();
        }
        numberEditable = t->item(0, 0)->flags() & Qt::ItemIsEditable;
        t->item(2, 1)->setText(QStringLiteral("Cy5"));
    });
    EXPECT_EQ(w.configurePositionNames(nullptr), 0);
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(names, (QStringList{"open", "2", "3", "4"}));
    EXPECT_FALSE(numberEditable);
    EXPECT_EQ(w.positionNames, (QStringList{"open", "2", "Cy5"}));
    pressInModal(QStringLiteral("2"), [](QWidget* d) {
        static_cast<PositionNameSheet*>(d)->table()->item(0, 1)->setText(QStringLiteral("shut"));
    });
    EXPECT_EQ(w.configurePositionNames(nullptr), 257);
    EXPECT_EQ(w.positionNames, (QStringList{"open", "2", "Cy5"}));
    DeviceElement::positionNameSheet() = nullptr;
}

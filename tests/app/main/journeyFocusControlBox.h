#pragma once
// The journeys' Olympus control box on a pseudo-terminal (the microscope body whose unit 2 is the
// focus), the program started with the body on it, and the Focus Control window's fields and
// buttons driven as a user does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyLineBox.h"
#include "tests/app/main/journeySteps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <functional>

namespace journey::focusControlBox {

// The control box on a pseudo-terminal: every line the program writes is kept; queries are
// answered logged in and at 0, commands acknowledged with "+".
class ControlBox {
public:
    QList<QByteArray> lines() { return box_.lines(); }
    // Where unit 2 says the focus stands, in 0.01 µm (as if the stand's hand switch had put it
    // there: the box's moves leave it).
    std::atomic<int> focusCounts{0};

private:
    // After the count it reads: the line's thread is joined before the count goes.
    LineBox box_{[this](const QByteArray& line) -> QByteArray {
        if (line.endsWith("LOG?"))
            return line.left(line.size() - 1) + " IN\r\n";
        if (line == "2POS?")
            return "2POS " + QByteArray::number(focusCounts.load()) + "\r\n";
        if (line.endsWith("?"))
            return line.left(line.size() - 1) + " 0\r\n";
        const qsizetype blank = line.indexOf(' ');
        return blank > 0 ? line.left(blank + 1) + "+\r\n" : QByteArray();
    }};

public:
    const QString path = box_.path;
};

inline const QString kFocus = QStringLiteral("Focus Control");

// The focus control names its controls by their tags.
inline QWidget* focusControl(int tag)
{
    QWidget* w = window(kFocus);
    return w ? w->findChild<QWidget*>(QString::number(tag)) : nullptr;
}

// Types a number into one of the focus control's fields and ends it with Return, as a user
// does (which once also pressed "On line" and took the drive off line).
inline void typeFocusNumber(int tag, const QString& text)
{
    step(QStringLiteral("type %1 into the focus control's field %2").arg(text).arg(tag));
    post([tag, text] {
        auto* box = qobject_cast<QDoubleSpinBox*>(focusControl(tag));
        if (!box)
            return;
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    });
    waitFor(QStringLiteral("the field %1 holds %2").arg(tag).arg(text), [tag, text] {
        return onMain([tag, text] {
            auto* box = qobject_cast<QDoubleSpinBox*>(focusControl(tag));
            return box && box->value() == text.toDouble();
        });
    });
}

inline bool focusBoxOn(int tag)
{
    return onMain([tag] {
        auto* b = qobject_cast<QAbstractButton*>(focusControl(tag));
        return b && b->isChecked();
    });
}

inline void clickFocusButton(int tag)
{
    step(QStringLiteral("press the focus control's button %1").arg(tag));
    post([tag] {
        if (auto* b = qobject_cast<QAbstractButton*>(focusControl(tag)))
            b->click();
    });
}

// The program started with the microscope body on the control box's pseudo-terminal: its port
// typed into the rig sheet (the pseudo-terminal is no adaptor the sheet lists), and OK.
inline void startWithTheBodyOnTheControlBox(const ControlBox& box)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString sheet = QStringLiteral("Rig devices");
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Rig devices...")});
    waitFor(QStringLiteral("the sheet \"Rig devices\" in front and modal"), [sheet] {
        return onMain([sheet] {
            QWidget* w = window(sheet);
            return w && QApplication::activeModalWidget() == w;
        });
    });
    step(QStringLiteral("type the control box's port into the microscope body's field"));
    post([sheet, &box] {
        QWidget* w = window(sheet);
        auto* chooser = w ? w->findChild<QComboBox*>(QStringLiteral("RigDevicePortMicroscopeBody")) : nullptr;
        if (chooser && chooser->lineEdit()) {
            chooser->lineEdit()->setFocus(Qt::MouseFocusReason);
            chooser->lineEdit()->selectAll();
            QTest::keyClicks(chooser->lineEdit(), box.path);
        }
    });
    waitFor(QStringLiteral("the port in the field"), [sheet, &box] {
        return onMain([sheet, &box] {
            QWidget* w = window(sheet);
            auto* chooser = w ? w->findChild<QComboBox*>(QStringLiteral("RigDevicePortMicroscopeBody")) : nullptr;
            return chooser && chooser->currentText() == box.path;
        });
    });
    click(sheet, QStringLiteral("OK"));
    waitWindowGone(sheet);
}

} // namespace journey::focusControlBox

// Return, keypad Enter and Escape in a window: they press its default and its Cancel button, as
// the platform's dialogs have them, when the focused control leaves the key alone.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "platform/gui/WindowNS.h"

namespace {

// A dialog as the program builds them: a field, Cancel and the default OK; counts the clicks.
struct KeyDialog {
    WindowNS window{QRectF(40, 40, 300, 140), WindowNS::Titled};
    QLineEdit* field = new QLineEdit;
    QPlainTextEdit* notes = new QPlainTextEdit;
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"));
    QPushButton* ok = new QPushButton(QStringLiteral("OK"));
    int oks = 0;
    int cancels = 0;

    KeyDialog()
    {
        auto* layout = new QVBoxLayout(window.contentView());
        layout->addWidget(field);
        layout->addWidget(notes);
        layout->addWidget(cancel);
        layout->addWidget(ok);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++oks; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancels; });
        window.show();
        field->setFocus();
    }
};

} // namespace

TEST(DialogKeys, ReturnEnterAndEscapePressTheDefaultAndTheCancelButton)
{
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int oks;
        int cancels;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 1, 0},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1, 0},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, 0, 1},
        {"Control-Return", Qt::Key_Return, Qt::ControlModifier, 0, 0},
        {"Shift-Escape", Qt::Key_Escape, Qt::ShiftModifier, 0, 0},
        {"a letter", Qt::Key_A, Qt::NoModifier, 0, 0},
    };
    for (const Case& c : cases) {
        KeyDialog d;
        QTest::keyClick(d.field, c.key, c.mods);
        EXPECT_EQ(d.oks, c.oks) << c.what;
        EXPECT_EQ(d.cancels, c.cancels) << c.what;
    }
}

TEST(DialogKeys, OnlyAButtonShownAndEnabledIsPressed)
{
    {
        KeyDialog d;
        d.ok->setEnabled(false);
        QTest::keyClick(d.field, Qt::Key_Return);
        EXPECT_EQ(d.oks, 0);
        EXPECT_EQ(d.window.defaultButton(), nullptr);
    }
    {
        KeyDialog d;
        d.cancel->hide();
        QTest::keyClick(d.field, Qt::Key_Escape);
        EXPECT_EQ(d.cancels, 0);
        EXPECT_EQ(d.window.cancelButton(), nullptr);
    }
    {
        KeyDialog d;
        d.ok->setDefault(false);
        QTest::keyClick(d.field, Qt::Key_Return);
        EXPECT_EQ(d.oks + d.cancels, 0);
    }
}

// A control that takes Return for itself (a text of several lines) keeps it.
TEST(DialogKeys, AControlThatTakesTheKeyKeepsIt)
{
    KeyDialog d;
    d.notes->setFocus();
    QTest::keyClicks(d.notes, QStringLiteral("a"));
    QTest::keyClick(d.notes, Qt::Key_Return);
    QTest::keyClicks(d.notes, QStringLiteral("b"));
    EXPECT_EQ(d.notes->toPlainText(), QStringLiteral("a\nb"));
    EXPECT_EQ(d.oks, 0);
}

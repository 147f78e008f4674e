#include "ui/AlertPanelNS.h"

#include "platform/gui/ModalLoopNS.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Runs `act` on the alert once it is up; posted so that it runs inside the alert's own loop.
void whenShown(std::function<void(QMessageBox*)> act)
{
    QTimer::singleShot(0, [act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            act(box);
        else
            whenShown(act);
    });
}

// Presses the button with the given text on the alert once it is up.
void pressWhenShown(const QString& buttonText, QString* shownText = nullptr)
{
    whenShown([=](QMessageBox* box) {
        if (shownText)
            *shownText = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << buttonText.toStdString();
        box->reject();
    });
}

struct Installed {
    Installed() { installAlertPanelNS(); }
    ~Installed() { setAlertHandler({}); setBeepHandler({}); }
};
} // namespace

TEST(AlertPanel, OkAndCancelAnswerTheStatusOfTheAlert)
{
    Installed panel;
    QString shown;
    pressWhenShown(QStringLiteral("Cancel"), &shown);
    EXPECT_EQ(alertError(QString(), 1, "File %@ is damaged.", QStringLiteral("a%sb.dat")), kErrCancel);
    EXPECT_EQ(shown, QStringLiteral("File a%sb.dat is damaged.")); // outside text is never a format
    pressWhenShown(QStringLiteral("Ok"));
    EXPECT_EQ(alertCritical(QString(), 1, "Quit anyway?"), kNoErr);
    pressWhenShown(QStringLiteral("Ok"));
    EXPECT_EQ(alertNote(QString(), 0, "Done."), kNoErr);
}

TEST(AlertPanel, ErrorCodeShowsTheStoredText)
{
    Installed panel;
    QString shown;
    errorMessage("The file \"%@\" is not an image.", QStringLiteral("<b>x</b>"));
    pressWhenShown(QStringLiteral("Ok"), &shown);
    alertErrorCode(kErrMessage);
    EXPECT_EQ(shown, QStringLiteral("The file \"<b>x</b>\" is not an image."));
}

TEST(AlertPanel, OnlyOkWithoutCancel)
{
    int buttons = 0;
    whenShown([&](QMessageBox* box) {
        buttons = int(box->buttons().size());
        box->buttons().first()->click();
    });
    EXPECT_FALSE(runAlertPanelNS(AlertRequest{AlertStyle::warning, QStringLiteral("Careful."), QString(), false}));
    EXPECT_EQ(buttons, 1);
}

// The program quitting (a termination signal) cancels every dialog: an alert up then answers as
// its Cancel does, whatever ended it, and one asked afterwards is not shown at all (nobody is
// left to answer it; a caller that asks again after a failure would otherwise loop for ever).
TEST(AlertPanel, RegressionAnAlertEndedByTheQuitAnswersCancel)
{
    struct EndCancelling {
        ~EndCancelling() { ModalLoopNS::endCancelling(); }
    } restore;
    whenShown([](QMessageBox*) { ModalLoopNS::cancelAll(); });
    EXPECT_TRUE(runAlertPanelNS(AlertRequest{AlertStyle::critical, QStringLiteral("Delete it?"), QString(), true}));
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = true;
            box->reject();
        }
    });
    poll.start(0);
    EXPECT_TRUE(runAlertPanelNS(AlertRequest{AlertStyle::warning, QStringLiteral("Retry?"), QString(), true}));
    EXPECT_FALSE(runAlertPanelNS(AlertRequest{AlertStyle::warning, QStringLiteral("Failed."), QString(), false}));
    EXPECT_FALSE(shown);
}

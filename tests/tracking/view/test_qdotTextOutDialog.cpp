// The trajectory report sheet offscreen: the drawer-only contents, the trajectory-file switch,
// the clipboard and file destinations, and Cancel writing nothing.
#include "core/pref.h"
#include "tests/tracking/qdotFixtures.h"
#include "tracking/view/QDotTextOutDialog.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTracker3DWindow.h"
#include "tracking/view/QDotTrackerDialog.h"

#include <QPointer>
#include <QPushButton>

#include "tests/tracking/view/answerDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "tests/support/alertRecorder.h"
#include <memory>

namespace {

void answerTextOut(std::function<void(QDialog*)> steps, bool ok)
{
    answerTrackerDialog(QStringLiteral("DialogQdotTextOut"), std::move(steps), ok);
}

QRadioButton* radio(QDialog* d, const QString& name) { return d->findChild<QRadioButton*>(name); }

void clearTextOutPrefs()
{
    for (const char* k : {"DialogQdotTextOut_content", "DialogQdotTextOut_destination", "DialogQdotTextOut_isTraj"})
        Pref(QString::fromLatin1(k)).setValue(QVariant());
}

struct ReportImage : QdotImage {
    ReportImage() : QdotImage(8, 8, 6, {}, 0)
    {
        tracker = std::make_unique<QDotTrackerT>(this);
        spotT s;
        s.expanded = 1;
        segmentT run;
        run.location = 4;
        for (int f = 0; f < 6; ++f)
            run.points.push_back(CoordT{1.0 + f, 2.0, f, 4});
        s.segments.push_back(run);
        s.segments2.push_back(run);
        s.allPoints = run.points;
        tracker->spots.push_back(s);
    }
};

} // namespace

TEST(QDotTextOutDialog, drawerContentsOnlyForTheDrawerAndNotWithATrajectoryFile)
{
    clearTextOutPrefs();
    ReportImage image;
    Pref(QStringLiteral("DialogQdotTextOut_content")).setValue(4);
    bool seen = false;
    answerTextOut(
        [&](QDialog* d) {
            EXPECT_FALSE(radio(d, "content.4")->isEnabled());
            EXPECT_FALSE(radio(d, "content.5")->isEnabled());
            EXPECT_TRUE(radio(d, "content.1")->isChecked());
            seen = true;
        },
        false);
    EXPECT_EQ(runQDotTextOutDialog(&image, {0}, false, nullptr), 257);
    EXPECT_TRUE(seen);
    EXPECT_EQ(Pref(QStringLiteral("DialogQdotTextOut_content")).value().toInt(), 1);
    Pref(QStringLiteral("DialogQdotTextOut_content")).setValue(5);
    answerTextOut(
        [&](QDialog* d) {
            EXPECT_TRUE(radio(d, "content.5")->isEnabled());
            EXPECT_TRUE(radio(d, "content.5")->isChecked());
            d->findChild<QCheckBox*>("isTraj")->setChecked(true);
            EXPECT_FALSE(radio(d, "content.5")->isEnabled());
            EXPECT_TRUE(radio(d, "content.1")->isChecked());
        },
        false);
    EXPECT_EQ(runQDotTextOutDialog(&image, {0}, true, nullptr), 257);
    clearTextOutPrefs();
}

TEST(QDotTextOutDialog, reportsGoToTheClipboardAndToAFile)
{
    clearTextOutPrefs();
    ReportImage image;
    QApplication::clipboard()->clear();
    answerTextOut([](QDialog* d) { radio(d, "content.6")->click(); }, true);
    EXPECT_EQ(runQDotTextOutDialog(&image, {0}, false, nullptr), 0);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("spot\tchunk\tz\tx\ty\n1\t1\t1\t1.0000\t2.0000\n"))) << copied.toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    auto saved = qdotTextOutSavePath();
    QString proposed;
    qdotTextOutSavePath() = [&](const QString& p, const QString&, QWidget*) {
        proposed = p;
        return path;
    };
    answerTextOut(
        [](QDialog* d) {
            radio(d, "content.5")->click();   // the drawer's instantaneous D
            radio(d, "destination.2")->click();
        },
        true);
    EXPECT_EQ(runQDotTextOutDialog(&image, {0}, true, nullptr), 0);
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".txt")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains('\0'));
    EXPECT_TRUE(bytes.contains("z\ttime[sec]\tD\tsyn(2)/peri(1)/extra(0)\n0\t"));
    // A cancelled save panel writes nothing.
    qdotTextOutSavePath() = [](const QString&, const QString&, QWidget*) { return QString(); };
    answerTextOut([](QDialog*) {}, true);
    EXPECT_EQ(runQDotTextOutDialog(&image, {0}, true, nullptr), 257);
    qdotTextOutSavePath() = saved;
    clearTextOutPrefs();
}

// Regression: the report went on with `*image->tracker` once its window-modal sheet returned,
// though closing the 3-D view (which ends the tracker) or the image while the sheet was up had
// taken the tracker, the view and the dialog's own parent.
TEST(QDotTextOutDialog, RegressionClosingTheViewWhileTheSheetIsUpDoesNotCrash)
{
    clearTextOutPrefs();
    installQDotTrackerViews();
    ReportImage image;
    QPointer<QDotTracker3DWindow> w = openQDotTracker3D(&image);
    ASSERT_TRUE(w);
    auto ask = qdotTracker3DConfirmClose();
    qdotTracker3DConfirmClose() = [] { return true; };
    bool closed = false;
    answerTextOut(
        [&](QDialog*) {
            w->close();   // the user closes the view while the sheet is up, then answers OK
            closed = true;
        },
        true);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w->action(1001);
    qdotTracker3DConfirmClose() = ask;
    EXPECT_TRUE(closed);
    EXPECT_FALSE(image.tracker);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));   // nothing reported
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clearTextOutPrefs();
}

TEST(QDotTextOutDialog, RegressionClosingTheImageWhileTheSheetIsUpDoesNotCrash)
{
    clearTextOutPrefs();
    installQDotTrackerViews();
    for (const bool fromDrawer : {false, true}) {
        SCOPED_TRACE(fromDrawer ? "drawer" : "3-D view");
        auto image = std::make_unique<ReportImage>();
        QPointer<QDotTracker3DWindow> w = openQDotTracker3D(image.get());
        ASSERT_TRUE(w);
        QPointer<QWidget> drawer = fromDrawer ? openQDotDrawer(image.get(), nullptr) : nullptr;
        bool closed = false;
        // The image window closes, taking its image, while the sheet is up; the sheet goes with
        // its window, so nothing answers it.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top);
                    d && d->isVisible() && d->objectName() == QStringLiteral("DialogQdotTextOut")) {
                    poll->stop();
                    poll->deleteLater();
                    image.reset();
                    closed = true;
                    return;
                }
        });
        poll->start(10);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        if (fromDrawer) {
            ASSERT_TRUE(drawer);
            auto* report = drawer->findChild<QPushButton*>(QStringLiteral("18"));   // "text output..."
            ASSERT_NE(report, nullptr);
            report->click();
        } else {
            w->action(1001);
        }
        EXPECT_TRUE(closed);
        EXPECT_FALSE(w);
        EXPECT_FALSE(drawer);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    clearTextOutPrefs();
}

// From the 3-D view the remembered content choices 0, 4 and 5 show as choice 1 (the sheet opens
// on the trajectories with their chunks); the others as they were. Choice 0 picked in the
// sheet then gives one line per trajectory.
TEST(QDotTextOutDialog, TheThreeDViewOpensOnChoiceOneForTheChoicesItMaps)
{
    clearTextOutPrefs();
    ReportImage image;
    for (int choice = 0; choice <= 6; ++choice) {
        Pref(QStringLiteral("DialogQdotTextOut_content")).setValue(choice);
        int shown = -1;
        answerTextOut(
            [&](QDialog* d) {
                for (int c = 0; c <= 6; ++c)
                    if (radio(d, QStringLiteral("content.%1").arg(c))->isChecked())
                        shown = c;
            },
            false);
        EXPECT_EQ(runQDotTextOutDialog(&image, {0}, false, nullptr), 257) << choice;
        const int expected = choice == 0 || choice == 4 || choice == 5 ? 1 : choice;
        EXPECT_EQ(shown, expected) << choice;
        EXPECT_EQ(Pref(QStringLiteral("DialogQdotTextOut_content")).value().toInt(), expected) << choice;
    }
    Pref(QStringLiteral("DialogQdotTextOut_content")).setValue(0);
    QApplication::clipboard()->clear();
    answerTextOut([](QDialog* d) { radio(d, "content.0")->click(); }, true);
    EXPECT_EQ(runQDotTextOutDialog(&image, {0}, false, nullptr), 0);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("\nspot\tpoints\tchunks\tD\n1\t6\t1\t"))) << copied.toStdString();
    EXPECT_FALSE(copied.contains(QStringLiteral("spot 1 ("))) << "no summary line in this content";
    clearTextOutPrefs();
}

// Regression: a report or trajectory file that could not be written was dropped in silence by
// the buttons that ask for the report, so the user took it for saved. A cancelled save panel
// still tells nothing.
TEST(QDotTextOutDialog, RegressionAFileThatCannotBeWrittenIsTold)
{
    clearTextOutPrefs();
    ReportImage image;
    AlertRecorder recorder;
    QStringList& alerts = recorder.texts;
    QTemporaryDir dir;
    const QString missing = dir.filePath("gone/report.txt");
    auto saved = qdotTextOutSavePath();
    qdotTextOutSavePath() = [&](const QString&, const QString&, QWidget*) { return missing; };
    for (const bool trajectoryFile : {false, true}) {
        alerts.clear();
        answerTextOut(
            [trajectoryFile](QDialog* d) {
                radio(d, "destination.2")->click();
                d->findChild<QCheckBox*>("isTraj")->setChecked(trajectoryFile);
            },
            true);
        EXPECT_EQ(runQDotTextOutDialog(&image, {0}, false, nullptr), 266) << trajectoryFile;
        ASSERT_EQ(alerts.size(), 1) << trajectoryFile;
        EXPECT_EQ(alerts[0], QStringLiteral("File creation failed! (\"%1\")").arg(missing)) << trajectoryFile;
    }
    alerts.clear();
    qdotTextOutSavePath() = [](const QString&, const QString&, QWidget*) { return QString(); };
    answerTextOut([](QDialog*) {}, true);
    EXPECT_EQ(runQDotTextOutDialog(&image, {0}, false, nullptr), 257);
    EXPECT_TRUE(alerts.empty());
    qdotTextOutSavePath() = saved;
    clearTextOutPrefs();
}

// The 2-D trajectory drawer window offscreen: its place beside the image window, a second
// opening, the apply button, the class choice, the plots of a selected run, and the discard
// button closing it after the refresh.
#include "core/pref.h"
#include "tests/tracking/qdotFixtures.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "ui/wincNS.h"
#include "ui/MyTextEditWindow.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "tracking/view/QDotTrackerDialog.h"
#include "tracking/QDotBrowser.h"
#include "tracking/view/QDotDragList.h"
#include "tracking/view/QDotTracker3DWindow.h"

#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QDropEvent>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// A tracked image with one marked trajectory of two location runs of known MSD.
struct DrawerImage : QdotImage {
    DrawerImage() : QdotImage(16, 16, 40, {}, 0)
    {
        // As at start-up: an image going takes its drawer along, so no later test's image at
        // the same address finds a drawer left over.
        installQDotTrackerViews();
        tracker = std::make_unique<QDotTrackerT>(this);
        spotT s;
        s.expanded = 1;
        for (int k = 0; k < 2; ++k) {
            segmentT run;
            run.location = k == 0 ? 4 : 1;
            for (int i = 0; i < 20; ++i) {
                // Steps of 2 pixels one way then back: every lag has pairs and a finite MSD.
                const int f = 20 * k + i;
                run.points.push_back(CoordT{double(4 + 2 * (i % 3)), double(4 + (i % 2)), f, run.location});
            }
            s.allPoints.insert(s.allPoints.end(), run.points.begin(), run.points.end());
            s.segments2.push_back(run);
        }
        s.firstFrame = 0;
        s.lastFrame = 39;
        tracker->spots.push_back(s);
    }
};

int redPixels(QWidget* plot)
{
    const QImage img = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60 ? 1 : 0;
        }
    return n;
}

} // namespace

TEST(QDotDrawerWindow, hangsBesideTheImageWindowAndASecondOpeningLeavesIt)
{
    DrawerImage image;
    QWidget imageWindow;
    imageWindow.setGeometry(100, 120, 300, 200);
    imageWindow.show();
    QWidget* d = openQDotDrawer(&image, &imageWindow);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "DialogQdotTracker2D");
    const QRect f = imageWindow.frameGeometry();
    EXPECT_EQ(d->pos(), QPoint(f.x() + f.width() + 1, f.y()));
    d->move(10, 10);
    d->findChild<QSpinBox*>("8")->setValue(7);
    EXPECT_EQ(openQDotDrawer(&image, &imageWindow), d);
    EXPECT_EQ(d->pos(), QPoint(10, 10));
    EXPECT_EQ(d->findChild<QSpinBox*>("8")->value(), 7);
    EXPECT_EQ(qdotDrawerOf(&image), d);
    // It moves with the image window.
    imageWindow.move(150, 160);
    auto beside = [&] {
        const QRect g = imageWindow.frameGeometry();
        return d->pos() == QPoint(g.x() + g.width() + 1, g.y());
    };
    QElapsedTimer waited;
    waited.start();
    while (!beside() && waited.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(beside()) << d->pos().x() << "," << d->pos().y();
    DrawerImage none;
    none.tracker.reset();
    EXPECT_EQ(openQDotDrawer(&none, &imageWindow), nullptr);
}

TEST(QDotDrawerWindow, aChangedSettingEnablesApplyTheSameValueDoesNot)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* apply = d->findChild<QPushButton*>("9");
    auto* distance = d->findChild<QSpinBox*>("8");
    auto* fraction = d->findChild<QSpinBox*>("17");
    ASSERT_TRUE(apply && distance && fraction);
    EXPECT_EQ(distance->value(), 2);
    EXPECT_EQ(fraction->value(), 3);
    EXPECT_FALSE(apply->isEnabled());
    distance->setValue(2);
    EXPECT_FALSE(apply->isEnabled());
    fraction->setValue(5);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(image.tracker->display.drawerSetting17, 5);
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    distance->setValue(4);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(image.tracker->display.drawerLabels, 4);
    d->close();
}

TEST(QDotDrawerWindow, aSelectedRunIsPlottedInRedAndARefreshEmptiesThePlots)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    d->resize(700, 400);
    auto* list = d->findChild<QTreeWidget*>("1");
    QWidget* msd = d->findChild<QWidget*>("20");
    QWidget* instant = d->findChild<QWidget*>("15");
    ASSERT_TRUE(list && msd && instant);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* spot = list->topLevelItem(0);
    // The two runs with their points, flat under the spot: run 1, its 20 points, run 2, its 20.
    ASSERT_EQ(spot->childCount(), 42);
    EXPECT_EQ(spot->child(0)->text(5), "sn");
    EXPECT_EQ(spot->child(21)->text(5), "ex");
    EXPECT_EQ(spot->child(0)->childCount(), 0);
    EXPECT_EQ(redPixels(msd), 0);
    EXPECT_EQ(redPixels(instant), 0);
    list->setCurrentItem(spot->child(21));
    EXPECT_GT(redPixels(msd), 20);
    EXPECT_GT(redPixels(instant), 5);
    // The class already chosen: nothing rebuilt, the plots stay.
    d->findChild<QRadioButton*>("10.1")->click();
    EXPECT_GT(redPixels(msd), 20);
    // Another class rebuilds: without a synapse map the refresh drops the runs, and the plots
    // must forget them rather than draw freed ones.
    d->findChild<QRadioButton*>("10.2")->click();
    EXPECT_TRUE(image.tracker->spots[0].segments2.empty());
    EXPECT_EQ(redPixels(msd), 0);
    EXPECT_EQ(redPixels(instant), 0);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    d->close();
}

TEST(QDotDrawerWindow, discardingTheSynapseImageRefreshesThenCloses)
{
    DrawerImage image;
    image.tracker->hasSynapseData = true;
    QPointer<QWidget> d = openQDotDrawer(&image, nullptr);
    ASSERT_TRUE(d);
    d->findChild<QPushButton*>("5")->click();
    EXPECT_FALSE(image.tracker->hasSynapseData);
    EXPECT_TRUE(image.tracker->spots[0].segments2.empty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(qdotDrawerOf(&image), nullptr);
}

// The scale dragged in the MSD plot stays with the tracker: the drawer closed and opened again
// draws the same run at the same scale, not back at 1.
TEST(QDotDrawerWindow, theMsdScaleOutlivesClosingTheDrawer)
{
    DrawerImage image;
    auto showRun = [&image] {
        QWidget* d = openQDotDrawer(&image, nullptr);
        d->resize(700, 400);
        auto* list = d->findChild<QTreeWidget*>("1");
        list->setCurrentItem(list->topLevelItem(0)->child(21));
        return d;
    };
    QPointer<QWidget> d = showRun();
    QWidget* msd = d->findChild<QWidget*>("20");
    const QImage unscaled = msd->grab().toImage();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 10), msd->mapToGlobal(QPointF(40, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(msd, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), msd->mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(msd, &move);
    // 20 points down at a tenth of the scale per point: three times the scale of 1.
    EXPECT_FLOAT_EQ(image.tracker->drawerMsdScale, 3.0f);
    const QImage scaled = msd->grab().toImage();
    ASSERT_NE(scaled, unscaled);
    d->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(d.isNull());
    d = showRun();
    EXPECT_EQ(d->findChild<QWidget*>("20")->grab().toImage(), scaled);
    d->close();
}

// Only the main button drags the MSD plot's scale: a drag with the other button leaves it.
TEST(QDotDrawerWindow, onlyTheMainButtonDragsTheMsdScale)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    d->resize(700, 400);
    auto* list = d->findChild<QTreeWidget*>("1");
    list->setCurrentItem(list->topLevelItem(0)->child(21));
    QWidget* msd = d->findChild<QWidget*>("20");
    ASSERT_NE(msd, nullptr);
    auto dragWith = [msd](Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 10), msd->mapToGlobal(QPointF(40, 10)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(msd, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), msd->mapToGlobal(QPointF(40, 30)), Qt::NoButton, button,
                         Qt::NoModifier);
        QApplication::sendEvent(msd, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 30), msd->mapToGlobal(QPointF(40, 30)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(msd, &release);
    };
    dragWith(Qt::RightButton);
    EXPECT_FLOAT_EQ(image.tracker->drawerMsdScale, 1.0f);
    dragWith(Qt::MiddleButton);
    EXPECT_FLOAT_EQ(image.tracker->drawerMsdScale, 1.0f);
    dragWith(Qt::LeftButton);
    EXPECT_FLOAT_EQ(image.tracker->drawerMsdScale, 3.0f);
    d->close();
}

// Both plots of a shown trajectory are framed in middle grey (half of full white), one pixel in
// from their edges; blank plots have no frame.
TEST(QDotDrawerWindow, bothPlotsAreFramedInMiddleGrey)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    d->resize(700, 400);
    auto* list = d->findChild<QTreeWidget*>("1");
    QWidget* plots[] = {d->findChild<QWidget*>("20"), d->findChild<QWidget*>("15")};
    ASSERT_TRUE(list && plots[0] && plots[1]);
    // Between the lag labels and the lower edge nothing but the frame reaches the left column.
    auto frameAt = [](QWidget* plot) {
        const QImage img = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return img.pixel(1, img.height() - 6);
    };
    const QRgb blank = frameAt(plots[0]);
    list->setCurrentItem(list->topLevelItem(0)->child(21));
    for (QWidget* plot : plots) {
        const QRgb c = frameAt(plot);
        EXPECT_NEAR(qRed(c), 128, 1) << plot->objectName().toStdString();
        EXPECT_NEAR(qGreen(c), 128, 1) << plot->objectName().toStdString();
        EXPECT_NEAR(qBlue(c), 128, 1) << plot->objectName().toStdString();
        EXPECT_NE(c, blank);
    }
    d->close();
}

// A double click on a trajectory's colour opens the colour selector; the text output button the
// report sheet.
TEST(QDotDrawerWindow, colourAndTextOutputOpenTheirDialogs)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    QStringList shown;
    auto* poll = new QTimer(d);
    QObject::connect(poll, &QTimer::timeout, poll, [&shown] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<QDialog*>(top); dlg && dlg->isVisible() && dlg->isModal()) {
                shown << dlg->objectName();
                dlg->reject();
            }
    });
    poll->start(10);
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    emit list->itemDoubleClicked(list->topLevelItem(0), 3);   // not the colour column
    d->findChild<QPushButton*>("18")->click();
    EXPECT_EQ(shown, (QStringList{"DialogQDTrackerColorSelector", "DialogQdotTextOut"}));
    d->close();
}

// The list's contextual menu acts on the selected rows' trajectories.
TEST(QDotDrawerWindow, contextMenuVerifiesAndCopiesTheMsd)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    list->setCurrentItem(list->topLevelItem(0)->child(1));
    auto saved = qdotDrawerMenuRunner();
    QStringList titles;
    int pick = 0;
    qdotDrawerMenuRunner() = [&](QMenu& menu) {
        titles.clear();
        for (QAction* a : menu.actions()) {
            titles << a->text();
            if (a->data().toInt() == pick && a->isEnabled())
                a->trigger();
        }
    };
    pick = 1;
    emit list->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(titles, (QStringList{"Set to Verified", "Set to Unverified", "Delete", "MSD plot to Clipboard",
                                   "Circular analysis"}));
    EXPECT_EQ(image.tracker->spots[0].verified, 1);
    QApplication::clipboard()->clear();
    pick = 4;
    list->setCurrentItem(list->topLevelItem(0));
    emit list->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("MSD of spot 1")))
        << QApplication::clipboard()->text().toStdString();
    pick = 2;
    emit list->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(image.tracker->spots[0].verified, 0);
    qdotDrawerMenuRunner() = saved;
    d->close();
}

// "MSD plot to Clipboard" on a run's row (or one of its point rows) copies the MSD of that run's
// points alone, as a part of the trajectory; the trajectory's row that of all its points. Each run
// steps 2, 2 and -4 pixels in x and 1 in y: 19 lag-1 pairs with 148 + 19 square pixels; the whole
// trajectory adds the step of 2 and 1 between the runs over 39 pairs.
TEST(QDotDrawerWindow, msdOfARunRowIsTheRunsOwn)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* spot = list->topLevelItem(0);
    ASSERT_GE(spot->childCount(), 2);
    ASSERT_EQ(spot->child(0)->text(3), "20");   // the first run's row
    ASSERT_TRUE(spot->child(1)->text(3).isEmpty());   // one of its point rows
    const double pw = double(image.tracker->params.pixelWidth) / 1000;
    const double dt = double(image.tracker->params.frameInterval) / 1000;
    const struct {
        QTreeWidgetItem* row;
        const char* heading;
        int lags;
        double lag1;   // square pixels
    } cases[] = {
        {spot->child(0), "MSD of (part of) spot 1", 20, 167.0 / 19},
        {spot->child(1), "MSD of (part of) spot 1", 20, 167.0 / 19},
        {spot, "MSD of spot 1", 30, (2 * 167.0 + 5) / 39},
    };
    auto saved = qdotDrawerMenuRunner();
    qdotDrawerMenuRunner() = [](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == 4 && a->isEnabled())
                a->trigger();
    };
    for (const auto& c : cases) {
        list->clearSelection();
        list->setCurrentItem(c.row);
        QApplication::clipboard()->clear();
        emit list->customContextMenuRequested(QPoint(2, 2));
        const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1 + c.lags) << c.heading << ": " << lines.join('|').toStdString();
        EXPECT_EQ(lines[0], QString::fromLatin1(c.heading));
        EXPECT_EQ(lines[1], QStringLiteral("0.000000\t0.000000"));
        const QStringList lag1 = lines[2].split(QLatin1Char('\t'));
        ASSERT_EQ(lag1.size(), 2);
        EXPECT_NEAR(lag1[0].toDouble(), dt, 1e-6);
        EXPECT_NEAR(lag1[1].toDouble(), c.lag1 * pw * pw, 1e-5) << c.heading;
    }
    qdotDrawerMenuRunner() = saved;
    d->close();
}

// "Circular analysis" of the drawer's list takes the image's frame interval and pixel size, not
// the tracker's (75 ms, 164 nm): 0.01 ms x 4000 per frame, binning 2 x 0.2 um, the waves named
// after the image file.
TEST(QDotDrawerWindow, circularAnalysisTakesTheImagesIntervalAndPixelSize)
{
    QTemporaryDir igor;
    Pref folder(QStringLiteral("igorTextFolder"));
    const QVariant before = folder.value();
    folder.setValue(igor.path());
    DrawerImage image;
    image.tracker->spots[0].segments = image.tracker->spots[0].segments2;
    image.tracker->params.frameInterval = 75;
    image.tracker->params.pixelWidth = 164;
    image.timeUnitMs = 0.01;
    image.stored.durationUnit = 1000;
    image.stored.intervalUnit = 4000;
    image.binning = vec2<int>(2, 2);
    image.pixelSizeUm = 0.2f;
    image.file.url = QUrl::fromLocalFile(igor.filePath(QStringLiteral("cell.tif")));
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    list->setCurrentItem(list->topLevelItem(0));
    auto saved = qdotDrawerMenuRunner();
    qdotDrawerMenuRunner() = [](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == 5 && a->isEnabled())
                a->trigger();
    };
    QString logged;
    setLogAppender([&logged](const QString& text) { logged += text; });
    emit list->customContextMenuRequested(QPoint(2, 2));
    QCoreApplication::processEvents();
    setLogAppender({});
    qdotDrawerMenuRunner() = saved;
    // One Log line, ended once (it used to get a second newline, a blank line after each).
    EXPECT_TRUE(logged.startsWith(QStringLiteral("circular analysis cell_0\t"))) << logged.toStdString();
    EXPECT_TRUE(logged.endsWith(QLatin1Char('\n')) && !logged.endsWith(QStringLiteral("\n\n"))) << logged.toStdString();
    EXPECT_EQ(logged.count(QLatin1Char('\n')), 1) << logged.toStdString();
    folder.setValue(before);
    d->close();
    const QStringList files = QDir(igor.path()).entryList({QStringLiteral("*.itx")});
    ASSERT_EQ(files.size(), 1);
    QFile f(igor.filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The times wave: the 40 points' frames x 40 ms.
    const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^WAVES\\S*\\s+cell_0_t\\s*$")));
    ASSERT_GE(at, 0) << lines.join(QLatin1Char('|')).left(400).toStdString();
    ASSERT_EQ(lines[at + 1].trimmed(), QStringLiteral("BEGIN"));
    for (int i = 0; i < 40; ++i)
        EXPECT_DOUBLE_EQ(lines[at + 2 + i].trimmed().toDouble(), 40.0 * i) << i;
    EXPECT_EQ(lines[at + 42].trimmed(), QStringLiteral("END"));
}

// "Circular analysis" brings the Log to the front with its line, over the windows it stood
// behind, or shows it when it was hidden.
TEST(QDotDrawerWindow, circularAnalysisBringsTheLogToTheFront)
{
    QTemporaryDir igor;
    Pref folder(QStringLiteral("igorTextFolder"));
    const QVariant before = folder.value();
    folder.setValue(igor.path());
    MyTextEditWindow log;
    ASSERT_EQ(log.openWindow(rectT<double>(40, 40, 300, 200), QStringLiteral("Log"), true), 0);
    // The image's window, in front when the command is chosen from the drawer beside it.
    MyTextEditWindow front;
    ASSERT_EQ(front.openWindow(rectT<double>(80, 80, 300, 200), QStringLiteral("cell.tif"), true), 0);
    setLogWindowSource([&log] { return &log; });
    auto saved = qdotDrawerMenuRunner();
    qdotDrawerMenuRunner() = [](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == 5 && a->isEnabled())
                a->trigger();
    };
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "the Log hidden" : "the Log behind the image window");
        DrawerImage image;
        image.tracker->spots[0].segments = image.tracker->spots[0].segments2;
        image.file.url = QUrl::fromLocalFile(igor.filePath(QStringLiteral("cell.tif")));
        log.window()->show();
        if (hidden)
            log.window()->hide();
        const qsizetype had = log.text().size();
        QWidget* d = openQDotDrawer(&image, nullptr);
        ASSERT_NE(d, nullptr);
        front.window()->show();
        front.window()->makeKeyAndOrderFront();
        ASSERT_EQ(NSApp()->keyWindow(), front.window());
        auto* list = d->findChild<QTreeWidget*>("1");
        list->setCurrentItem(list->topLevelItem(0));
        emit list->customContextMenuRequested(QPoint(2, 2));
        QCoreApplication::processEvents();
        const QString added = log.text().mid(had);
        EXPECT_TRUE(added.startsWith(QStringLiteral("circular analysis cell_0\t"))) << added.toStdString();
        EXPECT_EQ(added.count(QLatin1Char('\n')), 1) << added.toStdString();
        EXPECT_EQ(NSApp()->keyWindow(), log.window());
        EXPECT_EQ(NSApp()->windows().value(0), log.window());
        EXPECT_TRUE(log.window()->isVisibleNS());
        d->close();
    }
    qdotDrawerMenuRunner() = saved;
    setLogWindowSource(nullptr);
    folder.setValue(before);
}

// The synapse image chosen: the map is built over the tracked field, the drawer opens with the
// runs classified by it; inverting the mask swaps synaptic and extrasynaptic; a cancelled choice
// changes nothing; discarding the image drops the map.
TEST(QDotDrawerWindow, aChosenSynapseImageClassifiesTheRuns)
{
    DrawerImage image;   // 16 x 16; the trajectory stays within x 4..8, y 4..5
    image.tracker->spots[0].segments = image.tracker->spots[0].segments2;
    auto saved = qdotSynapseImageChooser();
    bool cancel = true;
    qdotSynapseImageChooser() = [&](SeqImageOnDisk*, matT<int>* mask) -> statusT {
        if (cancel)
            return 257;
        mask->setShape(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                *mask->at(x, y) = x < 10 ? 7 : 0;   // synapses over the left part
        return 0;
    };
    EXPECT_EQ(chooseQDotSynapseImage(&image, nullptr), 257);
    EXPECT_EQ(qdotDrawerOf(&image), nullptr);
    EXPECT_TRUE(image.tracker->synapseMap.empty());
    cancel = false;
    ASSERT_EQ(chooseQDotSynapseImage(&image, nullptr), 0);
    QWidget* d = qdotDrawerOf(&image);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(image.tracker->hasSynapseData);
    EXPECT_EQ(image.tracker->synapseMapW, 16);
    ASSERT_EQ(image.tracker->synapseMap.size(), 256u);
    auto* list = d->findChild<QTreeWidget*>("1");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    ASSERT_GE(list->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->child(0)->text(5), "sn");
    d->findChild<QCheckBox*>("6")->setChecked(true);   // inverted: the left part is not synaptic
    ASSERT_GE(list->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->child(0)->text(5), "ex");
    QPointer<QWidget> drawer = d;
    d->findChild<QPushButton*>("5")->click();
    EXPECT_TRUE(image.tracker->synapseMap.empty());
    EXPECT_FALSE(image.tracker->hasSynapseData);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drawer.isNull());
    qdotSynapseImageChooser() = saved;
}

// The list sorts by D when its D column is chosen, and keeps the trajectories' order otherwise.
TEST(QDotDrawerWindow, theListSortsTrajectoriesByD)
{
    DrawerImage image;
    spotT second = image.tracker->spots[0];
    image.tracker->spots[0].D = 0.5f;
    second.D = 0.1f;
    image.tracker->spots.push_back(second);
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "1");
    list->sortByColumn(4, Qt::AscendingOrder);   // D
    EXPECT_EQ(list->topLevelItem(0)->text(1), "2");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "0.10000");
    list->sortByColumn(4, Qt::DescendingOrder);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "1");
    list->sortByColumn(5, Qt::AscendingOrder);   // location: by trajectory
    EXPECT_EQ(list->topLevelItem(0)->text(1), "1");
    EXPECT_EQ(list->topLevelItem(0)->child(0)->text(5), "sn");
    d->close();
}

// The "L, Dmac" column comes after the list's other columns, opens 115 wide, room for two
// five-decimal numbers, and a drag keeps it between 100 and 130.
TEST(QDotDrawerWindow, theConfinementColumnOpensAt115AndStaysWithin100And130)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    ASSERT_NE(list, nullptr);
    const int last = list->columnCount() - 1;
    ASSERT_EQ(list->headerItem()->text(last), "L, Dmac");
    EXPECT_EQ(list->headerItem()->text(last - 2), "x");
    EXPECT_EQ(list->headerItem()->text(last - 1), "y");
    QHeaderView* header = list->header();
    EXPECT_EQ(header->sectionSize(last), 115);
    const struct {
        int asked, kept;
    } drags[] = {{300, 130}, {131, 130}, {120, 120}, {100, 100}, {99, 100}, {20, 100}};
    for (const auto& drag : drags) {
        header->resizeSection(last, drag.asked);
        EXPECT_EQ(header->sectionSize(last), drag.kept) << drag.asked;
    }
    // The other columns are not held to that range.
    header->resizeSection(4, 60);
    EXPECT_EQ(header->sectionSize(4), 60);
    d->close();
}

TEST(QDotDrawerWindow, rowsDroppedOnTheEmptyAreaGoToTheGarbageOnlyFromThisList)
{
    DrawerImage image;
    QWidget imageWindow;
    QWidget* d = openQDotDrawer(&image, &imageWindow);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QDotDragList*>(QStringLiteral("1"));
    ASSERT_NE(list, nullptr);
    list->resize(300, 1400);   // the spot's runs and points listed, and room below
    ASSERT_GE(list->topLevelItemCount(), 1);
    list->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(bool(list->dragPayload));
    const QByteArray own = list->dragPayload();
    ASSERT_GT(own.size(), 16);
    auto drop = [&](const QByteArray& data, QPoint at) {
        QMimeData mime;
        mime.setData(QStringLiteral("QDOTITEM"), data);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent e(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &e);
        return e.isAccepted();
    };
    const QPoint empty(5, list->viewport()->height() - 5);
    ASSERT_EQ(list->itemAt(empty), nullptr);
    // Rows of another browser are refused, and so is a drop on a row.
    QDotBrowserT other(image.tracker.get());
    EXPECT_FALSE(drop(other.dragData({1}), empty));
    EXPECT_EQ(image.tracker->garbageSpot, -1);
    const QRect firstRow = list->visualItemRect(list->topLevelItem(0));
    EXPECT_FALSE(drop(own, firstRow.center()));
    EXPECT_EQ(image.tracker->garbageSpot, -1);
    // This list's rows on its empty area: the trajectory's chunks move to the garbage.
    EXPECT_TRUE(drop(own, empty));
    EXPECT_GE(image.tracker->garbageSpot, 0);
    delete d;
}

// Three spots, the second open with two runs of three points: three top-level rows and eight
// rows flat under the second, in row order; a closed spot's rows get no item until it opens.
TEST(QDotDrawerWindow, pointRowsHangFlatUnderTheirSpot)
{
    installQDotTrackerViews();
    QdotImage image(16, 16, 12, {}, 0);
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    for (int k = 0; k < 3; ++k) {
        spotT s;
        s.expanded = 1;
        for (int r = 0; r < 2; ++r) {
            segmentT run;
            run.location = 4;
            for (int i = 0; i < 3; ++i)
                run.points.push_back(CoordT{double(2 + 4 * k), double(3 + i), 6 * r + i, 4});
            s.allPoints.insert(s.allPoints.end(), run.points.begin(), run.points.end());
            s.segments2.push_back(run);
        }
        image.tracker->spots.push_back(s);
    }
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    list->sortByColumn(1, Qt::AscendingOrder);
    QTreeWidgetItem* second = list->topLevelItem(1);
    ASSERT_EQ(second->text(1), "2");
    ASSERT_EQ(second->childCount(), 8);
    // Run rows name their run (1-based), point rows their frame (0-based, as stored).
    const QStringList labels = {"1", "0", "1", "2", "2", "6", "7", "8"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(second->child(i)->text(1), labels[i]) << i;
        EXPECT_EQ(second->child(i)->childCount(), 0) << i;
    }
    EXPECT_TRUE(second->isExpanded());
    // Collapsing a spot clears its open flag (the mark that lists it in the drawer).
    second->setExpanded(false);
    EXPECT_EQ(image.tracker->spots[1].expanded, 0);
    second->setExpanded(true);
    EXPECT_EQ(image.tracker->spots[1].expanded, 1);
    d->close();
}

// Picking a point row moves the image to that point's frame, as the 3-D view's list does; a run
// row leaves the frame where it is.
TEST(QDotDrawerWindow, pickingAPointRowShowsItsFrame)
{
    DrawerImage image;
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* list = d->findChild<QTreeWidget*>("1");
    ASSERT_NE(list, nullptr);
    QTreeWidgetItem* spot = list->topLevelItem(0);
    ASSERT_EQ(spot->childCount(), 42);
    image.currentFrame = 0;
    // Row 21 is the second run, rows 22.. its points: frames 20, 21, ...
    list->setCurrentItem(spot->child(21));
    EXPECT_EQ(image.currentFrame, 0) << "a run row";
    struct Case {
        int row;
        int64_t frame;
    } cases[] = {{25, 23}, {3, 2}, {4, 3}};
    for (const Case& c : cases) {
        list->setCurrentItem(spot->child(c.row));
        EXPECT_EQ(image.currentFrame, c.frame) << "row " << c.row;
    }
    d->close();
}

// The drawer's rows point into its tracker: a tracker deleted (the 3-D view closed, a particle
// detection pass, a new run) left the drawer open, and sorting its list read the freed
// trajectories. The drawer goes with the tracker it shows; another tracker of the image (a
// dialog's pending one) going leaves it open.
TEST(QDotDrawerWindow, drawerOutlivedItsDeletedTracker)
{
    for (const bool deleteShown : {true, false}) {
        SCOPED_TRACE(deleteShown ? "the shown tracker deleted" : "another tracker of the image deleted");
        DrawerImage image;
        QPointer<QWidget> d = openQDotDrawer(&image, nullptr);
        ASSERT_TRUE(d);
        auto* list = d->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        list->sortByColumn(2, Qt::AscendingOrder);
        if (deleteShown) {
            image.tracker.reset();
        } else {
            auto pending = std::make_unique<QDotTrackerT>(&image);
            pending.reset();
        }
        EXPECT_EQ(qdotDrawerOf(&image) == nullptr, deleteShown);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(d.isNull(), deleteShown);
        if (!deleteShown) {
            ASSERT_GT(list->topLevelItemCount(), 0);
            list->sortByColumn(1, Qt::DescendingOrder);
            EXPECT_EQ(qdotDrawerOf(&image), d.data());
        }
    }
}

// A map built, changed or discarded from the drawer reaches the 3-D view too: its list's
// synaptic ratio follows the map (it kept the old map's numbers) and its synapse switch 1007 is
// enabled only while a map exists (it stayed on after the discard).
TEST(QDotDrawerWindow, theMapsChangesReachTheThreeDView)
{
    DrawerImage image;   // the trajectory stays within x 4..8
    image.tracker->spots[0].segments = image.tracker->spots[0].segments2;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    auto saved = qdotSynapseImageChooser();
    qdotSynapseImageChooser() = [](SeqImageOnDisk*, matT<int>* mask) -> statusT {
        mask->setShape(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                *mask->at(x, y) = x < 10 ? 7 : 0;   // synapses over the left part
        return 0;
    };
    auto ratio = [&] {
        // Column 1006 of the 3-D list: the trajectory's synaptic points in percent.
        return w->list()->topLevelItemCount() > 0 ? w->list()->topLevelItem(0)->text(5) : QStringLiteral("no row");
    };
    EXPECT_FALSE(w->control(1007)->isEnabled());
    ASSERT_EQ(chooseQDotSynapseImage(&image, nullptr), 0);
    QWidget* d = qdotDrawerOf(&image);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(w->control(1007)->isEnabled());
    EXPECT_EQ(ratio(), QStringLiteral("100.0"));
    // Inverted, the synapses lie from x = 10 on: only the points at x = 8 (12 of the 40, every
    // third) are within the perisynaptic distance 2, which counts as synaptic by default.
    d->findChild<QCheckBox*>("6")->setChecked(true);
    EXPECT_EQ(ratio(), QStringLiteral("30.0"));
    d->findChild<QPushButton*>("5")->click();
    EXPECT_FALSE(image.tracker->hasSynapseData);
    EXPECT_FALSE(w->control(1007)->isEnabled());
    EXPECT_EQ(ratio(), QString());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qdotSynapseImageChooser() = saved;
}

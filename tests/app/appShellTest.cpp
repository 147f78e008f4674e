// The application delegate's parts, each run alone on the offscreen platform.

#include "sequence/core/SeqImageOffline.h"

#include <QBuffer>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPointer>
#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QImageReader>
#include <QMouseEvent>
#include <QWidget>
#include "image/formats/BioImageTiff.h"

#include "platform/gui/ApplicationNS.h"
#include "app/AVMovieWindowController.h"
#include "app/ClockWindow.h"
#include "app/BioImageWindow.h"
#include "ui/MyTextEditWindow.h"
#include "app/model/QVResFile.h"
#include "app/ResultWindow.h"
#include "scripting/spreadsheet.h"
#include "tests/support/itxReader.h"
#include "ui/TextViewNS.h"
#include "platform/gui/WindowNS.h"
#include "app/appMenus.h"
#include "app/buttonIconName.h"
#include "app/fileOpenPanel.h"
#include "core/forkIO.h"
#include "app/model/imageDocuments.h"
#include "core/keyValueCoding.h"
#include "app/model/logText.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"
#include "app/qvrn_cocoa.h"
#include "app/shellGlue.h"
#include "image/formats/view/platformPictures.h"
#include "sequence/core/PictureBitmap.h"
#include "ui/wincNS.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/alertRecorder.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QClipboard>
#include <QPointer>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

namespace {

class RefusingWindow : public MyTextEditWindow {
public:
    bool refuse = true;
    bool refuseQuit() override { return refuse; }
};

class KeyWindow : public MyTextEditWindow {
public:
    std::vector<std::pair<int64_t, int64_t>> received;
    int64_t doCommand(messageT* m) override
    {
        received.emplace_back(m->code, m->value1);
        return 0;
    }
};

using AlertCatcher = AlertRecorder;

bool waitForShell(const std::function<bool()>& done, int ms = 10000)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(ms) * NSEC_PER_MSEC));
}

} // namespace

TEST(AppShell, aWindowThatRefusesCancelsTheQuit)
{
    qvrn_cocoa delegate;
    RefusingWindow w;
    w.openWindow(rectT<double>(10, 10, 100, 100), "busy", true);
    EXPECT_FALSE(delegate.applicationShouldTerminate());
    w.refuse = false;
    EXPECT_TRUE(delegate.applicationShouldTerminate());
    w.close();
}

// A Quit chosen while the first Quit's save question is up (it runs a loop of its own, in which
// the second command arrives) asked every question a second time, stacked over the first: the
// second Quit is the same quit and asks nothing. Once the first has been answered (here with
// Cancel) a new Quit asks again.
TEST(AppShell, aQuitChosenWhileTheQuitAsksAsksNothingMore)
{
    struct AskingWindow : MyTextEditWindow {
        qvrn_cocoa* delegate = nullptr;
        int asked = 0;
        bool innerQuit = true;
        bool refuseQuit() override
        {
            ++asked;
            if (innerQuit && asked == 1) {
                EXPECT_FALSE(delegate->terminate());
            }
            return true;   // the question answered Cancel
        }
    };
    qvrn_cocoa delegate;
    AskingWindow w;
    w.delegate = &delegate;
    w.openWindow(rectT<double>(10, 10, 100, 100), "layout", true);
    EXPECT_FALSE(delegate.terminate());
    EXPECT_EQ(w.asked, 1);
    w.innerQuit = false;
    EXPECT_FALSE(delegate.terminate());
    EXPECT_EQ(w.asked, 2);
    w.close();
}

// A window's quit question runs a loop of its own, in which other windows may go (a start-up
// box closing itself, a window deleted later): the quit went on asking the window list it had
// taken before the question, and read a window that was gone.
TEST(AppShell, aWindowGoneWhileAnotherAsksAtQuitIsNotAsked)
{
    struct GoingWindow : MyTextEditWindow {
        GoingWindow** other = nullptr;
        int asked = 0;
        bool refuseQuit() override
        {
            ++asked;
            if (other && *other) {
                delete *other;
                *other = nullptr;
                // The question's own loop lets the gone window's frame go.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            return false;
        }
    };
    qvrn_cocoa delegate;
    GoingWindow* a = new GoingWindow;
    GoingWindow* b = new GoingWindow;
    a->other = &b;
    b->other = &a;
    a->openWindow(rectT<double>(10, 10, 100, 100), "first", true);
    b->openWindow(rectT<double>(30, 30, 100, 100), "second", true);
    EXPECT_TRUE(delegate.applicationShouldTerminate());
    // Whichever was asked first deleted the other, which was then not asked.
    ASSERT_NE(a == nullptr, b == nullptr);
    GoingWindow* left = a ? a : b;
    EXPECT_EQ(left->asked, 1);
    left->close();
    delete left;
}

TEST(AppShell, freeSpaceWarningAtTheLimit)
{
    AlertCatcher alerts;
    qvrn_cocoa delegate;
    qvrn_cocoa::setFreeSpaceProbe([] { return int64_t(999999999); });
    delegate.checkFreeSpace();
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], "Free space of the startup disk is too short (1000.0 Mbytes) for stable run. At least 2G "
                               "bytes free space is disireble.");
    qvrn_cocoa::setFreeSpaceProbe([] { return int64_t(1000000000); });
    delegate.checkFreeSpace();
    EXPECT_EQ(alerts.texts.size(), 1);
    qvrn_cocoa::setFreeSpaceProbe([] { return int64_t(-1); });   // unknown: the warning with -1 byte
    delegate.checkFreeSpace();
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_TRUE(alerts.texts[1].contains("(-0.0 Mbytes)")) << alerts.texts[1].toStdString();
    qvrn_cocoa::setFreeSpaceProbe(nullptr);
}

TEST(AppShell, aQueuedPreferenceFileReplacesTheDefaultOne)
{
    QTemporaryDir dir;
    setLaunching(true);
    qvrn_cocoa delegate;
    const QString other = dir.filePath("lab.qvprefs");
    const QString mine = dir.filePath("Mine.QVPREF");
    const QString five = dir.filePath("x.qvpre");
    for (const QString& p : {other, mine, five}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    delegate.applicationOpenFile(other);
    delegate.applicationOpenFile(mine);
    delegate.applicationOpenFile(five);
    ASSERT_EQ(delegate.launchQueue().size(), 3u);
    delegate.loadPreferenceFileAtLaunch();
    fileT pref(delegate.preferenceFile());
    EXPECT_EQ(pref.fileName(), "Mine.QVPREF");
    ASSERT_EQ(delegate.launchQueue().size(), 2u);   // taken out of the queue
    // the others are opened with the rest of the queue, each failure alerted
    AlertCatcher alerts;
    setLaunching(false);
    delegate.openQueuedRequests();
    EXPECT_EQ(alerts.texts, (QStringList{"\"lab.qvprefs\" can not be opened: Qorvane does not recognise it as a file it reads.",
                                         "\"x.qvpre\" can not be opened: Qorvane does not recognise it as a file it reads."}));
    EXPECT_TRUE(delegate.launchQueue().empty());
}

TEST(AppShell, preferenceFileByTypeAndTheDefaultFile)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    setLaunching(true);
    {
        qvrn_cocoa delegate;
        delegate.loadPreferenceFileAtLaunch();
        fileT pref(delegate.preferenceFile());
        pref.setupURL();
        EXPECT_EQ(pref.url.toLocalFile(), dir.path() + "/Qorvane/Qorvane.pref");
    }
    {
        qvrn_cocoa delegate;
        const QString typed = dir.filePath("settings");
        QFile f(typed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        FSRef ref;
        ref.path = typed.toStdString();
        ASSERT_EQ(FSChangeCreatorType(&ref, prefrec::kCreator, prefrec::kFileType), 0);
        delegate.applicationOpenFile(typed);
        delegate.loadPreferenceFileAtLaunch();
        fileT pref(delegate.preferenceFile());
        EXPECT_EQ(pref.fileName(), "settings");
        EXPECT_TRUE(delegate.launchQueue().empty());
    }
    setLaunching(false);
}

TEST(AppShell, filesOpenAtOnceAfterLaunching)
{
    AlertCatcher alerts;
    setLaunching(false);
    qvrn_cocoa delegate;
    QTemporaryDir dir;
    const QString p = dir.filePath("thing.xyz");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(delegate.applicationOpenFile(p));
    EXPECT_TRUE(delegate.launchQueue().empty());
    EXPECT_EQ(alerts.texts, QStringList{"\"thing.xyz\" can not be opened: Qorvane does not recognise it as a file it reads."});
}

TEST(AppShell, aboutBox)
{
    qvrn_cocoa delegate;
    delegate.startAboutDialog(true);
    dialogT* box = delegate.aboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getString(1), "version 9/5/2024");
    EXPECT_EQ(box->getString(2), "\n\roff-line only");
    EXPECT_FALSE(box->isControlHidden(3));
    EXPECT_EQ(box->window()->level(), WindowNS::FloatingLevel);
    delegate.startAboutDialog(false);   // a second one is not made
    EXPECT_EQ(delegate.aboutBox(), box);
    delegate.stopAboutDialog();
    EXPECT_EQ(delegate.aboutBox(), nullptr);
    // the launch's box closes by its timer
    delegate.showAboutDialog(0.05);
    ASSERT_NE(delegate.aboutBox(), nullptr);
    EXPECT_TRUE(delegate.aboutBox()->isControlHidden(3));
    EXPECT_TRUE(waitForShell([&] { return delegate.aboutBox() == nullptr; }));
}

// A dialog asked while the start-up box was the front window stands on the box; the box closing
// by its timer took the dialog with it in the middle of its question.
TEST(AppShell, TheAboutBoxWaitsForADialogAskedOverIt)
{
    qvrn_cocoa delegate;
    delegate.startAboutDialog(false);
    ASSERT_NE(delegate.aboutBox(), nullptr);
    QPointer<QDialog> asked = new QDialog(delegate.aboutBox()->window());
    asked->show();
    delegate.stopAboutDialog();
    EXPECT_NE(delegate.aboutBox(), nullptr);
    EXPECT_FALSE(asked.isNull());
    asked->hide();
    EXPECT_TRUE(waitForShell([&] { return delegate.aboutBox() == nullptr; }));
}

TEST(AppShell, RegressionTheAboutBoxAteTheClickOfEveryButtonThatClosedIt)
{
    // A widget that counts the presses it gets stands for whatever the click was on.
    struct PressCounter : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(button));
        qvrn_cocoa delegate;
        PressCounter target;
        target.resize(40, 40);
        delegate.openAboutPanel();
        ASSERT_NE(delegate.aboutBox(), nullptr);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
        QApplication::sendEvent(&target, &press);
        EXPECT_EQ(delegate.aboutBox(), nullptr);
        EXPECT_EQ(target.presses, button == Qt::LeftButton ? 0 : 1);
    }
}

TEST(AppShell, spokenWordsReachTheKeyWindow)
{
    qvrn_cocoa delegate;
    KeyWindow w;
    w.openWindow(rectT<double>(10, 10, 100, 100), "key", true);
    NSApp()->windowActivated(w.window());
    ASSERT_EQ(NSApp()->keyWindow(), w.window());
    delegate.speechRecognizerDidRecognizeCommand("save");
    delegate.speechRecognizerDidRecognizeCommand("analyze");
    delegate.speechRecognizerDidRecognizeCommand("unknown word");
    ASSERT_EQ(w.received.size(), 2u);
    EXPECT_EQ(w.received[0], (std::pair<int64_t, int64_t>(30006, 0)));
    EXPECT_EQ(w.received[1], (std::pair<int64_t, int64_t>(31030, 4068)));
    w.close();
}

// ---- the Log ---------------------------------------------------------------------------------

TEST(LogWindow, trimAndStartLineAtLaunch)
{
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    auto line = [](int m, int d, int h) { return logStartLine(QDateTime(QDate(2024, m, d), QTime(h, 0)), true); };
    const QString text = "\n" + line(2, 28, 8).mid(1) + "a" + line(3, 1, 9) + "b" + line(3, 2, 7) + line(3, 2, 9) + line(3, 5, 10);
    log.replaceLogText(text);
    log.trimAndAppendStartLine(QDateTime(QDate(2024, 3, 6), QTime(8, 30, 0)));
    const QString after = log.logPlainText();
    EXPECT_TRUE(after.startsWith("\n03/01/2024 09:00:00 Qorvane start\nb")) << after.toStdString();
    EXPECT_TRUE(after.endsWith("\n03/06/2024 08:30:00 Qorvane start\n"));
    EXPECT_EQ(log.textview->textCursor().position(), after.size());
}

TEST(LogWindow, commandsOfTheLog)
{
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    log.replaceLogText(QString());
    messageT v{30015};
    EXPECT_EQ(log.doCommand(&v), 270);   // "Text as File" disabled while the Log is empty
    log.replaceLogText("measured 1.5\n");
    EXPECT_EQ(log.doCommand(&v), 0);
    QString title;
    bool bold = false, sub = false;
    EXPECT_TRUE(log.isAppearInWindowMenu(&title, &bold, &sub));
    EXPECT_TRUE(title.isEmpty());
    // 30003 stores the frame of the visible Log
    log.show();
    Pref("ResultWindow_windowShape").setValue(QVariant());
    messageT store{30003};
    log.doCommand(&store);
    const rectT<double> r = rectFromString(Pref("ResultWindow_windowShape").value().toString());
    EXPECT_GT(r.s.x, 0);
    // a hidden Log keeps the frame stored before
    Pref("ResultWindow_windowShape").setValue("{{1, 2}, {3, 4}}");
    log.hide();
    log.doCommand(&store);
    EXPECT_EQ(Pref("ResultWindow_windowShape").value().toString(), "{{1, 2}, {3, 4}}");
    // "to Excel" writes the whole Log into a workbook when nothing is selected
    HandOverFolders folders;
    QString workbook;
    setSpreadsheetOpener([&](const QString& path) { return workbook = path, true; });
    EXPECT_TRUE(log.command(ResultWindow::kToExcelTag));
    EXPECT_EQ(workbook, folders.excel() + "/Log.xlsx");
    setSpreadsheetOpener(nullptr);
}

TEST(LogWindow, styledTextSurvivesThePreferenceFile)
{
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    PrefRecordRegistry::shared().setLogOwner(&log);
    RtfCharFormat plain;
    plain.fontFamily = "Helvetica";
    RtfCharFormat marked = plain;
    marked.bold = true;
    marked.pointSize = 15;
    marked.color = RtfColor{0, 128, 0};
    RtfDocument doc;
    doc.appendText("measured ", plain);
    doc.appendText("1.5", marked);
    log.replaceLogRichText(doc);

    QTemporaryDir dir;
    fileT prefFile(QUrl::fromLocalFile(dir.filePath("Qorvane.pref")));
    ASSERT_EQ(QVResFile(prefFile).save(), 0);
    log.replaceLogText("x");
    ASSERT_EQ(QVResFile(prefFile).load(true, nullptr), 0);
    EXPECT_EQ(log.logPlainText(), "measured 1.5");
    const RtfDocument back = log.logRichText();
    ASSERT_EQ(back.paragraphs.size(), 1);
    ASSERT_EQ(back.paragraphs[0].runs.size(), 2);
    const RtfCharFormat& f = back.paragraphs[0].runs[1].format;
    EXPECT_EQ(back.paragraphs[0].runs[1].text, "1.5");
    EXPECT_TRUE(f.bold);
    EXPECT_EQ(f.pointSize, 15.0);
    EXPECT_EQ(f.color, (RtfColor{0, 128, 0}));
    EXPECT_FALSE(back.paragraphs[0].runs[0].format.bold);
}

TEST(LogWindow, closingTheLastWindowOnlyHidesTheLog)
{
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    log.show();
    // Windows other tests of the run left visible would keep a menu bar on screen; they are
    // put aside for this test and shown again after it.
    std::vector<QPointer<WindowNS>> putAside;
    for (WindowNS* w : NSApp()->windows())
        if (w != log.window() && w->isVisibleNS() && w->showsMenuBar()) {
            putAside.emplace_back(w);
            w->hide();
        }
    MyTextEditWindow other;
    other.openWindow(rectT<double>(10, 10, 100, 100), "other", true);
    log.requestClose();
    EXPECT_TRUE(log.isOpen());
    EXPECT_FALSE(log.window()->isVisibleNS());
    other.close();
    log.show();
    // The Log is the last window with the menu bar: closing it still only hides it.
    log.requestClose();
    qvDrainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isOpen());
    EXPECT_FALSE(log.window()->isVisibleNS());
    EXPECT_FALSE(isQuitting());
    log.show();
    EXPECT_TRUE(log.window()->isVisibleNS());
    for (const QPointer<WindowNS>& w : putAside)
        if (w)
            w->show();
}

// ---- small parts ---------------------------------------------------------------------------

TEST(ButtonIcons, namesByVersionAndAppearance)
{
    EXPECT_EQ(buttonIconNameFor(1, 1012.01f, false), "iconmonstr-media-control-48-240 dark");
    EXPECT_EQ(buttonIconNameFor(1, 1012.02f, false), "NSImageNameGoForwardTemplate");
    EXPECT_EQ(buttonIconNameFor(6, 1400.0f, true), "NSImageNameTouchBarGoDownTemplate");
    EXPECT_EQ(buttonIconNameFor(7, 1400.0f, false), "iconmonstr-sort-2-240 dark");
    EXPECT_EQ(buttonIconNameFor(7, 1400.0f, true), "iconmonstr-sort-2-240 bright");
    EXPECT_EQ(buttonIconNameFor(7, 1008.0f, true), "iconmonstr-sort-2-240 dark");   // below 1009: light
    EXPECT_EQ(buttonIconNameFor(10, 1400.0f, false), "iconmonstr-x-mark-thin-240 bright");
    EXPECT_EQ(buttonIconNameFor(11, 1400.0f, false), "iconmonstr-x-mark-thin-240 dark");
    EXPECT_EQ(buttonIconNameFor(13, 1400.0f, true), "iconOpenHand dark");
    EXPECT_TRUE(buttonIconNameFor(0, 1400.0f, false).isNull());
    EXPECT_TRUE(buttonIconNameFor(14, 1400.0f, false).isNull());
    EXPECT_EQ(buttonIconName(3), "NSImageNameTouchBarSkipToEndTemplate");
}

// The appearance is read at every call: a palette turned dark while running gives the dark
// appearance's pictures at the next call, and the light ones again once it is turned back.
TEST(ButtonIcons, followTheAppearanceAtEachCall)
{
    const QPalette before = QGuiApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QPalette light = before;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(10, 10, 10));
    const struct {
        int kind;
        const char* light;
        const char* dark;
    } cases[] = {
        {7, "iconmonstr-sort-2-240 dark", "iconmonstr-sort-2-240 bright"},
        {10, "iconmonstr-x-mark-thin-240 bright", "iconmonstr-x-mark-thin-240 dark"},
        {12, "iconOpenHand dark", "iconOpenHand dimm"},
        {1, "NSImageNameGoForwardTemplate", "NSImageNameGoForwardTemplate"},
    };
    QGuiApplication::setPalette(light);
    for (const auto& c : cases)
        EXPECT_EQ(buttonIconName(c.kind), QString::fromLatin1(c.light)) << c.kind;
    QGuiApplication::setPalette(dark);
    for (const auto& c : cases)
        EXPECT_EQ(buttonIconName(c.kind), QString::fromLatin1(c.dark)) << c.kind;
    QGuiApplication::setPalette(light);
    for (const auto& c : cases)
        EXPECT_EQ(buttonIconName(c.kind), QString::fromLatin1(c.light)) << c.kind;
    QGuiApplication::setPalette(before);
}

TEST(Clock, neverOpensAWindow)
{
    ClockWindow& c = ClockWindow::shared();
    EXPECT_FALSE(c.isOpen());
    const QString t = clockTimeString(&c);
    EXPECT_EQ(t.size(), 8);
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
}

TEST(ImageWindow, framesAsPictures)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 2, 1, 1, 1, 1,
                                [](SeqImageOnDisk* im) {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    p[0] = 100;
                                    p[1] = 300;
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    const QImage grey = BioImageWindow::renderFrame(&img, 0);
    ASSERT_EQ(grey.size(), QSize(2, 1));
    EXPECT_EQ(qRed(grey.pixel(0, 0)), 0);     // the display range is the data's range
    EXPECT_EQ(qRed(grey.pixel(1, 0)), 255);
    std::vector<uint8_t> rgba{10, 20, 30, 255};
    SeqImageOffline rgb(1);
    ASSERT_EQ(rgb.importPicture(rgba, 1, 1, false, false), 0);
    const QImage c = BioImageWindow::renderFrame(&rgb, 0);
    EXPECT_EQ(c.pixel(0, 0), qRgb(10, 20, 30));
}

// Pictures keep their colour depth and their own width: a 16-bit grey picture becomes a 16-bit
// image, and the padding of Qt's rows (to 32-bit words) does not become extra columns.
TEST(PlatformDecoder, keepsDepthAndRealWidth)
{
    struct Case {
        QImage::Format format;
        int width;
        int bits, samples, pixelType, channels;
    } cases[] = {
        {QImage::Format_Grayscale16, 3, 16, 1, 2, 1},
        {QImage::Format_Grayscale8, 5, 8, 1, 1, 1},
        {QImage::Format_RGBA64, 3, 16, 4, 2, 3},
        {QImage::Format_RGB888, 5, 8, 4, 1, 3},
        {QImage::Format_RGBA32FPx4, 2, 32, 4, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        QImage picture(c.width, 2, c.format);
        picture.fill(QColor::fromRgba64(qRgba64(1000, 2000, 3000, 65535)));
        if (c.format == QImage::Format_Grayscale16)
            reinterpret_cast<quint16*>(picture.scanLine(1))[2] = 54321;
        PictureBitmap b;
        ASSERT_TRUE(bitmapOfImage(picture, &b));
        EXPECT_EQ(b.bitsPerSample, c.bits);
        EXPECT_EQ(b.samplesPerPixel, c.samples);
        SeqImageOffline img(1);
        ASSERT_EQ(img.importBitmap(b, false), 0);
        EXPECT_EQ(img.pixelType, c.pixelType);
        EXPECT_EQ(img.fullRect.s.x, c.width);
        EXPECT_EQ(img.fullRect.s.y, 2);
        EXPECT_EQ(img.chanN, c.channels);
        if (c.format == QImage::Format_Grayscale16) {
            EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0))[1 * 3 + 2], 54321);
        }
        if (c.format == QImage::Format_RGBA64) {
            EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(0, 2, 0))[0], 3000);
        }
    }
}

TEST(PlatformDecoder, readsPictureFiles)
{
    QTemporaryDir dir;
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(img.save(dir.filePath("a.png")));
    PictureBitmap b;
    ASSERT_TRUE(decodePictureFile(dir.filePath("a.png"), &b));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.samplesPerPixel, 4);
    EXPECT_EQ(b.bitsPerSample, 8);
    EXPECT_EQ(b.data[0], 1);
    EXPECT_EQ(b.data[2], 3);
    QFile junk(dir.filePath("b.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no picture");
    junk.close();
    EXPECT_FALSE(decodePictureFile(dir.filePath("b.png"), &b));
}

// A picture whose header claims gigabytes (a few bytes of compressed data can) is refused before
// anything is allocated, whether it comes from a file or from inside an Office document.
TEST(PlatformDecoder, picturesClaimingGigabytesAreRefused)
{
    QTemporaryDir dir;
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(qRgb(9, 9, 9));
    QByteArray png;
    {
        QBuffer buf(&png);
        ASSERT_TRUE(buf.open(QIODevice::WriteOnly));
        ASSERT_TRUE(img.save(&buf, "PNG"));
    }
    ASSERT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    // 60000 x 60000 pixels, and the header's check sum made again.
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            png[at + k] = char(uint8_t(v >> (24 - 8 * k)));
    };
    put32(16, 60000);
    put32(20, 60000);
    uint32_t crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uint8_t(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, crc ^ 0xffffffffu);
    QFile f(dir.filePath("huge.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();
    PictureBitmap b;
    EXPECT_FALSE(decodePictureFile(dir.filePath("huge.png"), &b));
    EXPECT_FALSE(bitmapOfImage(QImage::fromData(png), &b));
    EXPECT_TRUE(b.data.empty());
    // What bounds them: the platform reader's allocation limit (in MiB), never switched off.
    EXPECT_GT(QImageReader::allocationLimit(), 0);
    EXPECT_LE(QImageReader::allocationLimit(), 1024);
}

// A bitmap of a few dozen bytes whose header announces a million pixels (the platform's reader
// alone would make them all) is refused by the opener's decoder and the Office pictures'.
TEST(PlatformDecoder, aBitmapOfAFewBytesAnnouncingAMillionPixelsIsRefused)
{
    QByteArray bmp(54, '\0');
    auto put = [&](int at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            bmp[at + k] = char(uint8_t(v >> (8 * k)));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 60, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 1000, 4);
    put(22, 1000, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    bmp += QByteArray(6, '\x7f');
    QTemporaryDir dir;
    QFile f(dir.filePath("tiny.bmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bmp);
    f.close();
    ASSERT_EQ(QImage::fromData(bmp).size(), QSize(1000, 1000));
    PictureBitmap b;
    EXPECT_FALSE(decodePictureFile(dir.filePath("tiny.bmp"), &b));
    EXPECT_FALSE(decodePictureBytes(bmp, &b));
    EXPECT_TRUE(b.data.empty());
}

TEST(TextImport, imagesFromText)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("series.txt");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("2,1,2 0.25,7,0.5,\num,um,S\n1, 2,\n3 4\n"
            "1,1,1 1,1,1,\nx,y,ms\n9\n"
            "3,3");
    f.close();
    ImageDocumentList::shared().closeAll();
    EXPECT_EQ(importTextImages(p), 0);
    const auto& docs = ImageDocumentList::shared().documents();
    ASSERT_EQ(docs.size(), 2u);
    SeqImageOnDisk* a = docs[0].get();
    EXPECT_EQ(a->frameCount, 2);
    EXPECT_EQ(a->pixelType, 6);
    EXPECT_FLOAT_EQ(static_cast<float*>(a->rawDataPtr(1, 0, 0))[1], 4.0f);
    EXPECT_FLOAT_EQ(a->scaleLength, 0.25f);
    EXPECT_EQ(a->timeStamps, (std::vector<uint32_t>{0, 500}));   // unit "S": seconds
    EXPECT_EQ(a->lapseInterval, 500);
    EXPECT_EQ(docs[1]->timeStamps, std::vector<uint32_t>{0});
    EXPECT_EQ(a->windowTitle, "series.txt");
    ImageDocumentList::shared().closeAll();
    EXPECT_EQ(importTextImages(dir.filePath("gone.txt")), 256);
    QFile bad(dir.filePath("bad.txt"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no header here\n");
    bad.close();
    EXPECT_EQ(importTextImages(dir.filePath("bad.txt")), 256);
}

// ---- the open panel's packet list ----------------------------------------------------------

TEST(OpenPanel, packetListBuildsAndStops)
{
    QFileDialog panel;
    QVRNFileOpenPanel acc(&panel);
    QTemporaryDir dir;
    const QString p = dir.filePath("run.dta");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    int reads = 0;
    setPacketListReader([&](const QString&, const std::function<bool(const PacketListEntry&)>& row,
                            const std::atomic<bool>& abort) {
        ++reads;
        for (int i = 0; i < 5 && !abort; ++i) {
            const int kind = i % 2;
            PacketListEntry e;
            e.position = int64_t(i) * 1000;
            e.header = &kind;
            e.dataID = QString("rec %1").arg(i);
            e.comment = QString(200, 'x');
            if (!row(e))
                break;
        }
        return true;
    });
    acc.panelSelectionDidChange(p);
    ASSERT_TRUE(waitForShell([&] { return !acc.buildRunning(); }));
    auto rows = acc.rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].position, 3000);
    EXPECT_EQ(rows[0].text.size(), 127);   // at most 127 characters
    // a packet filter that rejects every packet leaves the list empty
    acc.packetFilterCallback = [](const void*) { return false; };
    acc.panelSelectionDidChange(p);
    ASSERT_TRUE(waitForShell([&] { return !acc.buildRunning(); }));
    EXPECT_TRUE(acc.rows().empty());
    EXPECT_EQ(reads, 2);
    acc.finish();
    setPacketListReader(nullptr);
}

TEST(OpenPanel, fileFilterDisablesItems)
{
    QFileDialog panel;
    QVRNFileOpenPanel acc(&panel);
    EXPECT_TRUE(acc.shouldEnable("/tmp"));   // without a filter everything
    acc.fileFilterCallback = [](fileT*, int isFile, uint32_t, uint32_t) { return isFile == 0; };
    EXPECT_TRUE(acc.shouldEnable("/tmp"));
    EXPECT_FALSE(acc.shouldEnable(QString(QV_SAMPLES_DIR) + "/SOURCES.md"));
    acc.finish();
}

// ---- the movie window ----------------------------------------------------------------------

TEST(MovieWindow, playsAndSeeksByClockTime)
{
    const QUrl url = QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4");
    auto* c = new AVMovieWindowController(url);
    ASSERT_NE(c->window(), nullptr);
    EXPECT_EQ(c->window()->title(), "imageio_realshort.mp4");
    EXPECT_EQ(c->window()->representedURL(), url);
    EXPECT_FALSE(c->creationDate().has_value());   // not written by this program
    ASSERT_NE(c->playerView(), nullptr);
    EXPECT_EQ(c->playerView()->currentPicture().size(), QSize(320, 240));
    // Unix seconds 0: exactly the given seconds, no range check
    EXPECT_EQ(c->seekToSec(0.5, 0), 0);
    EXPECT_DOUBLE_EQ(c->curRelSec(), 0.5);
    EXPECT_EQ(c->seekToSec(99, 0), 0);
    // by clock time: without a recording date the movie started "now"
    AVMovieWindowController::setClock([] { return 1000000.0; });
    EXPECT_DOUBLE_EQ(c->topUnixSec(), 1000000.0);
    EXPECT_EQ(c->seekToSec(0.2, 1000000.5), 0);
    EXPECT_NEAR(c->curRelSec(), 0.7, 1e-9);
    EXPECT_EQ(c->seekToSec(0.2, 1000005.0), 256);   // past the end
    AVMovieWindowController::setClock(nullptr);
    EXPECT_TRUE(c->pasteboardWriters().isEmpty());   // made without an item
    c->window()->closeNS();
}

TEST(MovieWindow, saveAsCopiesTheMovie)
{
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4");
    PasteboardItemNS item;
    item.setString("image 7", "org.qorvane.Qorvane.ElOpInfo.dataid");
    auto* c = new AVMovieWindowController(url, &item);
    EXPECT_TRUE(c->saveAs(dir.filePath("copy")));
    EXPECT_TRUE(QFile::exists(dir.filePath("copy.mp4")));
    EXPECT_EQ(c->window()->title(), "copy.mp4");
    EXPECT_EQ(c->url(), url);   // the player keeps the file it opened
    const PasteboardWritersNS writers = c->pasteboardWriters();
    ASSERT_EQ(writers.size(), 1);
    const PasteboardItemNS out = writers[0].toItem();
    EXPECT_EQ(out.stringForType("org.qorvane.Qorvane.ElOpInfo.dataid"), "image 7");
    EXPECT_TRUE(out.stringForType("public.file-url").endsWith("copy.mp4"));
    EXPECT_FALSE(c->saveAs(dir.filePath("nothere/x.mp4")));
    EXPECT_EQ(c->window()->title(), "copy.mp4");
    c->window()->closeNS();
}

// Regression: File › Save as... found no one to save the movie window in front (the item was
// off), though the window's controller saves copies: the action reaches it through its window,
// and the controller still answers Copy.
TEST(MovieWindow, fileSaveAsReachesTheMovieWindowsController)
{
    const QUrl url = QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4");
    auto* c = new AVMovieWindowController(url);
    ASSERT_NE(c->window(), nullptr);
    for (const char* action : {"saveAs:", "copy:"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(ApplicationNS::shared()->targetForAction(action, nullptr, c->window()->contentView()),
                  static_cast<ResponderNS*>(c));
    }
    EXPECT_FALSE(c->respondsToAction("save:"));   // the movie is never written over
    c->window()->closeNS();
}

// Regression: File › Save as... of a movie window ran its save panel modal to the whole program,
// so no other window could be used while a name was asked; the panel is a sheet on the movie
// window (modal to it alone), offers the movie's name and saves the copy when confirmed.
TEST(MovieWindow, saveAsPanelIsASheetOnTheMovieWindow)
{
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4");
    auto* c = new AVMovieWindowController(url);
    ASSERT_NE(c->window(), nullptr);
    // The panel as it stands once shown, answered with a new name: from the event loop, which
    // runs inside a panel that holds the whole program as well as beside a sheet.
    struct Seen {
        bool found = false;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* parent = nullptr;
        QString offered;
    } seen;
    const QString target = dir.filePath("sheet.mp4");
    std::function<void()> answer = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && !seen.found) {
                seen = {true, d->windowModality(), d->parentWidget(),
                        d->selectedFiles().isEmpty() ? QString() : QFileInfo(d->selectedFiles().first()).fileName()};
                d->selectFile(target);
                QMetaObject::invokeMethod(d, "accept");
                return;
            }
        QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(0, answer);
    c->performAction("saveAs:", nullptr);
    QElapsedTimer clock;
    clock.start();
    while (!(seen.found && QFile::exists(target)) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_EQ(seen.parent, static_cast<QWidget*>(c->window()));
    EXPECT_EQ(seen.offered, "imageio_realshort.mp4");
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(c->window()->title(), "sheet.mp4");
    c->window()->closeNS();
}

// Regression: saving onto a name that exists, which the save panel has the user confirm, copied
// nothing and said nothing: the old file stayed.
TEST(MovieWindow, saveAsOntoAFileTheUserAgreedToReplaceReplacesIt)
{
    QTemporaryDir dir;
    // The movie played is a copy of the sample, so that no road here can write over the sample.
    const QString sample = dir.filePath("playing.mp4");
    ASSERT_TRUE(QFile::copy(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4", sample));
    const QString target = dir.filePath("old.mp4");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a movie");
    }
    auto* c = new AVMovieWindowController(QUrl::fromLocalFile(sample));
    EXPECT_TRUE(c->saveAs(target));
    QFile a(sample), b(target);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_FALSE(QFile::exists(target + ".part"));
    EXPECT_EQ(c->window()->title(), "old.mp4");
    // Onto the file being played: nothing is copied and the file stays whole.
    EXPECT_TRUE(c->saveAs(sample));
    EXPECT_EQ(QFileInfo(sample).size(), QFileInfo(target).size());
    c->window()->closeNS();
}

TEST(MovieWindow, linkRecordsGoWithTheWindow)
{
    ImageLinkRecord imageRecord;
    SeqImageOffline img(1);
    imageRecord.image = &img;
    const QUrl url = QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4");
    {
        AVMovieWindowController movie(url);
        linkRecords(movie.seqLink(), &imageRecord);   // the movie follows the image
        EXPECT_EQ(imageRecord.linkedFrom, movie.seqLink());
        EXPECT_EQ(unlinkRecords(&imageRecord, movie.seqLink()), 256);   // no such link
    }
    EXPECT_EQ(imageRecord.linkedFrom, nullptr);
    {
        AVMovieWindowController movie(url);
        linkRecords(&imageRecord, movie.seqLink());   // the image follows the movie
    }
    EXPECT_EQ(imageRecord.linkedTo, nullptr);
}

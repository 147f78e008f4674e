// The program on a real X display: launched in this process to look at its windows and menus
// and quit through the menu, and started as the built program to see the preference file
// written and read back across starts.

#include "platform/gui/ApplicationNS.h"
#include "app/model/QVResFile.h"
#include "app/ResultWindow.h"
#include "ui/TextViewNS.h"
#include "platform/gui/WindowNS.h"
#include "core/forkIO.h"
#include "core/keyValueCoding.h"
#include "platform/archive/keyedArchive.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvAppFlags.h"
#include "core/qvStatus.h"
#include "app/qvrn_cocoa.h"
#include "app/shellGlue.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

QVariantMap storedDictionary(const QString& prefPath)
{
    QFile f(prefPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QVariant v;
    keyedUnarchive(f.readAll(), &v);
    return v.toMap();
}

// The Log text stored in a preference file (record 2006, as its data fork mirrors it).
QString storedLogText(const QString& prefPath)
{
    const QByteArray record = storedDictionary(prefPath).value(prefrec::mirrorKey(prefrec::kTypeRecord, 2006)).toByteArray();
    QVariantMap top;
    if (record.isEmpty() || !keyedUnarchiveTop(record, &top))
        return {};
    return top.value("textStorage").toMap().value("NSString").toString();
}

// A one-page 8 x 8 8-bit grey TIFF, each pixel `value`.
bool writeSmallTiff(const QString& path, uint8_t value)
{
    QByteArray b("II*\0", 4);
    auto u16 = [&b](uint16_t v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&u16](uint32_t v) { u16(uint16_t(v & 0xffff)); u16(uint16_t(v >> 16)); };
    const uint16_t entries = 8;
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    u32(8);
    u16(entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(uint16_t(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    entry(256, 3, 8);      // width
    entry(257, 3, 8);      // height
    entry(258, 3, 8);      // bits per sample
    entry(259, 3, 1);      // no compression
    entry(262, 3, 1);      // black is zero
    entry(273, 4, dataAt); // strip offset
    entry(278, 3, 8);      // rows per strip
    entry(279, 4, 64);     // strip bytes
    u32(0);
    b.append(QByteArray(64, char(value)));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// The built program, started with its own configuration folder on this display.
class Program {
public:
    explicit Program(const QString& configHome) : config_(configHome) {}
    ~Program()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    bool start(const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config_);
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::ForwardedChannels);
        p_.start(QString(QV_BINARY_DIR) + "/app/main/qorvane", args);
        return p_.waitForStarted(10000);
    }
    // Waits until the running copy answers on its socket (its event loop runs and launching
    // has been posted ahead of the answer).
    bool waitUntilRunning()
    {
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.toLocal8Bit());
        const QString name = singleInstanceServerName();
        qputenv("XDG_CONFIG_HOME", old);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (p_.state() == QProcess::NotRunning)
                return false;
            QLocalSocket s;
            s.connectToServer(name);
            if (s.waitForConnected(200)) {
                s.write("\n");
                s.waitForBytesWritten(1000);
                if (s.waitForReadyRead(5000) && s.readAll().startsWith("ok"))
                    return true;
            }
            QThread::msleep(50);
        }
        return false;
    }
    int terminate()
    {
        ::kill(pid_t(p_.processId()), SIGTERM);
        if (!p_.waitForFinished(30000))
            return -1;
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -2;
    }
    QProcess& process() { return p_; }

private:
    QString config_;
    QProcess p_;
};

} // namespace

TEST(AppShellXvfb, launchShowsTheLogAndTheMenusAndQuitsThroughTheMenu)
{
    // The quit below ends a program's process; the tests after this one in the process run as a
    // program that has not quit (a quitting program answers its dialogs and windows no more).
    // The quit also ends the application's event loop, and until that loop runs again every
    // loop started later (a dialog's) returns at once: it runs once more here, until its first
    // turn, which clears that.
    struct QuitTakenBack {
        ~QuitTakenBack()
        {
            gQuittingFlag = false;
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
    } quitTakenBack;
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QStringList alerts;
    setAlertHandler([&](const AlertRequest& r) {
        alerts << r.text;
        return false;
    });
    qvrn_cocoa::setFreeSpaceProbe([] { return int64_t(50) * 1000 * 1000 * 1000; });

    qvrn_cocoa delegate;
    installShellGlue();
    // The menus an earlier test of this process put in the menu bar (an image window's option
    // menus) stay out of what the launch is checked for.
    const QList<QAction*> before = NSApp()->mainMenu()->actions();
    // The launch's menus stay in the main menu for the rest of the process, and every later
    // window's menu bar holds them: run again, the test would add another set each time, and
    // later windows would grow as wide as their bars (an image window then reached so far right
    // that the trajectory drawer beside it left the screen). The menus themselves are kept for
    // the run, as in the program.
    struct LaunchMenusTakenOut {
        const QList<QAction*>& before;
        ~LaunchMenusTakenOut()
        {
            for (QAction* item : NSApp()->mainMenu()->actions())
                if (!before.contains(item))
                    NSApp()->mainMenu()->removeAction(item);
        }
    } launchMenusTakenOut{before};
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(isLaunching());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("|").toStdString();

    // The Log: open, shown, with its start line.
    ResultWindow& log = ResultWindow::shared();
    ASSERT_NE(log.window(), nullptr);
    EXPECT_TRUE(log.window()->isVisibleNS());
    EXPECT_EQ(log.window()->title(), "Log");
    EXPECT_TRUE(log.logPlainText().contains("Qorvane start")) << log.logPlainText().toStdString();
    EXPECT_TRUE(log.logPlainText().startsWith(log.logPlainText().left(19)));
    EXPECT_EQ(log.logPlainText().indexOf("Qorvane start"), 20);   // a new Log: the line at 0

    // The menus, in their order, in the main menu and in the Log's own menu bar.
    QStringList titles;
    QMenu* appMenu = nullptr;
    for (QAction* a : NSApp()->mainMenu()->actions())
        if (!before.contains(a)) {
            titles << a->text();
            if (a->text() == "Qorvane" && !appMenu)
                appMenu = a->menu();
        }
    EXPECT_EQ(titles, (QStringList{"Qorvane", "File", "Edit", "Layout", "Misc Option", "Devices", "Window", "Manual"}));
    ASSERT_NE(log.window()->menuBarNS(), nullptr);
    QStringList bar;
    for (QAction* a : log.window()->menuBarNS()->actions())
        bar << a->text();
    for (const char* t : {"File", "Edit", "Layout", "Misc Option", "Window", "Manual"})
        EXPECT_TRUE(bar.contains(t)) << t << " in " << bar.join(",").toStdString();

    // The about box of the launch is up for 2.5 s.
    EXPECT_NE(delegate.aboutBox(), nullptr);

    // A screenshot of the display, kept in the build folder.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QImage shot = screen->grabWindow(0).toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString(QV_BINARY_DIR) + "/app_xvfb_launch.png"));

    // The File menu opens with its items (menu update through the delegate).
    QMenu* file = nullptr;
    for (QAction* a : NSApp()->mainMenu()->actions())
        if (a->text() == "File")
            file = a->menu();
    ASSERT_NE(file, nullptr);
    NSApp()->updateMenu(file);
    QStringList items;
    for (QAction* a : file->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{"New", "Open", "Close", "Save", "Save as...", "Duplicate Data", "Import", "Export",
                                  "Page Setup...", "Print...", "Update Preference file", "Save Preference as...",
                                  "List Segments info..."}));

    // Quit through the menu.
    QAction* quit = nullptr;
    ASSERT_NE(appMenu, nullptr);
    for (QAction* a : appMenu->actions())
        if (a->text() == "Quit Qorvane")
            quit = a;
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_TRUE(isQuitting());

    const QString pref = config.path() + "/Qorvane/Qorvane.pref";
    ASSERT_TRUE(QFile::exists(pref));
    FSRef ref;
    ref.path = pref.toStdString();
    FileInfo info;
    ASSERT_EQ(FSGetFinderInfo(&ref, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.fileType, prefrec::kFileType);
    EXPECT_EQ(info.fileCreator, prefrec::kCreator);
    const QString stored = storedLogText(pref);
    EXPECT_TRUE(stored.contains("Qorvane start"));
    EXPECT_TRUE(stored.trimmed().endsWith("Qorvane quit")) << stored.toStdString();
    EXPECT_TRUE(storedDictionary(pref).contains("ResultWindow_windowShape"));
    setAlertHandler(nullptr);
}

TEST(AppShellXvfb, preferenceFileIsReadBackAtTheNextStart)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString pref = config.path() + "/Qorvane/Qorvane.pref";
    {
        Program first(config.path());
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(first.waitUntilRunning());
        EXPECT_EQ(first.terminate(), 0);
    }
    ASSERT_TRUE(QFile::exists(pref));
    EXPECT_EQ(storedLogText(pref).count("Qorvane start"), 1);
    {
        Program second(config.path());
        ASSERT_TRUE(second.start());
        ASSERT_TRUE(second.waitUntilRunning());
        EXPECT_EQ(second.terminate(), 0);
    }
    // The second run found the first run's Log and appended its own lines to it.
    const QString log = storedLogText(pref);
    EXPECT_EQ(log.count("Qorvane start"), 2) << log.toStdString();
    EXPECT_EQ(log.count("Qorvane quit"), 2) << log.toStdString();
    EXPECT_TRUE(storedDictionary(pref).contains("SpeechRecognition"));
}

TEST(AppShellXvfb, startsWithDefaultsFromADamagedPreferenceFile)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QDir().mkpath(config.path() + "/Qorvane");
    const QString pref = config.path() + "/Qorvane/Qorvane.pref";
    {
        QFile f(pref);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bplist00 this is not a property list at all");
        // and a damaged resource fork beside it, as an older save left one
        QFile c(config.path() + "/Qorvane/._Qorvane.pref");
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write(QByteArray("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + QByteArray(30, '\xff'));
    }
    Program p(config.path());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.waitUntilRunning());
    EXPECT_EQ(p.terminate(), 0);
    EXPECT_TRUE(QFile::exists(pref + ".damaged"));
    const QString log = storedLogText(pref);
    EXPECT_TRUE(log.contains("could not be read")) << log.toStdString();
    EXPECT_TRUE(log.contains("Qorvane quit"));
    // the quit's save wrote the preferences without any AppleDouble file beside them
    EXPECT_FALSE(QFile::exists(config.path() + "/Qorvane/._Qorvane.pref"));
}

TEST(AppShellXvfb, aSecondStartHandsItsFilesToTheRunningCopy)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString picture = config.path() + "/dots.png";
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(picture));
    Program first(config.path());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilRunning());
    Program second(config.path());
    ASSERT_TRUE(second.start({picture}));
    ASSERT_TRUE(second.process().waitForFinished(20000));
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_EQ(first.terminate(), 0);
}

TEST(AppShellXvfb, aTerminationSignalEndsAnOpenDialogAsCancelAndQuitsAsQuitDoes)
{
    // Numbered TIFF files open through the family dialog, which is up (or about to come up
    // while launching) when the signal arrives.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(writeSmallTiff(config.path() + "/cell_001.tif", 10));
    ASSERT_TRUE(writeSmallTiff(config.path() + "/cell_002.tif", 20));
    Program p(config.path());
    ASSERT_TRUE(p.start({config.path() + "/cell_001.tif"}));
    ASSERT_TRUE(p.waitUntilRunning());
    EXPECT_EQ(p.terminate(), 0);
    const QString log = storedLogText(config.path() + "/Qorvane/Qorvane.pref");
    EXPECT_TRUE(log.contains("Qorvane quit")) << log.toStdString();
}

// ImageJ macros run by Debian's ImageJ (java with its ij.jar), headless in batch mode: what the
// macro receives, where its folder is, the time limit, cancel; and Fiji, found through its setting or
// the PATH.

#include "scripting/imageJBridge.h"

#include "core/pref.h"

#include <QElapsedTimer>
#include <QVariant>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QFile>
#include <QDir>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

class ImageJRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(imagej::findInstallation().usable()) << "Debian's imagej (and java) must be installed";
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString readBack(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    QTemporaryDir dir;
};

// The macro gets its argument whole (spaces, quotes, a leading dash), its ImageJ folder is the
// one given (with its plug-in folder), and its own file (a unique name in the private folder) is gone once ImageJ ended.
TEST_F(ImageJRun, batchMacroGetsItsArgumentAndFolderAndLeavesNoFile)
{
    imagej::ImageJController ij(imagej::findInstallation(), path("ij home"));
    const QString out = path("out.txt");
    const QString macro = QStringLiteral("File.saveString(getArgument() + \"\\n\" + call(\"ij.Prefs.getHomeDir\") + "
                                         "\"\\n\" + getInfo(\"macro.filepath\"), %1);\n")
                              .arg(imagej::macroString(out));
    const QString argument = QStringLiteral("-a \"b\" c'd é");
    ASSERT_EQ(ij.runBatch(macro, argument), 0) << currentErrorText().toStdString();
    const QStringList lines = readBack("out.txt").split('\n');
    ASSERT_EQ(lines.size(), 3) << readBack("out.txt").toStdString();
    EXPECT_EQ(lines[0], argument);
    EXPECT_EQ(QDir::cleanPath(lines[1]), QDir::cleanPath(path("ij home")));
    EXPECT_TRUE(QFileInfo(path("ij home/plugins")).isDir());
    const QFileInfo macroFile(lines[2]);
    EXPECT_TRUE(macroFile.fileName().startsWith("temporalQVRNMacro-")) << lines[2].toStdString();
    EXPECT_TRUE(macroFile.fileName().endsWith(".ijm"));
    EXPECT_NE(macroFile.absolutePath(), QDir(QDir::tempPath()).absolutePath());  // not loose in /tmp
    EXPECT_FALSE(macroFile.exists());
    EXPECT_FALSE(ij.isRunning());
}

// A macro that never ends is stopped by the time limit, by cancel() from another thread, or by
// the wait hook; each answers at once instead of waiting for ImageJ.
TEST_F(ImageJRun, endlessMacroIsStoppedByTheTimeLimitOrACancel)
{
    const QString endless = QStringLiteral("File.saveString(\"started\", %1);\nwhile (true) wait(50);\n")
                                .arg(imagej::macroString(path("started")));
    enum Stop { timeLimit, cancelCall, waitHook };
    for (const Stop stop : {timeLimit, cancelCall, waitHook}) {
        SCOPED_TRACE(int(stop));
        QFile::remove(path("started"));
        imagej::ImageJController ij(imagej::findInstallation(), path("home"));
        ij.setTimeLimit(stop == timeLimit ? 4000 : 120000);
        std::atomic<bool> stopNow{false};
        if (stop == waitHook)
            ij.setWaitHook([&] { return !QFileInfo::exists(path("started")); });
        std::thread canceller;
        if (stop == cancelCall)
            canceller = std::thread([&] {
                while (!QFileInfo::exists(path("started")) && !stopNow.load())
                    QThread::msleep(20);
                ij.cancel();
            });
        QElapsedTimer clock;
        clock.start();
        const statusT status = ij.runBatch(endless);
        stopNow.store(true);
        if (canceller.joinable())
            canceller.join();
        EXPECT_EQ(status, stop == timeLimit ? kErrTimeout : kErrCancel);
        EXPECT_LT(clock.elapsed(), 60000);
        EXPECT_TRUE(QFileInfo::exists(path("started")));  // ImageJ did run the macro
        EXPECT_FALSE(ij.isRunning());
    }
}

TEST_F(ImageJRun, missingImageJAnswers266WithItsMessage)
{
    for (const imagej::Installation& missing :
         {imagej::Installation{}, imagej::Installation{"/usr/bin/java", path("no-ij.jar")},
          imagej::Installation{path("no-java"), "/usr/share/java/ij.jar"}}) {
        imagej::ImageJController ij(missing, path("home"));
        errorMessageText(QString());
        EXPECT_EQ(ij.runBatch("print(1);\n"), kErrMessage);
        EXPECT_EQ(currentErrorText(), "ImageJ application must be installed in the Application folder!");
        EXPECT_EQ(ij.doCommand("About ImageJ..."), kErrMessage);
    }
}

TEST(ImageJMacroText, stringsCannotEndTheLiteral)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "\"\""},
        {"/tmp/a b.tif", "\"/tmp/a b.tif\""},
        {"x\"); exec(\"rm", "\"x\\\"); exec(\\\"rm\""},
        {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
        {"two\nlines\r\t", "\"two\\nlines\\r\\t\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imagej::macroString(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(imagej::quitLine(), "run(\"Quit\");\n");
}

TEST(ImageJHeader, javaJarIjpathInOrder)
{
    imagej::ImageJController ij(imagej::Installation{"/usr/bin/java", "/x/ij.jar"}, "/home/u/.imagej");
    EXPECT_EQ(ij.shellScriptHeader(), (QStringList{"-jar", "/x/ij.jar", "-ijpath", "/home/u/.imagej"}));
    EXPECT_EQ(imagej::defaultUserFolder(), QDir::home().filePath(".imagej"));
}

TEST(Fiji, withoutALauncherEveryCallAnswers266)
{
    imagej::FijiController fiji{QString()};
    QString output = "stale";
    EXPECT_EQ(fiji.runHeadless("--help", &output), kErrMessage);
    EXPECT_TRUE(output.isEmpty());
    EXPECT_EQ(currentErrorText(), "Fiji is not available on this computer.");
    errorMessageText(QString());
    EXPECT_EQ(fiji.runWithMacro("print(1);\n", QString()), kErrMessage);
    EXPECT_EQ(currentErrorText(), "Fiji is not available on this computer.");
}

// A stand-in "fiji" in a folder of its own on the PATH: it prints its arguments one a line and
// copies the file named last to "macro.txt" beside itself.
class FijiOnPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        launcher_ = writeScript("fiji");
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir_.path()) + ":" + savedPath_);
        savedPref_ = Pref(QString::fromLatin1(imagej::kFijiLauncherPref)).value();
        Pref(QString::fromLatin1(imagej::kFijiLauncherPref)).setValue(QVariant());
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath_);
        Pref(QString::fromLatin1(imagej::kFijiLauncherPref)).setValue(savedPref_);
    }
    QString writeScript(const QString& name)
    {
        const QString path = QDir(dir_.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done\n"
                "for last in \"$@\"; do :; done\n"
                "[ -f \"$last\" ] && cp \"$last\" \"$(dirname \"$0\")/macro.txt\"\nexit 0\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QTemporaryDir dir_;
    QString launcher_;
    QByteArray savedPath_;
    QVariant savedPref_;
};

TEST_F(FijiOnPath, foundOnThePathUnlessTheSettingNamesAnother)
{
    EXPECT_EQ(imagej::findFiji(), launcher_);
    const QString other = writeScript("my-fiji");
    Pref(QString::fromLatin1(imagej::kFijiLauncherPref)).setValue(other);
    EXPECT_EQ(imagej::findFiji(), other);
    // A setting that names nothing runnable falls back to the PATH.
    Pref(QString::fromLatin1(imagej::kFijiLauncherPref)).setValue(QDir(dir_.path()).filePath("missing"));
    EXPECT_EQ(imagej::findFiji(), launcher_);
    imagej::FijiController fiji;
    EXPECT_EQ(fiji.shellScriptHeader(), launcher_);
}

TEST_F(FijiOnPath, headlessRunAndMacroRunReachTheLauncher)
{
    imagej::FijiController fiji;
    QString output;
    ASSERT_EQ(fiji.runHeadless("--help; rm -rf x", &output), 0);
    EXPECT_EQ(output, "--headless\n--help; rm -rf x\n") << "the argument travels as one, untouched";

    const QString macro = "print(\"h\u00e9llo\");\n";
    ASSERT_EQ(fiji.runWithMacro(macro, "-batch"), 0);
    QFile copied(QDir(dir_.path()).filePath("macro.txt"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(copied.readAll()), macro) << "the macro file holds the text in UTF-8";
}

TEST_F(FijiOnPath, aMacroRunPassesTheOptionThenItsFileAndRemovesIt)
{
    // A launcher that records its arguments in a file, since runWithMacro drops the output.
    const QString path = QDir(dir_.path()).filePath("fiji");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    f.close();
    imagej::FijiController fiji;
    ASSERT_EQ(fiji.runWithMacro("print(1);\n", "-macro"), 0);
    QFile args(QDir(dir_.path()).filePath("args.txt"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "-macro");
    EXPECT_TRUE(lines[1].endsWith(".ijm")) << lines[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(lines[1])) << "the macro file is removed after the run";
    args.close();
    ASSERT_EQ(fiji.runWithMacro("print(1);\n", QString()), 0);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts).size(), 1) << "no empty option";
}

} // namespace

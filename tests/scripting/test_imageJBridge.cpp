// ImageJ macros run by Debian's ImageJ (java with its ij.jar), headless in batch mode: what the
// macro receives, where its folder is, the time limit, cancel, and the Fiji stand-in.

#include "scripting/imageJBridge.h"

#include <QElapsedTimer>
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

TEST(Fiji, everyCallAnswers266)
{
    imagej::FijiController fiji;
    QString output = "stale";
    EXPECT_EQ(fiji.runHeadless("--help", &output), kErrMessage);
    EXPECT_TRUE(output.isEmpty());
    EXPECT_EQ(currentErrorText(), "Fiji is not available on this computer.");
    errorMessageText(QString());
    EXPECT_EQ(fiji.runWithMacro("print(1);\n", QString()), kErrMessage);
    EXPECT_EQ(currentErrorText(), "Fiji is not available on this computer.");
}

} // namespace

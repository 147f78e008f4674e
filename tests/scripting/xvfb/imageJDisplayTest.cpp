// ImageJ runs that need a display (a real X server): "-macro" runs, which open ImageJ's window
// and end through the quit line, and plug-ins installed and compiled by ImageJ's own compiler.

#include "scripting/imageJBridge.h"

#include <QDateTime>
#include <QThread>

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A plug-in that writes `text` to the file named by its macro option "to". ImageJ names the
// command after the class, its underscore turned into a space: "Hello ".
QByteArray pluginSource(const char* text)
{
    return QByteArray("import ij.IJ;\nimport ij.Macro;\nimport ij.plugin.PlugIn;\n"
                      "public class Hello_ implements PlugIn {\n"
                      "  public void run(String arg) {\n"
                      "    IJ.saveString(\"") + text + "\", Macro.getValue(Macro.getOptions(), \"to\", \"\"));\n"
                      "  }\n}\n";
}

class ImageJDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(qgetenv("DISPLAY").isEmpty());
        ASSERT_TRUE(imagej::findInstallation().usable());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString runHello(imagej::ImageJController& ij)
    {
        QFile::remove(path("said.txt"));
        const QString macro =
            QStringLiteral("run(\"Hello \", %1);\n").arg(imagej::macroString("to=[" + path("said.txt") + "]"));
        EXPECT_EQ(ij.runBatch(macro), 0);
        return readAll(path("said.txt"));
    }
    QTemporaryDir dir;
};

TEST_F(ImageJDisplay, macroRunEndsThroughTheQuitLine)
{
    imagej::ImageJController ij(imagej::findInstallation(), path("home"));
    ij.setTimeLimit(120000);
    const QString macro = QStringLiteral("File.saveString(\"shown \" + getArgument(), %1);\n")
                              .arg(imagej::macroString(path("out.txt")));
    ASSERT_EQ(ij.runMacro(macro, "with window"), 0);   // a time-out would answer 268
    EXPECT_EQ(readAll(path("out.txt")), "shown with window");
}

// A missing copy is installed and compiled; an equal copy with a newer class file is left alone;
// a changed source is copied over and compiled again.
TEST_F(ImageJDisplay, pluginIsCopiedAndCompiledOnlyWhenNeeded)
{
    imagej::ImageJController ij(imagej::findInstallation(), path("home dir"));
    ij.setTimeLimit(120000);
    const QString source = path("Hello_.javasource");
    const QString installed = path("home dir/plugins/Hello/Hello_.java");
    const QString compiled = path("home dir/plugins/Hello/Hello_.class");

    writeFile(source, pluginSource("first"));
    ASSERT_EQ(ij.installPluginIfNot("Hello", source), 0);
    ASSERT_TRUE(QFileInfo::exists(compiled));
    EXPECT_EQ(readAll(installed), QString::fromUtf8(pluginSource("first")));
    EXPECT_EQ(runHello(ij), "first");

    // Up to date: not compiled again (the class file keeps its time).
    const QDateTime classTime = QFileInfo(compiled).lastModified();
    ASSERT_EQ(ij.installPluginIfNot("Hello", source), 0);
    EXPECT_EQ(QFileInfo(compiled).lastModified(), classTime);

    // An equal copy whose class file is older than it is compiled.
    QFile copy(installed);
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
    ASSERT_TRUE(copy.setFileTime(classTime.addSecs(60), QFileDevice::FileModificationTime));
    copy.close();
    QFile::remove(compiled);
    ASSERT_EQ(ij.installPluginIfNot("Hello", source), 0);
    EXPECT_TRUE(QFileInfo::exists(compiled));

    // A changed source replaces the copy and is compiled.
    writeFile(source, pluginSource("second"));
    ASSERT_EQ(ij.installPluginIfNot("Hello", source), 0);
    EXPECT_EQ(readAll(installed), QString::fromUtf8(pluginSource("second")));
    EXPECT_EQ(runHello(ij), "second");
}

} // namespace

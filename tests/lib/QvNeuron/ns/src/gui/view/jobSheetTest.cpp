// The tracing code's open panel: the chosen file's path comes back whole, a buffer too small for
// it gives nothing, Cancel gives nothing, and the working directory stays.
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronJobSheet.h"

#include <gtest/gtest.h>
#include "tests/support/filePanelChoice.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void answerOpenPanel(const QString& file, bool ok)
{
    QTimer::singleShot(0, [file, ok] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        if (!ok) {
            panel->reject();
            return;
        }
        chooseInFilePanel(panel, file);
        QMetaObject::invokeMethod(panel, "accept");
    });
}

TEST(OpenPanel, ChosenPathComesBackAndTheWorkingDirectoryStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/stack.tif";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString cwd = QDir::currentPath();
    char path[1024] = {};
    answerOpenPanel(file, true);
    EXPECT_EQ(guiOpenFileDialog(nullptr, "Open Image", path, sizeof path, "tif;tiff", dir.path().toUtf8().constData()), 1);
    EXPECT_EQ(QString::fromUtf8(path), file);
    EXPECT_EQ(QDir::currentPath(), cwd);
    char tiny[8] = {};
    answerOpenPanel(file, true);
    EXPECT_EQ(guiOpenFileDialog(nullptr, nullptr, tiny, sizeof tiny, nullptr, dir.path().toUtf8().constData()), 0);
    EXPECT_EQ(tiny[0], '\0');
    answerOpenPanel(file, false);
    EXPECT_EQ(guiOpenFileDialog(nullptr, nullptr, path, sizeof path, nullptr, nullptr), 0);
}

}   // namespace

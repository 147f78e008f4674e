// The save panel of every export: it offers the export's name beside the source, and refuses the
// file an open window was read from with a word, staying open, before any question to replace.
#include "ui/exportSavePanel.h"

#include "core/openSources.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString offeredName(QFileDialog& panel)
{
    auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return name ? name->text() : QString();
}

QMessageBox* shownRefusal(QWidget& panel)
{
    for (auto* box : panel.findChildren<QMessageBox*>(QStringLiteral("exportSourceRefusal")))
        if (box->isVisible())
            return box;
    return nullptr;
}

} // namespace

TEST(ExportSavePanel, OffersTheNameBesideTheSourceAndRefusesTheSourceItself)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("rec.bdf"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("24-bit original");
    }
    OpenSourceT window([source] { return QStringList{source}; });
    ExportSavePanel panel(nullptr, QStringLiteral("Export as EDF"), source, QStringLiteral("edf"));
    panel.show();
    EXPECT_EQ(offeredName(panel), QStringLiteral("rec.edf"));
    EXPECT_EQ(QDir(panel.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());

    // The source typed over the offered name: refused with the reason, the panel stays.
    panel.selectFile(source);
    QMetaObject::invokeMethod(&panel, "accept");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.result(), 0);
    EXPECT_TRUE(panel.refusal().contains(QStringLiteral("\"rec.bdf\""))) << panel.refusal().toStdString();
    QMessageBox* box = shownRefusal(panel);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), panel.refusal());
    box->accept();

    // The offered name is taken.
    panel.selectFile(dir.filePath(QStringLiteral("rec.edf")));
    QMetaObject::invokeMethod(&panel, "accept");
    EXPECT_EQ(panel.result(), int(QDialog::Accepted));
    ASSERT_EQ(panel.selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(panel.selectedFiles().front()).fileName(), QStringLiteral("rec.edf"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("24-bit original"));
}

TEST(ExportSavePanel, AnOpenPanelIsNeverRefused)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cells.tif"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("II*");
    }
    OpenSourceT window([source] { return QStringList{source}; });
    ExportSavePanel panel(nullptr, QString(), QString(), QString());
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setDirectory(dir.path());
    panel.show();
    panel.selectFile(source);
    QMetaObject::invokeMethod(&panel, "accept");
    EXPECT_EQ(panel.result(), int(QDialog::Accepted));
    EXPECT_TRUE(panel.refusal().isEmpty());
}

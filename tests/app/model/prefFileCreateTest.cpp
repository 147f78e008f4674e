// Creating a preference file: a new file with its codes, an existing one keeps its contents.

#include "app/model/QVResFile.h"

#include "core/forkIO.h"
#include "core/keyValueCoding.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvAppFlags.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

FileInfo codesOf(const QString& path)
{
    FSRef ref;
    ref.path = path.toStdString();
    FileInfo info;
    EXPECT_EQ(FSGetFinderInfo(&ref, &info, nullptr, nullptr), 0);
    return info;
}

} // namespace

TEST(PrefFileCreate, newAndExistingFilesGetTheCodes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath("new.qvpref");
    QVResFile made(fileT(QUrl::fromLocalFile(fresh)));
    ASSERT_EQ(made.create(prefrec::kCreator, prefrec::kFileType), 0);
    ASSERT_TRUE(QFile::exists(fresh));
    EXPECT_EQ(QFile(fresh).size(), 0);
    EXPECT_EQ(codesOf(fresh).fileType, prefrec::kFileType);
    EXPECT_EQ(codesOf(fresh).fileCreator, prefrec::kCreator);

    // an existing file counts as success and keeps what it holds
    const QString old = dir.filePath("old.pref");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    QVResFile existing(fileT(QUrl::fromLocalFile(old)));
    ASSERT_EQ(existing.create(prefrec::kCreator, prefrec::kFileType), 0);
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "kept");
    EXPECT_EQ(codesOf(old).fileType, prefrec::kFileType);
}

TEST(PrefFileCreate, withoutAFolderOrAReference256)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QVResFile nowhere(fileT(QUrl::fromLocalFile(dir.filePath("missing/folder/x.qvpref"))));
    EXPECT_EQ(nowhere.create(prefrec::kCreator, prefrec::kFileType), 256);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
    QVResFile empty{fileT()};
    EXPECT_EQ(empty.create(prefrec::kCreator, prefrec::kFileType), 256);
}

TEST(PrefFileSave, windowsStoreTheirSettingsFirstExceptWhileQuitting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrefRecordRegistry::shared().reset();
    int broadcasts = 0;
    // What a window does on 30003: it stores its settings, which must reach this very save.
    QVResFile::setStoreSettingsBroadcast([&] {
        ++broadcasts;
        Pref("Window_shape").setValue(QString("{{1, 2}, {3, 4}}"));
    });
    ApplicationObject::shared().delegate()->setPref({});
    const QString path = dir.filePath("Qorvane.pref");
    ASSERT_EQ(QVResFile(fileT(QUrl::fromLocalFile(path))).save(), 0);
    EXPECT_EQ(broadcasts, 1);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QVariant v;
        ASSERT_TRUE(keyedUnarchive(f.readAll(), &v));
        EXPECT_EQ(v.toMap().value("Window_shape").toString(), "{{1, 2}, {3, 4}}");
    }
    // While quitting the windows have stored their settings already (command 30004).
    gQuittingFlag = true;
    ASSERT_EQ(QVResFile(fileT(QUrl::fromLocalFile(path))).save(), 0);
    EXPECT_EQ(broadcasts, 1);
    gQuittingFlag = false;
    QVResFile::setStoreSettingsBroadcast(nullptr);
    ApplicationObject::shared().delegate()->setPref({});
}

// Where the data file handed to R lies: never where another user could have
// put a link or a file of their own under its name.
#include "plot/AppControl.h"
#include "core/appleScript.h"
#include "tests/support/privateTmpDir.h"
#include "core/qvStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// TMPDIR pointed at a folder for the time of one test.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode;
}

QString ownFolderIn(const QString& tmp) { return QDir(tmp).filePath(QStringLiteral("qorvane-%1").arg(::getuid())); }

// Counts the statements that reach "R".
class CountingR {
public:
    int statements = 0;
    CountingR()
    {
        registerAppleScriptHandler(QStringLiteral("R"), [this](const QString&) -> std::optional<AppleScriptReply> {
            ++statements;
            return AppleScriptReply::text(QString());
        });
    }
    ~CountingR() { registerAppleScriptHandler(QStringLiteral("R"), {}); }
};

} // namespace

TEST(RDataFolder, PrivateOrSharedTemporaryFolder)
{
    struct Case {
        mode_t mode;
        bool direct; // the file lies in the temporary folder itself
    };
    const Case cases[] = {
        {0700, true},  // the user's own (like QTemporaryDir or macOS's per-user folder)
        {0755, true},  // others may read but not write
        {0777, false}, // anyone may write
        {01777, false}, // a shared /tmp
        {0770, false}, // the group may write
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.mode), 0);
        PrivateTmpDir tmp(dir.path());
        const QString path = rDataFilePath();
        if (c.direct) {
            EXPECT_EQ(path, QDir(dir.path()).filePath(QStringLiteral("Rdat"))) << std::oct << c.mode;
            EXPECT_FALSE(QFileInfo::exists(ownFolderIn(dir.path())));
        } else {
            const QString own = ownFolderIn(dir.path());
            EXPECT_EQ(path, QDir(own).filePath(QStringLiteral("Rdat"))) << std::oct << c.mode;
            EXPECT_TRUE(S_ISDIR(modeOf(own)));
            EXPECT_EQ(modeOf(own) & 0777, mode_t(0700)) << std::oct << c.mode;
        }
    }
}

TEST(RDataFolder, ExistingOwnFolderIsTightenedAndReused)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString own = ownFolderIn(dir.path());
    ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    PrivateTmpDir tmp(dir.path());
    EXPECT_EQ(rDataFilePath(), QDir(own).filePath(QStringLiteral("Rdat")));
    EXPECT_EQ(modeOf(own) & 0777, mode_t(0700));
}

TEST(RDataFolder, PlantedLinkIsRefusedAndNothingIsWrittenThroughIt)
{
    QTemporaryDir dir, victim;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    // Someone made the user's folder name a link to a folder of theirs.
    const QByteArray link = QFile::encodeName(ownFolderIn(dir.path()));
    ASSERT_EQ(::symlink(QFile::encodeName(victim.path()).constData(), link.constData()), 0);
    PrivateTmpDir tmp(dir.path());
    EXPECT_TRUE(rDataFilePath().isEmpty());
    CountingR r;
    const double v[3] = {1, 2, 3};
    Rscript app;
    EXPECT_EQ(exportPlotToR(app, QStringLiteral("g"), v, 3, false), 266);
    EXPECT_TRUE(currentErrorText().contains(QStringLiteral("cannot be used safely")))
        << currentErrorText().toStdString();
    EXPECT_EQ(r.statements, 0); // R is not even asked to open anything
    EXPECT_FALSE(QFileInfo::exists(QDir(victim.path()).filePath(QStringLiteral("Rdat"))));
}

TEST(RDataFolder, FolderOfAnotherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QByteArray own = QFile::encodeName(ownFolderIn(dir.path()));
    ASSERT_EQ(::mkdir(own.constData(), 0700), 0);
    ASSERT_EQ(::chown(own.constData(), 65534, 65534), 0);
    PrivateTmpDir tmp(dir.path());
    EXPECT_TRUE(rDataFilePath().isEmpty());
}

TEST(RDataFolder, VectorGoesThroughTheOwnFolderOfASharedTemporaryFolder)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    PrivateTmpDir tmp(dir.path());
    CountingR r;
    const double v[2] = {4.5, -1};
    Rscript app;
    EXPECT_EQ(exportPlotToR(app, QStringLiteral("g"), v, 2, false), 0);
    EXPECT_EQ(r.statements, 3);
    QFile f(QDir(ownFolderIn(dir.path())).filePath(QStringLiteral("Rdat")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), qint64(2 * sizeof(double)));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Rdat"))));
}

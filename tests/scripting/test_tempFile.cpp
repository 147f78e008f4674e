// The transfer folder of a process inside the temporary folder.

#include "scripting/tempFile.h"

#include "core/fileT.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `child` in a forked process that then exits normally; the folder it was given comes back
// through a pipe.
std::string folderOfAChildThat(void (*child)(const std::string& folder))
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        fileT f;
        std::string folder;
        if (setupTempFile("", &f) == 0)
            folder = QFile::encodeName(f.url.toLocalFile()).toStdString();
        child(folder);
        const ssize_t n = ::write(fds[1], folder.data(), folder.size());
        ::close(fds[1]);
        std::exit(n == ssize_t(folder.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string folder;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        folder.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return folder;
}

} // namespace

// Every run of the program left its empty transfer folder behind, thousands of them in a
// shared temporary folder after a while.
TEST(TempFile, RegressionTheProcessFolderGoesWhenTheProcessEnds)
{
    const std::string folder = folderOfAChildThat([](const std::string&) {});
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(folder))));
}

// A transfer file still there is another program's to read: its folder stays.
TEST(TempFile, AFolderStillHoldingATransferFileStays)
{
    const std::string folder = folderOfAChildThat([](const std::string& f) { std::ofstream(f + "/hand-over.txt") << "x"; });
    ASSERT_FALSE(folder.empty());
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
    EXPECT_TRUE(QFileInfo::exists(path + "/hand-over.txt"));
    EXPECT_TRUE(QDir(path).removeRecursively());
}

// The third file table filled at library start-up: files through the caller's NsFile, and the
// jump point kept in the caller's record.

#include "lib/QvNeuron/ns/src/image/nsio.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Jumps back with `value` through the table and answers what the saved point received; nothing in
// this frame needs a destructor, so the jump skips none.
int jumpIoRoundTrip(NsIoUser* user, int value)
{
    volatile int received = -1;
    switch (ns_io_setjmp(user)) {
    case 0:
        ns_jump_io.jump(value, user);
        received = -2; // not reached when the jump works
        break;
    case 1: received = 1; break;
    case 7: received = 7; break;
    default: received = -3; break;
    }
    return received;
}

} // namespace

using NsJumpIoTest = NsLibraryTest;

TEST_F(NsJumpIoTest, startUpFillsTheTableAndItsFilesGoThroughTheCallersFile)
{
    ASSERT_NE(ns_jump_io.open, nullptr);
    ASSERT_NE(ns_jump_io.close, nullptr);
    ASSERT_NE(ns_jump_io.remove, nullptr);
    ASSERT_NE(ns_jump_io.jump_point, nullptr);
    ASSERT_NE(ns_jump_io.jump, nullptr);
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("jump.bin").toLocal8Bit();
    NsFile file;
    ns_file_construct(&file);
    jmp_buf point;
    NsIoUser user = {nullptr, &file, &point};
    void* handle = ns_jump_io.open(path.constData(), "wb", &user);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(ns_file_is_open(&file));
    EXPECT_EQ(ns_file_print(&file, "abc"), 0u);
    EXPECT_EQ(ns_jump_io.close(handle, &user), 0);
    EXPECT_FALSE(ns_file_is_open(&file));
    EXPECT_EQ(QFile(dir.filePath("jump.bin")).size(), 3);
    EXPECT_EQ(ns_jump_io.remove(path.constData()), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("jump.bin")));
    EXPECT_EQ(ns_jump_io.remove(path.constData()), -1);
    EXPECT_EQ(ns_jump_io.open(dir.filePath("missing/x").toLocal8Bit().constData(), "rb", &user), nullptr);
}

TEST_F(NsJumpIoTest, jumpBackResumesAtTheSavedPointWithItsValue)
{
    NsFile file;
    ns_file_construct(&file);
    jmp_buf point;
    NsIoUser user = {nullptr, &file, &point};
    EXPECT_EQ(ns_jump_io.jump_point(&user), &point);
    EXPECT_EQ(jumpIoRoundTrip(&user, 7), 7);
    // A jump with 0 arrives as 1, so the saved point can tell it from the first return.
    EXPECT_EQ(jumpIoRoundTrip(&user, 0), 1);
}

TEST_F(NsJumpIoTest, jumpWithoutASavedPointIsReportedAndReturns)
{
    NsIoUser user = {nullptr, nullptr, nullptr};
    ns_jump_io.jump(3, &user);
    EXPECT_NE(printed.find("nullptr != jump"), std::string::npos) << printed;
    printed.clear();
    ns_io_longjmp(3, nullptr);
    EXPECT_NE(printed.find("nullptr != jump"), std::string::npos) << printed;
}

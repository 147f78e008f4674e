// The parameter history of an image: pushes, the depth limit, undo and redo, and the refusals at
// the ends of the history.

#include "image/core/BioImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An image whose whole settings are one number, stored in the record's first four bytes.
struct Settings : BioImage {
    int32_t value = 0;
    std::vector<int32_t> applied;
    statusT getParamRecord(uint8_t* record, bool) override
    {
        std::memset(record, 0, kParamRecordSize);
        std::memcpy(record, &value, 4);
        return 0;
    }
    statusT setParamRecord(const uint8_t* record, bool, bool) override
    {
        std::memcpy(&value, record, 4);
        applied.push_back(value);
        return 0;
    }
};

} // namespace

TEST(ParamUndo, APushWithoutChangeAddsNothingAndTheHistoryKeepsNineteen)
{
    Settings img;
    EXPECT_EQ(img.pushParamUndo(), 0);
    EXPECT_EQ(img.pushParamUndo(), 274);
    EXPECT_EQ(img.paramUndoList.size(), 1u);
    for (int i = 1; i < 25; ++i) {
        img.value = i;
        EXPECT_EQ(img.pushParamUndo(), 0);
    }
    EXPECT_EQ(img.paramUndoList.size(), 19u);
    EXPECT_EQ(img.paramUndoPos, 18);
    int32_t oldest = 0;
    std::memcpy(&oldest, img.paramUndoList.front().data(), 4);
    EXPECT_EQ(oldest, 6) << "the oldest snapshots went first";
}

TEST(ParamUndo, UndoPushesTheChangeFirstAndRedoBringsItBack)
{
    Settings img;
    img.value = 1;
    img.pushParamUndo();
    img.value = 2;   // changed after the snapshot
    EXPECT_EQ(img.undoParam(), 0);
    EXPECT_EQ(img.value, 1);
    EXPECT_EQ(img.paramUndoList.size(), 2u);
    EXPECT_EQ(img.paramUndoPos, 0);
    EXPECT_EQ(img.redoParam(), 0);
    EXPECT_EQ(img.value, 2);
    EXPECT_EQ(img.redoParam(), 256) << "at the last snapshot";
    EXPECT_EQ(img.value, 2);
}

TEST(ParamUndo, APushAfterTwoUndosDropsTheLaterSnapshots)
{
    Settings img;
    for (int v : {1, 2, 3, 4}) {
        img.value = v;
        img.pushParamUndo();
    }
    EXPECT_EQ(img.undoParam(), 0);
    EXPECT_EQ(img.undoParam(), 0);
    EXPECT_EQ(img.value, 2);
    img.value = 9;
    EXPECT_EQ(img.pushParamUndo(), 0);
    ASSERT_EQ(img.paramUndoList.size(), 3u);
    int32_t last = 0;
    std::memcpy(&last, img.paramUndoList.back().data(), 4);
    EXPECT_EQ(last, 9);
    EXPECT_EQ(img.paramUndoPos, 2);
}

TEST(ParamUndo, UndoAtTheFirstSnapshotIsRefusedWithoutApplyingAnything)
{
    Settings img;
    EXPECT_EQ(img.undoParam(), 256) << "no history";
    EXPECT_EQ(img.redoParam(), 256);
    img.value = 5;
    img.pushParamUndo();
    EXPECT_EQ(img.undoParam(), 256);
    EXPECT_TRUE(img.applied.empty()) << "no record before the first is applied";
    EXPECT_EQ(img.paramUndoPos, 0);
    EXPECT_EQ(img.value, 5);
}

// The document's own menu commands: what the image window and its plot windows ask and run.
TEST(ParamUndo, MenuCommandsValidateAndStepThroughTheHistory)
{
    Settings img;
    EXPECT_NE(img.doMenuCommand(30048, 0, 0, nullptr), 0) << "no history: no undo";
    EXPECT_NE(img.doMenuCommand(30050, 0, 0, nullptr), 0) << "no history: no redo";
    img.value = 1;
    img.pushParamUndo();
    img.value = 2;
    EXPECT_EQ(img.doMenuCommand(30048, 0, 0, nullptr), 0);
    EXPECT_NE(img.doMenuCommand(30050, 0, 0, nullptr), 0);
    EXPECT_EQ(img.doMenuCommand(30049, 0, 0, nullptr), 0);
    EXPECT_EQ(img.value, 1);
    EXPECT_EQ(img.doMenuCommand(30050, 0, 0, nullptr), 0);
    EXPECT_EQ(img.doMenuCommand(30051, 0, 0, nullptr), 0);
    EXPECT_EQ(img.value, 2);
    EXPECT_NE(img.doMenuCommand(30050, 0, 0, nullptr), 0) << "at the newest snapshot";
    EXPECT_NE(img.doMenuCommand(30051, 0, 0, nullptr), 0);
    EXPECT_EQ(img.value, 2);
}

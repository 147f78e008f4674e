// The time-course plots wired into the program: the shared analysis settings are the owner of
// preference record 2207 (written from them, read into them), and a plot window names the image
// window of its sequence.
#include "SeqFilePlotWindow.h"
#include "SeqImageOffline.h"
#include "SeqPlotAnalyze.h"
#include "SparseImagePlot.h"
#include "SparsePlotWindows.h"
#include "seqImageWindowHooks.h"
#include "SeqPlotWindow.h"
#include "prefRecords.h"
#include "seqPlotGlue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

TEST(SeqPlotGlue, analysisSettingsAreRecord2207)
{
    installSeqPlotGlue();
    const SeqPlotAnalyzeParam saved = seqPlotAnalyzeParam();
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    ASSERT_TRUE(reg.hasRegisteredOwner(prefrec::kTypeRecord, 2207));
    const prefrec::RecordEntry* entry = prefrec::recordEntry(prefrec::kTypeRecord, 2207);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->size, int(kSeqPlotAnalyzeRecordSize));

    seqPlotAnalyzeParam().baselineRange[1] = 25.0;
    seqPlotAnalyzeParam().slopeOn = true;
    std::vector<uint8_t> block(size_t(entry->size), 0);
    ASSERT_TRUE(reg.owner(prefrec::kTypeRecord, 2207)->fillPrefRecord(prefrec::kTypeRecord, 2207, block));
    std::vector<uint8_t> expected(block.size(), 0);
    writeAnalyzeParamRecord(seqPlotAnalyzeParam(), expected.data());
    EXPECT_EQ(block, expected);

    seqPlotAnalyzeParam() = SeqPlotAnalyzeParam();
    reg.owner(prefrec::kTypeRecord, 2207)->takePrefRecord(prefrec::kTypeRecord, 2207, block);
    EXPECT_EQ(seqPlotAnalyzeParam().baselineRange[1], 25.0);
    EXPECT_TRUE(seqPlotAnalyzeParam().slopeOn);
    // A sequence without an image window has none to name.
    ASSERT_TRUE(bool(SeqPlotWindowT::hooks().imageWindow));
    EXPECT_EQ(SeqPlotWindowT::hooks().imageWindow(nullptr), nullptr);
    seqPlotAnalyzeParam() = saved;
}

// The image window layer gives the sparse-pixel and file plots their own windows through the
// plot-window makers every plot kind uses.
TEST(SeqPlotGlue, sparseAndFilePlotsGetTheirWindows)
{
    installSeqImageWindowHooks();
    SeqImageOffline img(1);
    SparseImagePlot sparse(&img);
    SeqFilePlot file;
    const SeqPlotWindowMaker makeSparse = seqPlotWindowMaker(SparseImagePlot::kKind);
    const SeqPlotWindowMaker makeFile = seqPlotWindowMaker(SeqFilePlot::kKind);
    ASSERT_TRUE(makeSparse);
    ASSERT_TRUE(makeFile);
    std::unique_ptr<SeqPlotWindowT> a = makeSparse(&sparse, &img);
    std::unique_ptr<SeqPlotWindowT> b = makeFile(&file, &img);
    EXPECT_NE(dynamic_cast<SparseImagePlotWindow*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<SeqFilePlotWindow*>(b.get()), nullptr);
    EXPECT_EQ(b->plot(), &file);
    a.reset();
    b.reset();
    SeqImage::hooks() = SeqImage::Hooks();
}

// The sparse-pixel update (31061) in the running program: the image window's hooks replace the
// sparse-image plot's own, so they must update the plot (its filtered caches and value extent)
// as well as pass the notice to the plot's window.
#include "tests/support/itxReader.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/plots/SparseImagePlot.h"
#include "app/seqImageWindowHooks.h"

#include "tests/sequence/plots/sparseImageFixture.h"

#include <gtest/gtest.h>

TEST(SparsePixelUpdate, TheImageWindowsHooksUpdateTheSparsePlot)
{
    installSeqImageWindowHooks();
    sparsefix::SparseImage img(2, 3, 1, 16);
    SparseImagePlot plot(&img);
    plot.filter[0].mode = 1;
    plot.filter[0].k = 3;
    plot.plotValue(0, 0, 0);
    plot.computeValueExtent();
    ASSERT_TRUE(plot.hasFilteredCache(0));
    ASSERT_TRUE(plot.extentFrozen);
    int64_t result = -1;
    EXPECT_EQ(img.doMenuCommand(31061, 0, 0, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(plot.hasFilteredCache(0));
    EXPECT_FALSE(plot.extentFrozen);
}

// The program's image-window hooks install the layout export's correlation step: the sparse
// plot's curves that match the image go to the exporter, others do not.
TEST(SparsePixelUpdate, TheImageWindowsHooksInstallTheLayoutCorrelationStep)
{
    seqIgorCorrelationExport() = nullptr;
    installSeqImageWindowHooks();
    ASSERT_TRUE(bool(seqIgorCorrelationExport()));
    sparsefix::KernelSparseImage img(1, 1, 32);
    for (int64_t i = 0; i < 32; ++i)
        img.set(i, 0, 0, float(10 + (i % 3)));
    SparseImagePlot plot(&img);
    // Nothing computed: nothing is sent, and the step answers 0 without Igor Pro being asked.
    EXPECT_EQ(0, seqIgorCorrelationExport()(img, SeqIgorCorrelationGraph{}, false, IgorLayoutPlace{}));
    img.stored.sparseParam |= 0x20;
    plot.prepareOpen();
    ASSERT_TRUE(plot.correlation().matchesImage(img));
    // Computed and matching: the curves go to Igor Pro, here as an Igor Text file.
    HandOverFolders folders;
    EXPECT_EQ(0, seqIgorCorrelationExport()(img, SeqIgorCorrelationGraph{}, false, IgorLayoutPlace{}));
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    EXPECT_FALSE(f.waves.empty());
}

// Pasteboard items name a plot by process and key, never by address: a key finds its plot only
// while the plot lives and only in this process.

#include "sequence/plots/SeqPlotBase.h"
#include "tests/sequence/plots/emptySeqPlot.h"

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

using KeyPlot = EmptySeqPlot;

}  // namespace

TEST(SeqPlotRegistry, anItemFindsItsPlotWhileItLives) {
  auto plot = std::make_unique<KeyPlot>();
  const uint64_t key = plot->pasteboardKey();
  EXPECT_NE(key, 0u);
  EXPECT_EQ(plot->pasteboardKey(), key);  // one key per plot
  const QByteArray item = seqPlotItemData(key);
  EXPECT_EQ(seqPlotOfItemData(item), plot.get());
  plot.reset();
  EXPECT_EQ(seqPlotOfItemData(item), nullptr);
  EXPECT_EQ(seqPlotOfKey(key), nullptr);
  // A later plot never takes an old key.
  KeyPlot later;
  EXPECT_NE(later.pasteboardKey(), key);
  EXPECT_EQ(seqPlotOfItemData(item), nullptr);
}

TEST(SeqPlotRegistry, itemsOfAnotherProcessOrMalformedAreRefused) {
  KeyPlot plot;
  const uint64_t key = plot.pasteboardKey();
  const QByteArray other = QByteArray::number(qint64(::getpid()) + 1) + ' ' + QByteArray::number(quint64(key));
  const QByteArray cases[] = {other, QByteArray(), QByteArray("garbage"), QByteArray::number(quint64(key)),
                              seqPlotItemData(key) + " 1", QByteArray::number(qint64(::getpid())) + " x"};
  for (const QByteArray& c : cases) EXPECT_EQ(seqPlotOfItemData(c), nullptr) << c.constData();
  EXPECT_EQ(seqPlotOfItemData(seqPlotItemData(key)), &plot);
  EXPECT_EQ(seqPlotOfKey(0), nullptr);
}

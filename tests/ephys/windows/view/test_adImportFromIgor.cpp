// File > Import > "from Igor": the waves of Igor Pro's front graph (the Igor Pro stand-in's)
// listed in the dialog; the picked ones, in row order, become the channels of a new off-line
// A/D window.
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/adImportFromIgor.h"
#include "ui/dialogT.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "tests/ephys/formats/igorWaveBytes.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Igor Pro with a front graph of three waves: "cellA" (float, mV), "cellB" (64-bit float) and
// "cellC" (16-bit, pA).
struct GraphIgor : FakeIgor {
  GraphIgor() {
    topGraphWaves = {QStringLiteral("cellA"), QStringLiteral("cellB"), QStringLiteral("cellC")};
    saveByName["cellA"] = waveFile<float>(kIgorFloat32, {1, 2, 3, 4}, "ms", 0.1, "mV");
    saveByName["cellB"] = waveFile<double>(kIgorFloat64, {1, 2, 3, 4}, "ms", 0.1, "mV");
    saveByName["cellC"] = waveFile<int16_t>(kIgorInt16, {-5, 6, -7, 8}, "ms", 0.1, "pA");
  }
};

// Selects the rows of the dialog's table (in the order given) and answers `item`.
std::function<int64_t(dialogT&)> pickRows(std::vector<int> rows, int64_t item, QStringList* listed = nullptr) {
  return [rows, item, listed](dialogT& d) -> int64_t {
    auto* table = qobject_cast<QTableView*>(d.viewWithTag(adIgorImportDialog::kTable));
    EXPECT_NE(table, nullptr);
    if (!table) return adIgorImportDialog::kCancel;
    if (listed)
      for (int r = 0; r < table->model()->rowCount(); ++r) listed->append(table->model()->index(r, 0).data().toString());
    for (int r : rows)
      table->selectionModel()->select(table->model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return item;
  };
}

}  // namespace

TEST(AdImportFromIgor, PickedRowsBecomeChannelsInRowOrderOfANewWindow) {
  GraphIgor igor;
  HostGuard guard(&igor);
  const int64_t before = AdDialog::liveCount();
  AdDialogOffline* window = nullptr;
  QStringList listed;
  ASSERT_EQ(importAdFromIgorWith(pickRows({2, 0}, adIgorImportDialog::kOK, &listed), &window), 0)
      << errorMessageStore().toStdString();
  EXPECT_EQ(listed, igor.topGraphWaves);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(AdDialog::liveCount(), before + 1);
  EXPECT_EQ(window->channel_num, 2);
  EXPECT_EQ(window->sampling_num, 4);
  EXPECT_TRUE(window->databuf_valid);
  // Row 0 (cellA, float) is channel 0, row 2 (cellC, counts) channel 1.
  const AdConvChannel& a = window->channels[0];
  EXPECT_NEAR(a.scale * (window->samples.at(0, 0)[2] - a.scale0), 3.0, 1e-3);
  EXPECT_STREQ(a.scaleUnit, "mV");
  EXPECT_EQ(window->samples.at(0, 1)[2], -7);
  EXPECT_STREQ(window->channels[1].scaleUnit, "pA");
  EXPECT_STREQ(window->data_id, "cellA");
  ASSERT_NE(window->window(), nullptr);
  EXPECT_EQ(window->window()->title(), QStringLiteral("cellA"));
  EXPECT_TRUE(window->window()->isVisibleNS());
  EXPECT_TRUE(window->saveNeededFlag);
  delete window;
}

TEST(AdImportFromIgor, FailuresAndCancelLeaveNoWindow) {
  struct Case {
    const char* what;
    bool installed;
    QStringList waves;
    std::vector<int> rows;
    int64_t item;
    statusT status;
    const char* message;  // null: not checked
  };
  const std::vector<Case> cases = {
      {"no Igor Pro", false, {"cellA"}, {0}, 1, kErrMessage, "Igor Pro is not found in this computer."},
      {"an empty front graph", true, {}, {0}, 1, kErrMessage, "No wave in Igor!"},
      {"cancel", true, {"cellA"}, {0}, adIgorImportDialog::kCancel, kErrCancel, nullptr},
      {"a 64-bit float wave", true, {"cellA", "cellB"}, {1}, 1, kErrMessage,
       "wave must be 16bit integer or 32bit float in Igor."},
      {"nothing picked", true, {"cellA"}, {}, 1, kErrGeneral, nullptr},
  };
  for (const Case& c : cases) {
    GraphIgor igor;
    igor.installed = c.installed;
    igor.topGraphWaves = c.waves;
    HostGuard guard(&igor);
    const int64_t before = AdDialog::liveCount();
    AdDialogOffline* window = nullptr;
    bool asked = false;
    auto pass = pickRows(c.rows, c.item);
    EXPECT_EQ(importAdFromIgorWith(
                  [&](dialogT& d) {
                    asked = true;
                    return pass(d);
                  },
                  &window),
              c.status)
        << c.what;
    if (c.message) {
      EXPECT_EQ(errorMessageStore(), QString::fromLatin1(c.message)) << c.what;
    }
    EXPECT_EQ(window, nullptr) << c.what;
    EXPECT_EQ(AdDialog::liveCount(), before) << c.what;
    // Without Igor Pro or waves no dialog opens.
    EXPECT_EQ(asked, c.installed && !c.waves.isEmpty()) << c.what;
  }
}

TEST(AdImportFromIgor, TheDialogRunsInItsModalLoop) {
  GraphIgor igor;
  HostGuard guard(&igor);
  modalSteps::run({[] { return modalSteps::click(QStringLiteral("Import from Igor"), adIgorImportDialog::kCancel); }});
  EXPECT_EQ(importAdFromIgor(), kErrCancel);
}

TEST(AdImportFromIgor, TableServesOneNamePerRowAndNothingOutside) {
  ImportIgorWaveTableController list({QStringLiteral("a"), QStringLiteral("b")});
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.data(list.index(1, 0)).toString(), QStringLiteral("b"));
  EXPECT_FALSE(list.data(list.index(2, 0)).isValid());
  EXPECT_FALSE(list.data(list.index(0, 0), Qt::DecorationRole).isValid());
}

// The peak plot's export to Igor Pro: its commands, the dialog over the working copy of the
// export settings, and the export it starts, against the Igor Pro stand-in.
#include "ephys/data/AdPeakPlot.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "ephys/formats/AdPeakPlotIgor.h"
#include "ephys/windows/view/adPeakPlotIgorDialog.h"
#include "ui/controlClassesNS.h"
#include "ui/dialogT.h"
#include "tests/support/alertRecorder.h"
#include "ui/menuT.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "core/pref.h"
#include "tests/ephys/data/peakFixtures.h"
#include "tests/ephys/formats/fakeIgor.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A record whose measure 0 has values in three sweeps at 0, 100 and 200 s; measures 1-3 none.
struct PeakIgorRecord : fixtures::SweepReadRecorder {
  PeakIgorRecord() {
    fixtures::markSweep(*this, 1);
    fixtures::oneMaxPeak(*this);
  }
};

class PeakPlotIgorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adPeakIgorSettings() = AdPeakIgorSettings{};
    Pref("AdPeak_UseEpspOffset").setValue(QVariant());
    for (int i = 0; i < 3; ++i) {
      record.exp_time = record.exp_time_of_peak_calc = 1000 + 100 * i;
      record.fpos = 7000 + i;
      std::snprintf(record.data_id, sizeof record.data_id, "c1s%d", (i + 1) % 10);
      ASSERT_EQ(plot.addSweep(record), 0);
    }
  }
  void TearDown() override {
    AdPeakPlot::setIgorExport(nullptr);
    Pref("AdPeak_UseEpspOffset").setValue(QVariant());
  }
  // Shows the record of sweep i (0-based) as the current one.
  void show(int i) {
    record.exp_time = 1000 + 100 * i;
    std::snprintf(record.data_id, sizeof record.data_id, "c1s%d", (i + 1) % 10);
  }
  statusT run(const AdPeakPlotIgor::Pass& pass, const AdPeakPlotIgor::ColorPicker& pick = nullptr) {
    return AdPeakPlotIgor(plot).runExportDialogWith(pass, pick);
  }

  PeakIgorRecord record;
  AdPeakPlot plot{&record};
};

TEST_F(PeakPlotIgorTest, ExportToIgorFromThePlotsCommandSendsTheWavesAndBringsIgorForward) {
  FakeIgor igor;
  HostGuard guard(&igor);
  EXPECT_EQ(plot.doCommand(30020), kErrNotHandled);  // nothing installed yet
  AdPeakPlotIgor::install();
  EXPECT_EQ(plot.doCommand(30019), 0);
  modalSteps::run({[] { return modalSteps::click(QStringLiteral("Export peak plot to Igor"), 1); }});
  EXPECT_EQ(plot.doCommand(30020), 0);
  EXPECT_EQ(igor.activations, 1);
  EXPECT_FALSE(igor.commands.filter("LoadWave").isEmpty()) << igor.commands.join("\n").toStdString();
  EXPECT_FALSE(igor.commands.filter("Display").isEmpty());
}

// The titles of the plot window's pop-up menu as it opens.
QStringList peakPlotPopupTitles(AdPeakPlotWindowT* w) {
  QStringList titles;
  if (!w || !w->contextualMenu || !w->contextualMenu->nsMenu) return titles;
  QMenu* popup = w->contextualMenu->nsMenu;
  w->controller()->menuNeedsUpdate(popup);
  for (QAction* a : popup->actions()) titles << a->text();
  return titles;
}

TEST_F(PeakPlotIgorTest, ThePlotWindowsPopUpOffersExportToIgorOnlyWhileInstalledAndAlertsItsFailure) {
  AdPeakPlotWindowT* w = openPeakPlotWindow(&plot, false);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(peakPlotPopupTitles(w).contains(QStringLiteral("Export to Igor")));

  int exports = 0;
  AdPeakPlot::setIgorExport([&](AdPeakPlot&) {
    ++exports;
    return errorMessage("Igor Pro is not found in this computer.");
  });
  ASSERT_EQ(peakPlotPopupTitles(w).count(QStringLiteral("Export to Igor")), 1);
  QAction* item = nullptr;
  for (QAction* a : w->contextualMenu->nsMenu->actions())
    if (a->text() == QStringLiteral("Export to Igor")) item = a;
  ASSERT_NE(item, nullptr);
  {
    AlertRecorder alerts;
    w->controller()->actionMenu(item);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Igor Pro is not found in this computer.")});
  }

  // A successful export says nothing.
  AdPeakPlot::setIgorExport([&](AdPeakPlot&) -> statusT {
    ++exports;
    return 0;
  });
  {
    AlertRecorder alerts;
    w->controller()->actionMenu(item);
    EXPECT_EQ(exports, 2);
    EXPECT_TRUE(alerts.texts.isEmpty());
  }

  AdPeakPlot::setIgorExport(nullptr);
  EXPECT_FALSE(peakPlotPopupTitles(w).contains(QStringLiteral("Export to Igor")));
  w->close();
}

TEST_F(PeakPlotIgorTest, TimeZeroFieldsShowTheCurrentRecordAtEveryOpening) {
  // No Igor Pro: OK stores the settings, the export fails with the stored message, and Igor Pro
  // is not brought forward.
  FakeIgor igor;
  igor.installed = false;
  HostGuard guard(&igor);
  struct Case {
    int shown;
    const char* id;
    int seconds;
  };
  for (const Case c : {Case{2, "c1s3", 200}, Case{1, "c1s2", 100}}) {
    show(c.shown);
    QString idField, secondsField;
    EXPECT_EQ(run([&](dialogT& d) -> int64_t {
                idField = d.getString(12);
                secondsField = d.getString(13);
                // Typed values are replaced at the next opening.
                d.setString(12, QStringLiteral("typed"));
                d.setString(13, QStringLiteral("9"));
                return 1;
              }),
              kErrMessage);
    EXPECT_EQ(idField, QString::fromLatin1(c.id));
    EXPECT_EQ(secondsField, QString::number(c.seconds));
    EXPECT_STREQ(adPeakIgorSettings().timeZeroDataID, "typed");
    EXPECT_EQ(adPeakIgorSettings().timeZeroSec, 9);
  }
  EXPECT_EQ(errorMessageStore(), QStringLiteral("Igor Pro is not found in this computer."));
  EXPECT_EQ(igor.activations, 0);
}

TEST_F(PeakPlotIgorTest, UnitsWithoutValuesAreGreyedAndTheirLabelsAndWellsHidden) {
  int passes = 0;
  EXPECT_EQ(run([&](dialogT& d) -> int64_t {
              ++passes;
              // The measure's name greys as a label does: in the disabled text colour.
              const QColor dimmed = QPalette().color(QPalette::Disabled, QPalette::WindowText);
              auto textOf = [&d](int64_t tag) { return d.viewWithTag(tag)->palette().color(QPalette::WindowText); };
              EXPECT_NE(textOf(29), dimmed);
              EXPECT_TRUE(d.isControlOn(35));
              EXPECT_FALSE(d.isControlHidden(43));
              EXPECT_EQ(d.getString(43), QStringLiteral("peak1"));
              EXPECT_FALSE(d.isControlHidden(20));
              auto* well = qobject_cast<ColorWellNS*>(d.viewWithTag(20));
              EXPECT_TRUE(well && well->color() == QColor::fromRgbF(1.0f, 0.0f, 0.0f, 1.0f));
              for (int u = 1; u < 4; ++u) {
                EXPECT_EQ(textOf(29 + u), dimmed) << u;
                EXPECT_FALSE(d.isControlEnabled(35 + u)) << u;
                EXPECT_FALSE(d.isControlEnabled(39 + u)) << u;
                EXPECT_FALSE(d.isControlOn(35 + u)) << u;
                EXPECT_FALSE(d.isControlOn(39 + u)) << u;
                for (int tag : {43, 47, 20, 24}) EXPECT_TRUE(d.isControlHidden(tag + u)) << tag + u;
              }
              EXPECT_TRUE(d.isControlHidden(52));  // the EPSP note follows its preference (off)
              return 2;
            }),
            kErrCancel);
  EXPECT_EQ(passes, 1);
  // The preference was written back with its default.
  EXPECT_TRUE(Pref("AdPeak_UseEpspOffset").value().isValid());
}

TEST_F(PeakPlotIgorTest, ItemsChangeTheShownControlsAndCancelDropsTheCopy) {
  // Each step operates one control; the next pass sees the refreshed dialog.
  struct Step {
    int64_t item;
    std::function<void(dialogT&)> check;
  };
  const std::vector<Step> steps = {
      {5, [](dialogT& d) { EXPECT_TRUE(d.isControlHidden(16)); }},  // raw off: layout box hidden
      {5, [](dialogT& d) {  // raw on again: the layout box shows its old state
         EXPECT_FALSE(d.isControlHidden(16));
         EXPECT_TRUE(d.isControlOn(16));
       }},
      {6, [](dialogT& d) {
         for (int tag : {17, 14, 15, 8, 7}) EXPECT_TRUE(d.isControlHidden(tag)) << tag;
       }},
      {10, [](dialogT& d) {
         EXPECT_TRUE(d.isControlOn(10));
         EXPECT_FALSE(d.isControlHidden(12));
         EXPECT_TRUE(d.isControlHidden(13));
       }},
      {11, [](dialogT& d) {
         EXPECT_TRUE(d.isControlOn(11));
         EXPECT_TRUE(d.isControlHidden(12));
         EXPECT_FALSE(d.isControlHidden(13));
       }},
      {18, [](dialogT& d) {
         EXPECT_TRUE(d.isControlOn(18));
         EXPECT_TRUE(d.isControlHidden(20));  // black traces: no colour wells
       }},
      {35, [](dialogT& d) {
         EXPECT_FALSE(d.isControlOn(35));
         EXPECT_TRUE(d.isControlHidden(43));
       }},
  };
  size_t next = 0;
  EXPECT_EQ(run([&](dialogT& d) -> int64_t {
              if (next > 0) steps[next - 1].check(d);
              return next < steps.size() ? steps[next++].item : 2;
            }),
            kErrCancel);
  EXPECT_EQ(next, steps.size());
  const AdPeakIgorSettings& s = adPeakIgorSettings();
  EXPECT_EQ(s.rawOn, 1);
  EXPECT_EQ(s.meanOn, 1);
  EXPECT_EQ(s.timeZeroMode, 0);
  EXPECT_EQ(s.useColor, 1);
  EXPECT_EQ(s.hidePeak[0], 0);
}

TEST_F(PeakPlotIgorTest, PickedColourStaysAfterCancel) {
  int passes = 0;
  QColor shown;
  EXPECT_EQ(run(
                [&](dialogT& d) -> int64_t {
                  if (passes++ == 0) return 24;  // the base colour of measure 0
                  if (auto* well = qobject_cast<ColorWellNS*>(d.viewWithTag(24))) shown = well->color();
                  return 2;
                },
                [](RGB16* c) {
                  *c = RGB16{0, 65535, 0};
                  return true;
                }),
            kErrCancel);
  EXPECT_EQ(record.peak(0)->baseColor->green, 65535);
  EXPECT_EQ(record.peak(0)->baseColor->blue, 0);
  EXPECT_EQ(shown, QColor::fromRgbF(0.0f, 1.0f, 0.0f, 1.0f));
}

TEST_F(PeakPlotIgorTest, OkStoresLabelsCutTo19AndTheFieldsRead) {
  FakeIgor igor;
  igor.installed = false;
  HostGuard guard(&igor);
  int passes = 0;
  EXPECT_EQ(run([&](dialogT& d) -> int64_t {
              switch (passes++) {
                case 0:
                  d.setString(43, QStringLiteral("abcdefghijklmnopqrstuvwxy"));  // 25 characters
                  return 43;
                case 1:
                  d.setString(47, QString());
                  return 47;
                default:
                  d.setInt(8, 120);
                  d.turnControl(100, true, true);
                  d.turnControl(101, true, true);
                  return 1;
              }
            }),
            kErrMessage);
  const AdPeakIgorSettings& s = adPeakIgorSettings();
  EXPECT_STREQ(s.peakLabel[0], "abcdefghijklmnopqrs");
  EXPECT_STREQ(s.baseLabel[0], "");
  EXPECT_EQ(s.meanWindowSec, 120);
  EXPECT_EQ(s.saveTable, 1);
  EXPECT_EQ(s.copyTable, 1);
}

TEST_F(PeakPlotIgorTest, SourceCarriesThePlotsSweepsColoursAndUnitText) {
  std::memcpy(record.channels[0].scaleUnit, "pA\0\0\0", 6);
  plot.units[2].x = 70000;  // past what a 16-bit lapse would hold
  const AdPeakIgorSource src = adPeakIgorSourceOf(plot);
  ASSERT_EQ(src.sweeps.size(), 3u);
  EXPECT_EQ(src.sweeps[1].time, 100);
  EXPECT_EQ(src.sweeps[2].time, 70000u);  // whole: neither held at 65535 nor wrapped to 4464
  EXPECT_EQ(src.sweeps[0].flags & 1, 0);
  EXPECT_EQ(src.sweeps[0].flags & 0xE, 0xE);
  EXPECT_FLOAT_EQ(src.sweeps[1].peak[0], plot.units[1].values[0]);
  EXPECT_EQ(src.peakColor[0].red, 65535);
  EXPECT_EQ(src.baseColor[0].blue, 65535);
  EXPECT_EQ(src.unitText[0], QStringLiteral("pA"));
  // Data IDs are looked up in the record's file; this record has none.
  EXPECT_EQ(src.timeOffsetOfDataID("c1s2"), 0);
  EXPECT_EQ(src.timeOffsetOfDataID("none"), 0);
}

}  // namespace

// A label typed without Return, and then another control used or OK clicked: each label exported
// is the one typed, not the one the field showed before.
TEST_F(PeakPlotIgorTest, TypedLabelsCountWithoutReturn) {
  FakeIgor igor;
  igor.installed = false;
  HostGuard guard(&igor);
  const QString title = QStringLiteral("Export peak plot to Igor");
  int turns = 0;
  modalSteps::run({[title] { return modalSteps::setText(title, 43, QStringLiteral("EPSC amp")); },
                   modalSteps::check(title, 6, false),
                   // Once the box's item has been taken (the dialog waits again), a base label is
                   // typed and OK clicked.
                   [&turns, title] { return turns >= 2 && modalSteps::setText(title, 47, QStringLiteral("base B")); },
                   [title] { return modalSteps::click(title, 1); }});
  EXPECT_EQ(run([&turns](dialogT& d) {
              ++turns;
              return d.runModalLoop(false);
            }),
            kErrMessage);
  EXPECT_EQ(turns, 2);
  const AdPeakIgorSettings& s = adPeakIgorSettings();
  EXPECT_STREQ(s.peakLabel[0], "EPSC amp");
  EXPECT_STREQ(s.baseLabel[0], "base B");
  EXPECT_EQ(s.meanOn, 0);
  // The absent measures keep their labels.
  EXPECT_STREQ(s.peakLabel[1], "peak2");
}

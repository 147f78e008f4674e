// The Analyze dialog on a real image: enabled states follow the image and the boxes, the
// background button updates the "ignoring" texts, OK writes the record back and Cancel keeps it,
// and the report goes to the chosen outputs.

#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"
#include "sequence/measure/view/SeqImageAnalyzeDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"
#include "platform/files/commandPeriod.h"
#include "ui/CursorNS.h"
#include "ui/MyTextEditWindow.h"
#include "platform/gui/ApplicationNS.h"
#include "ui/wincNS.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void makeDialogImage(SeqImageOffline& img, int channels, int z)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, channels, 1, z, nullptr, nullptr, 0), 0);
    img.roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
}

TEST(SeqImageAnalyzeDialogWindow, enabledStatesFollowImageAndBoxes)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    record.useF2 = true;   // kept although its box is disabled
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    EXPECT_FALSE(d.box(15)->isEnabled());
    EXPECT_TRUE(d.box(15)->isChecked());
    EXPECT_FALSE(d.box(60)->isEnabled());
    EXPECT_TRUE(d.box(9)->isEnabled());
    EXPECT_FALSE(d.box(35)->isEnabled());

    // Every channel off: the statistics go dim.
    d.box(14)->setChecked(false);
    d.box(15)->setChecked(false);
    EXPECT_FALSE(d.box(9)->isEnabled());
    EXPECT_FALSE(d.label(1021)->isEnabled());
    d.box(16)->setChecked(true);
    d.box(4)->setChecked(true);
    EXPECT_TRUE(d.box(35)->isEnabled());
    EXPECT_FALSE(d.box(56)->isEnabled());
    d.box(47)->setChecked(true);
    EXPECT_TRUE(d.box(56)->isEnabled());
}

TEST(SeqImageAnalyzeDialogWindow, particleSettingsFollowParticleSwitchAndChannels)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    const int tags[] = {26, 28, 29, 30, 31, 32, 33, 51, 54, 55};
    struct Case {
        bool f1, particles, enabled;
    };
    const Case cases[] = {{true, false, false}, {true, true, true}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        d.box(14)->setChecked(c.f1);
        d.box(4)->setChecked(c.particles);
        for (int tag : tags) {
            ASSERT_NE(d.particleControl(tag), nullptr) << tag;
            EXPECT_EQ(d.particleControl(tag)->isEnabled(), c.enabled) << "tag " << tag << " f1 " << c.f1;
        }
    }
    EXPECT_EQ(d.particleControl(27), nullptr);
    // Each switch box and particle control answers to its item number, as other dialogs' controls do.
    for (int tag : seqAnalyzeDialogSwitchTags())
        EXPECT_EQ(d.box(tag)->property("tag").toLongLong(), tag) << tag;
    for (int tag : tags)
        EXPECT_EQ(d.particleControl(tag)->property("tag").toLongLong(), tag) << tag;
}

TEST(SeqImageAnalyzeDialogWindow, particleSettingsShowAndEditTheirPreferences)
{
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(5);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(12.5f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_clusterDiff")).setValue(0.5f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_clusterAreaLimit")).setValue(40);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(3);
    Pref(QStringLiteral("SeqImageParticleAnalysis_particleNlimit")).setValue(700);
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    {
        SeqImageAnalyzeDialog d(&img, &record, nullptr);
        const SeqParticleSettingsFields& f = d.particleFields();
        EXPECT_EQ(f.method->currentData().toInt(), 5);
        EXPECT_EQ(f.method->currentText(), QStringLiteral("small cluster diff(0.500) pixNlimit(40)"));
        EXPECT_DOUBLE_EQ(f.thresFixval->value(), 12.5);
        EXPECT_DOUBLE_EQ(f.clusterDiff->value(), 0.5);
        EXPECT_EQ(f.clusterAreaLimit->value(), 40);
        EXPECT_EQ(f.minPix->value(), 3);
        EXPECT_EQ(f.nLimit->value(), 700);
        // Each edit reaches its preference at once, before OK, as the report reads them there.
        f.method->setCurrentIndex(1);
        f.thresFixval->setValue(33.5);
        f.clusterDiff->setValue(7);
        f.clusterAreaLimit->setValue(9);
        f.minPix->setValue(2);
        f.nLimit->setValue(11);
        EXPECT_EQ(particleMethodPref(), 1);
        EXPECT_DOUBLE_EQ(particleThresFixvalPref(), 33.5);
        EXPECT_DOUBLE_EQ(particleClusterDiffPref(), 7.0);
        EXPECT_EQ(particleClusterAreaLimitPref(), 9);
        EXPECT_EQ(particleMinPixPref(), 2);
        EXPECT_EQ(particleNlimitPref(), 11);
        d.reject();
    }
    // The report of the next run uses them.
    record.analyzeParticles = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, record, &res), 0);
    EXPECT_TRUE(res.text.contains(QStringLiteral("Minimum number of pixels=2; maximum particle number=11; Method of "
                                                 "thresholding = fixed val (33.5)")))
        << res.text.toStdString();
    for (const char* key : {"method", "thresFixval", "clusterDiff", "clusterAreaLimit", "minpix", "particleNlimit"})
        Pref(QStringLiteral("SeqImageParticleAnalysis_") + QLatin1String(key)).setValue(QVariant());
}

TEST(SeqImageAnalyzeDialogWindow, ovalRoisAndMultiChannelStack)
{
    SeqImageOffline img;
    makeDialogImage(img, 3, 2);
    img.ovalRois = true;
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    EXPECT_TRUE(d.box(15)->isEnabled());
    EXPECT_TRUE(d.box(58)->isEnabled());
    EXPECT_FALSE(d.box(59)->isEnabled());
    EXPECT_TRUE(d.box(60)->isEnabled());
    EXPECT_FALSE(d.box(24)->isEnabled());
}

TEST(SeqImageAnalyzeDialogWindow, backgroundButtonUpdatesIgnoreTexts)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, [&img] { img.ignoreMaskedPixels = true; });
    EXPECT_EQ(d.label(20)->text(), QStringLiteral("not ignoring masked pixels"));
    d.backgroundButton()->click();
    EXPECT_EQ(d.label(20)->text(), QStringLiteral("ignoring masked pixels"));
    EXPECT_EQ(d.label(19)->text(), QStringLiteral("not ignoring pixels under display range"));
}

// Each control answers to its item number, as the window layer reaches controls: the background
// button 2000, OK 1, Cancel 2, the texts 45, 19, 20 and the labels 1021 and 1056.
TEST(SeqImageAnalyzeDialogWindow, controlsCarryTheirItemNumbers)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    const auto itemOf = [&d](int tag) -> QWidget* {
        for (QWidget* w : d.findChildren<QWidget*>())
            if (const QVariant t = w->property("tag"); t.isValid() && t.toLongLong() == tag)
                return w;
        return nullptr;
    };
    EXPECT_EQ(itemOf(2000), d.backgroundButton());
    for (int tag : {45, 19, 20, 1021, 1056})
        EXPECT_EQ(itemOf(tag), d.label(tag)) << tag;
    auto* ok = qobject_cast<QPushButton*>(itemOf(1));
    auto* cancel = qobject_cast<QPushButton*>(itemOf(2));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text().remove(QLatin1Char('&')), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text().remove(QLatin1Char('&')), QStringLiteral("Cancel"));
}

TEST(SeqImageAnalyzeDialogWindow, okWritesBackCancelKeeps)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    for (const bool ok : {true, false}) {
        SeqImageAnalyzeParam record;
        SeqImageAnalyzeDialog d(&img, &record, nullptr);
        d.box(10)->setChecked(true);
        d.box(5)->setChecked(false);
        if (ok)
            d.accept();
        else
            d.reject();
        EXPECT_EQ(record.showStdev, ok);
        EXPECT_EQ(record.showRoiBounds, !ok);
    }
}

TEST(SeqImageAnalyzeDialogWindow, allOutputsOffTurnsTheLogOn)
{
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{false, false, false});
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    EXPECT_TRUE(d.outputBox(0)->isChecked());
    EXPECT_TRUE(seqAnalyzeOutputPrefs(false).log);
}

TEST(SeqImageAnalyzeDialogWindow, switchingTheLastOutputOffBringsTheLogBackAtOnce)
{
    // Each order in which a user can switch the outputs off ends with the Log on again, before
    // OK can be pressed.
    const std::vector<std::vector<int>> orders = {{0}, {1, 2, 0}, {0, 1, 2}};
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{true, order.size() > 1, order.size() > 1});
        SeqImageOffline img;
        makeDialogImage(img, 1, 1);
        SeqImageAnalyzeParam record;
        SeqImageAnalyzeDialog d(&img, &record, nullptr);
        for (int i : order)
            d.outputBox(i)->setChecked(false);
        EXPECT_TRUE(d.outputBox(0)->isChecked());
        EXPECT_FALSE(d.outputBox(1)->isChecked());
        EXPECT_FALSE(d.outputBox(2)->isChecked());
        const SeqAnalyzeOutputs o = seqAnalyzeOutputPrefs(false);
        EXPECT_TRUE(o.log);
        EXPECT_FALSE(o.excel || o.clipboard);
    }
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
}

TEST(SeqImageAnalyzeDialogWindow, noRoiRefusedWithoutDialog)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 1, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(runSeqImageAnalyzeDialog(&img, nullptr, nullptr), kErrMessage);
    EXPECT_EQ(currentErrorText(), QStringLiteral("No ROI is defined. Analyze function works with ROIs."));
}

TEST(SeqImageAnalyzeDialogWindow, reportGoesToTheChosenOutputs)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    struct Case {
        SeqAnalyzeOutputs outputs;
        bool toLog, toClipboard, toWorkbook;
    };
    const Case cases[] = {{{true, false, false}, true, false, false},
                          {{false, false, true}, false, true, false},
                          {{false, true, false}, false, false, true},
                          {{false, false, false}, false, false, false}};
    for (const Case& c : cases) {
        logged.clear();
        recorder.opened.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        setSeqAnalyzeOutputPrefs(c.outputs);
        SeqImageAnalyzeResult res;
        EXPECT_EQ(runSeqImageAnalyzeReport(&img, &res), 0);
        EXPECT_TRUE(res.text.contains(QStringLiteral("F1 mean:")));
        EXPECT_EQ(!logged.isEmpty(), c.toLog);
        EXPECT_EQ(QGuiApplication::clipboard()->text() == res.text, c.toClipboard);
        // The Excel output: the report as the sheet "Analyze" of a new workbook, opened.
        ASSERT_EQ(recorder.opened.size(), c.toWorkbook ? 1 : 0);
        if (c.toWorkbook) {
            const QString cell = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                            "ws = openpyxl.load_workbook(sys.argv[1])['Analyze']\n"
                                                            "print(any('F1 mean:' in str(c.value) for r in ws.iter_rows() for c in r))"),
                                             {recorder.opened[0]});
            EXPECT_EQ(cell.trimmed(), QStringLiteral("True")) << cell.toStdString();
        }
    }
    setLogAppender(nullptr);
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
}

// With the Log output on, the report is read where it is written: the Log comes to the front,
// shown when it was hidden, whichever window was in front before; without it the Log stays
// where it is.
TEST(SeqImageAnalyzeDialogWindow, reportBringsTheLogToTheFront)
{
    MyTextEditWindow log;
    ASSERT_EQ(log.openWindow(rectT<double>(40, 40, 300, 200), QStringLiteral("Log"), true), 0);
    MyTextEditWindow front;
    ASSERT_EQ(front.openWindow(rectT<double>(80, 80, 300, 200), QStringLiteral("front"), true), 0);
    setLogWindowSource([&log] { return &log; });
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    struct Case {
        const char* what;
        bool logHidden;
        SeqAnalyzeOutputs outputs;
        bool logInFront;
    };
    const Case cases[] = {{"the Log behind another window", false, {true, false, false}, true},
                          {"the Log hidden", true, {true, false, false}, true},
                          {"the Log output off", false, {false, false, true}, false}};
    for (const Case& c : cases) {
        log.window()->show();
        if (c.logHidden)
            log.window()->hide();
        front.window()->show();
        front.window()->makeKeyAndOrderFront();
        ASSERT_EQ(NSApp()->keyWindow(), front.window()) << c.what;
        logged.clear();
        setSeqAnalyzeOutputPrefs(c.outputs);
        SeqImageOffline img;
        makeDialogImage(img, 1, 1);
        SeqImageAnalyzeResult res;
        EXPECT_EQ(runSeqImageAnalyzeReport(&img, &res), 0) << c.what;
        EXPECT_EQ(!logged.isEmpty(), c.outputs.log) << c.what;
        EXPECT_EQ(NSApp()->keyWindow() == log.window(), c.logInFront) << c.what;
        EXPECT_EQ(NSApp()->windows().value(0) == log.window(), c.logInFront) << c.what;
        EXPECT_EQ(log.window()->isVisibleNS(), !c.logHidden || c.logInFront) << c.what;
    }
    setLogAppender(nullptr);
    setLogWindowSource(nullptr);
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
}

// The wait cursor (8000) shows while the report runs and goes to its outputs, and the cursor
// before it comes back after, also when the run fails.
TEST(SeqImageAnalyzeDialogWindow, reportRunsUnderTheWaitCursor)
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    const CursorInfoNS* info = cursorInfoForID(8000);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->name, nullptr);
    const QImage waitPicture = cursorForID(8000)->pixmap().toImage();
    ASSERT_FALSE(waitPicture.isNull());
    struct Seen {
        bool any = false;
        QPoint hot;
        QImage picture;
    };
    Seen seen;
    setLogAppender([&](const QString&) {
        const QCursor* c = QGuiApplication::overrideCursor();
        seen.any = c != nullptr;
        if (c) {
            seen.hot = c->hotSpot();
            seen.picture = c->pixmap().toImage();
        }
    });
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{true, false, false});
    struct Case {
        const char* what;
        bool cancelled;
    };
    for (const Case c : {Case{"a complete run", false}, Case{"a run stopped by Command-period", true}}) {
        SeqImageOffline img;
        makeDialogImage(img, 1, 1);
        seen = Seen();
        setCommandPeriodDown(c.cancelled);
        SeqImageAnalyzeResult res;
        EXPECT_EQ(runSeqImageAnalyzeReport(&img, &res), c.cancelled ? kErrCancel : 0) << c.what;
        setCommandPeriodDown(false);
        ASSERT_TRUE(seen.any) << c.what;
        EXPECT_EQ(seen.hot, QPoint(info->hotX, info->hotY)) << c.what;
        EXPECT_EQ(seen.picture, waitPicture) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.what;
    }
    setLogAppender(nullptr);
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
}

} // namespace

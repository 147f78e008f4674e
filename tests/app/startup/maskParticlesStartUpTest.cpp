// The mask editor's particle buttons as a user meets them from the program's start-up: an image
// opened from a file, a ROI on it, the mask editor from the image option menu ("Mask..."), then
// "Analyze..." with particle analysis, then the mask editor again. Before the analysis the
// particle buttons are off and do nothing; after it "outside particles" masks every pixel but
// the particles the analysis counted in the ROI.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "image/formats/NativeImageFile.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/measure/view/SeqImageAnalyzeDialog.h"
#include "ui/dialogT.h"
#include "ui/wincNS.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

namespace {

constexpr int kW = 16, kH = 12;

// Bright pixels (300 on 10): a 2 x 2 square and a 1 x 3 bar inside the ROI, a 2 x 1 pair outside.
bool brightPixel(int x, int y)
{
    return (x >= 3 && x <= 4 && y >= 3 && y <= 4) || (x == 8 && y >= 2 && y <= 4) || (y == 9 && x >= 12 && x <= 13);
}
// The ROI the analysis runs in: x 2 .. 9, y 2 .. 6.
const rectT<double> kRoi(2, 2, 8, 5);
bool inRoi(int x, int y) { return x >= 2 && x <= 9 && y >= 2 && y <= 6; }

void writeParticleImage(const QString& path)
{
    SeqImageOffline im(1);
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, kW, kH, 1, 1, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(im.clearData(), 0);
    auto* p = static_cast<uint16_t*>(im.rawDataPtr(0, 0, 0));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p[y * kW + x] = brightPixel(x, y) ? 300 : 10;
    im.setDataLoaded(true);
    im.timeStamps.assign(1, 0);
    im.setDataID("particles", false);
    ASSERT_EQ(appendNativeImagePacket(&im, fileT(QUrl::fromLocalFile(path))), 0);
}

void settleMask()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

// The visible dialog of this window title, or null.
dialogT* shownDialogTitled(const QString& title)
{
    for (WindowNS* win : NSApp()->windows()) {
        auto* c = qobject_cast<wincNS*>(win->windowController());
        auto* d = c ? dynamic_cast<dialogT*>(c->windowt()) : nullptr;
        if (d && win->isVisible() && win->windowTitle() == title)
            return d;
    }
    return nullptr;
}

// Calls `answer` once with the modal window `find` finds, polling while the item's modal run
// starts; true when it was found.
template <typename Find>
bool answerWhenShown(QAction* item, Find find, const std::function<void(decltype(find()))>& answer)
{
    bool found = false;
    int polls = 0;
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* w = find();
        if (!w && ++polls < 500)
            return;
        poll->stop();
        poll->deleteLater();
        if (w) {
            found = true;
            answer(w);
        }
    });
    poll->start(10);
    item->trigger();
    settleMask();
    return found;
}

std::set<std::pair<int, int>> maskedPixels(const BioImageMask& m)
{
    std::set<std::pair<int, int>> out;
    if (m.planeCount() < 1)
        return out;
    for (int64_t i = 0; i < m.pixelCount(0); ++i)
        if (m.bit(0, i))
            out.insert({int(i % kW), int(i / kW)});
    return out;
}

void clickMaskButton(dialogT* d, int64_t tag)
{
    if (auto* b = qobject_cast<QAbstractButton*>(d->viewWithTag(tag)))
        b->click();
}

const char* const kParticlePrefs[] = {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                                      "SeqImageParticleAnalysis_minpix"};

} // namespace

TEST(MaskParticlesStartUp, outsideParticlesMasksAllButTheParticlesOfTheLastAnalysis)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("particles.dts"));
    ASSERT_NO_FATAL_FAILURE(writeParticleImage(path));
    startedProgram::delegate().applicationOpenFile(path);
    settleMask();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr) << startedProgram::takeAlerts().join('\n').toStdString();
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    image->roiList.add(Roi(kRoi));
    image->roisChanged();
    w->window()->makeKeyAndOrderFront();
    settleMask();

    // Before any particle analysis: both particle buttons off, and a click does nothing.
    struct Seen {
        bool outsideEnabled = true, backgroundEnabled = true;
        std::set<std::pair<int, int>> masked;
    } before, after;
    const auto findMask = [] { return shownDialogTitled(QStringLiteral("Mask")); };
    QAction* maskItem = startedProgram::validatedMenuItem(QStringLiteral("Mask..."));
    ASSERT_NE(maskItem, nullptr);
    ASSERT_TRUE(maskItem->isEnabled());
    ASSERT_TRUE(answerWhenShown(maskItem, findMask, [&](dialogT* d) {
        before.outsideEnabled = d->isControlEnabled(33);
        before.backgroundEnabled = d->isControlEnabled(34);
        clickMaskButton(d, 33);
        before.masked = maskedPixels(image->mask);
        clickMaskButton(d, 1);
    })) << "no mask editor was shown";
    EXPECT_FALSE(before.outsideEnabled);
    EXPECT_FALSE(before.backgroundEnabled);
    EXPECT_TRUE(before.masked.empty());
    EXPECT_EQ(image->mask.planeCount(), 0) << "OK on an untouched mask leaves no mask";

    // "Analyze..." with particle analysis of F1 at a fixed threshold of 100, particles of at
    // least 2 pixels.
    const SeqImageAnalyzeParam keptRecord = seqImageAnalyzeParam();
    const SeqAnalyzeOutputs keptOutputs = seqAnalyzeOutputPrefs(false);
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{true, false, false});
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(2);
    w->window()->makeKeyAndOrderFront();
    settleMask();
    QAction* analyzeItem = startedProgram::validatedMenuItem(QStringLiteral("Analyze..."));
    ASSERT_NE(analyzeItem, nullptr);
    ASSERT_TRUE(analyzeItem->isEnabled());
    const auto findAnalyze = [] { return dynamic_cast<SeqImageAnalyzeDialog*>(QApplication::activeModalWidget()); };
    EXPECT_TRUE(answerWhenShown(analyzeItem, findAnalyze, [](SeqImageAnalyzeDialog* d) {
        d->box(14)->setChecked(true);   // F1
        d->box(4)->setChecked(true);    // particle analysis
        d->accept();
    })) << "no Analyze dialog was shown";
    ASSERT_FALSE(image->analysisResults.particleMaps[0].empty()) << "the analysis ran with particles";

    // The mask editor now offers the particles of the analysed channel.
    w->window()->makeKeyAndOrderFront();
    settleMask();
    maskItem = startedProgram::validatedMenuItem(QStringLiteral("Mask..."));
    ASSERT_NE(maskItem, nullptr);
    ASSERT_TRUE(answerWhenShown(maskItem, findMask, [&](dialogT* d) {
        after.outsideEnabled = d->isControlEnabled(33);
        after.backgroundEnabled = d->isControlEnabled(34);
        clickMaskButton(d, 33);
        after.masked = maskedPixels(image->mask);
        clickMaskButton(d, 1);
    })) << "no mask editor was shown";
    EXPECT_TRUE(after.outsideEnabled);
    EXPECT_TRUE(after.backgroundEnabled);
    // Every pixel but the counted particles: the bright pair outside the ROI was not analysed
    // and is masked with the background.
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (!(brightPixel(x, y) && inRoi(x, y)))
                expected.insert({x, y});
    EXPECT_EQ(after.masked.size(), size_t(kW * kH - 7));
    EXPECT_EQ(after.masked, expected);
    EXPECT_EQ(maskedPixels(image->mask), expected) << "OK keeps the mask";

    seqImageAnalyzeParam() = keptRecord;
    setSeqAnalyzeOutputPrefs(keptOutputs);
    for (const char* k : kParticlePrefs)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
    w->requestClose();
    settleMask();
    startedProgram::takeAlerts();
}

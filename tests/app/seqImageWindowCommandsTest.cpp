// The sequence window's menu commands in the running window: the records reach the sequence
// document through the image window, and each window-side step (Copy Special, the picture
// options, the Igor and spreadsheet exports, the copy to layout) does its work.
#include <QApplication>
#include <QProgressDialog>
#include "scripting/spreadsheet.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"
#include "ephys/windows/view/AdDialog.h"
#include "app/imageGlue.h"
#include "app/model/segmentList.h"
#include "image/core/memoOut.h"
#include "ephys/windows/view/AdMeta.h"
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "sequence/measure/CalcMeanRec.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElement.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutWindowController.h"
#include "image/formats/NativeImageFile.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/view/PictureOptionsDialog.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/FramesToLayout.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/core/BioImageParam.h"
#include "ephys/data/ExternalPrefFile.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "sequence/plots/view/SeqFilePlotWindow.h"
#include "sequence/plots/SeqFilePlot.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/GeometryNS.h"
#include "sequence/plots/view/SeqPlotToIgorDialog.h"
#include "platform/gui/WindowNS.h"
#include "core/appleScript.h"
#include "app/model/imageDocuments.h"
#include "tests/app/nativeImageWindow.h"
#include "app/layoutGlue.h"
#include "app/appMenus.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvDispatch.h"
#include "app/seqImageWindowHooks.h"
#include "ui/CursorNS.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

#include "tests/ephys/formats/fakeIgor.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "app/adWindowsGlue.h"
#include "app/model/openerHooks.h"
#include "ui/windowList.h"
#include "tests/app/openWindows.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/data/EventMarkOps.h"
#include "app/seqPlotGlue.h"
#include "ui/QVControl.h"

#include <QAbstractButton>
#include <QAction>
#include <QPainter>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <QImage>
#include <QProgressDialog>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

void seqCmdFlushEvents() { flushImageWindowEvents(); }

// The general layout window's controller and its layout, with the layout glue installed first;
// the test fails without either.
void openGeneralLayout(LayoutWindowController*& c, LayoutController*& layout)
{
    installLayoutGlue();
    c = LayoutWindowController::generalOne();
    ASSERT_NE(c, nullptr);
    layout = c->layout();
    ASSERT_NE(layout, nullptr);
}

// The general layout window closed with its layout taken as unchanged (no question to save it).
void closeGeneralLayout(LayoutWindowController* c)
{
    c->layout()->setIsDirty(false);
    if (windowT* t = c->windowt()) {
        t->close();
        delete t;
    }
    seqCmdFlushEvents();
}

// The open dialog window of a kind, found among the application's windows.
EventNS seqCmdKey(uint64_t modifiers, char16_t key)
{
    EventNS e;
    e.type = EventTypeNS::KeyDown;
    e.modifierFlags = modifiers;
    e.characters = e.charactersIgnoringModifiers = QString(QChar(key));
    return e;
}

// A time-course plot of the image (series, kind 1001 raw1, 1002 raw2, ...) with its window; the
// window goes first when the pair goes.
struct SeqCmdPlot {
    std::unique_ptr<SeqPlot> plot;
    std::unique_ptr<SeqPlotWindowT> window;
};
SeqCmdPlot seqCmdPlot(SeqImageOnDisk* image, int series, int32_t kind)
{
    SeqCmdPlot p;
    p.plot = std::make_unique<SeqPlot>(image, series);
    p.plot->kind = kind;
    p.window = std::make_unique<SeqPlotWindowT>(p.plot.get(), image);
    return p;
}

template <class D>
D* seqCmdOpenDialog()
{
    for (WindowNS* w : NSApp()->windows()) {
        auto* c = qobject_cast<wincNS*>(w->windowController());
        if (auto* d = c ? dynamic_cast<D*>(c->windowt()) : nullptr)
            return d;
    }
    return nullptr;
}

// Export › to Igor of the window, its dialog answered with OK; the export's status.
statusT seqCmdExportToIgorWithOk(windowT* w)
{
    QTimer::singleShot(0, [] {
        if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
            d->action(1);
    });
    return statusT(sendCommand(w, 30020));
}

// The export's choices: the image (as the window's picture or as its graph) or none, in a layout
// named by the data, without the note.
void seqCmdLayoutNamedByData(bool withImage, bool asPicture)
{
    IgorExportSettings& s = igorExportSettings();
    s.withImage = withImage;
    s.imageAsPicture = asPicture;
    s.makeLayout = true;
    s.layoutNamedByData = true;
    s.withNote = false;
}

// The commands of the one Igor Text file an export wrote into the folders, which are then
// emptied for the next export; empty when there is not exactly one.
std::vector<std::string> seqCmdTakeIgorText(const HandOverFolders& folders)
{
    const QStringList files = folders.itxFiles();
    ItxFile f;
    if (files.size() == 1)
        f = readItxFile(files[0]);
    EXPECT_EQ(files.size(), 1);
    EXPECT_TRUE(f.valid) << f.error;
    for (const QString& file : files)
        QFile::remove(file);
    return f.commands;
}

struct SeqImageWindowCommandsTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        installTimeCourseComputation();
        BioImageWindow::install();
        igorExportSettings() = IgorExportSettings();
    }
    void TearDown() override
    {
        setIgorHost(nullptr);
        registerAppleScriptHandler(QStringLiteral("Microsoft Excel"), {});
        closeAllTestWindows();
        seqCmdFlushEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
        igorExportSettings() = IgorExportSettings();
    }
    QTemporaryDir dir;

    // A native image of 8 x 6 unsigned 8-bit pixels, three frames of values 10, 20 and 30 at
    // 0, 0.5 and 1 s, data ID "TC01", opened in its window.
    BioImageWindow* openImage()
    {
        const QString p = dir.filePath("cells.dts");
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        return openNativeImageInWindow(seq, p);
    }

    // The image's raw1 plot of one ROI over its frames, its window open (none on failure).
    SeqCmdPlot measuredRaw1Plot(SeqImageOnDisk* img)
    {
        img->roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
        img->timeCoursesStale = true;
        SeqCmdPlot raw1;
        if (img->calcRoiTimeCourses() != 0)
            return raw1;
        raw1 = seqCmdPlot(img, 0, 1001);
        if (raw1.window->openWindow(true) != 0)
            raw1.window.reset();
        return raw1;
    }

    // The A/D window of packet "s1c0002", the second of a two-packet file; null on failure.
    AdDialog* openSecondPacketAdWindow()
    {
        adfix::useUtc();
        installAdWindowsGlue();
        const QString path = dir.filePath("slice.dta");
        const adfix::Packet p0 = adfix::rampPacket("s1c0001", 0, 1700000000);
        const adfix::Packet p1 = adfix::rampPacket("s1c0002", 50, 1700000005);
        adfix::writeFile(path, {p0, p1});
        PacketLocation loc(QUrl::fromLocalFile(path), int64_t(adfix::packetSize(p0)));
        if (openerHooks().openAdData(&loc, false) != 0)
            return nullptr;
        AdDialog* ad = nullptr;
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* browser = dynamic_cast<AdMeta*>(*all.elementAt(i))) {
                browser->waitForScan();   // the record's data ID is known once the file is scanned
                ad = browser;
            }
        return ad;
    }
};

} // namespace

TEST_F(SeqImageWindowCommandsTest, ValidationsOfTheExportsAndThePictureFormatAnswerEnabled)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    for (int64_t code : {30019, 30024, 30057})
        EXPECT_EQ(sendCommand(w, code), 0) << code;
}

TEST_F(SeqImageWindowCommandsTest, CopySpecialIsOneSubmenuOfThreeItemsBuiltOnce)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    int64_t first = 0, second = 0;
    ASSERT_EQ(sendCommand(w, 30034, 0, 0, &first), 0);
    ASSERT_EQ(sendCommand(w, 30034, 0, 0, &second), 0);
    auto* menu = reinterpret_cast<menuT*>(intptr_t(first));
    ASSERT_NE(menu, nullptr) << "the window layer hands out no Copy Special submenu";
    EXPECT_EQ(first, second);
    ASSERT_NE(menu->nsMenu, nullptr);
    const QList<QAction*> items = menu->nsMenu->actions();
    ASSERT_EQ(items.size(), 3) << "a second validation must not add the items again";
    const struct {
        int64_t tag;
        const char* title;
    } expected[] = {{4012, "with format options..."},
                    {4013, "ROI positions (center x, y) as TEXT"},
                    {4014, "LUT (color Look Up Table)"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menuItemTag(items[i]), expected[i].tag);
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(expected[i].title));
    }
}

TEST_F(SeqImageWindowCommandsTest, RoiPositionsItemCopiesTheCentresAsText)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(2, 2, 4, 2)));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    messageT run{31030, 4013, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_NE(text, QStringLiteral("before"));
    EXPECT_TRUE(text.contains(QLatin1Char('4')) && text.contains(QLatin1Char('3'))) << text.toStdString();
}

TEST_F(SeqImageWindowCommandsTest, PictureFormatRunsTheOptionsDialogAndAnswersItsStatus)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    for (bool accept : {false, true}) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<PictureOptionsDialog*>(top); d && d->isVisible()) {
                    seen = true;
                    accept ? d->accept() : d->reject();
                }
        });
        EXPECT_EQ(sendCommand(w, 30058), accept ? 0 : 257);
        EXPECT_TRUE(seen) << "no picture options dialog was shown";
    }
}

// "with format options..." is Copy after the options: the image's ROIs, its active ROI and its
// parameter record are copied with the picture, as Edit › Copy copies them; Cancel copies nothing.
TEST_F(SeqImageWindowCommandsTest, CopyWithFormatOptionsCopiesRoisAndParametersWithThePicture)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->image->roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
    w->image->roiList.add(Roi(rectT<double>(4, 2, 2, 5)));
    w->image->activeRoi = 1;
    const struct {
        bool accept;
        int64_t rois;
        int32_t active;
        bool param;
    } cases[] = {{false, 0, -1, false}, {true, 2, 1, true}};
    for (const auto& c : cases) {
        CopiedImageSettings& kept = copiedImageSettings();
        kept.rois.setCount(0);
        kept.activeRoi = -1;
        kept.hasParam = false;
        QGuiApplication::clipboard()->clear();
        bool seen = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<PictureOptionsDialog*>(top); d && d->isVisible()) {
                    seen = true;
                    c.accept ? d->accept() : d->reject();
                }
        });
        messageT run{31030, 4012, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), 0) << c.accept;
        EXPECT_TRUE(seen) << "no picture options dialog was shown";
        EXPECT_EQ(kept.rois.count(), c.rois) << c.accept;
        EXPECT_EQ(kept.activeRoi, c.active) << c.accept;
        EXPECT_EQ(kept.hasParam, c.param) << c.accept;
        if (c.rois == 2 && kept.rois.count() == 2) {
            const rectT<double> r = kept.rois.elementAt(1)->elements.elementAt(0)->rect;
            EXPECT_EQ(std::vector<double>({r.o.x, r.o.y, r.s.x, r.s.y}), std::vector<double>({4, 2, 2, 5}));
        }
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        const QImage copied = mime && mime->hasFormat(QStringLiteral("image/png"))
                                  ? QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG")
                                  : QImage();
        EXPECT_EQ(!copied.isNull(), c.accept) << "the picture goes with the copy";
    }
    copiedImageSettings().rois.setCount(0);
    copiedImageSettings().hasParam = false;
}

TEST_F(SeqImageWindowCommandsTest, ExportToIgorSendsTheImageTitleNoteAndPlotsIntoOneLayout)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->setComment("cell 3, bath");
    SeqCmdPlot raw1 = measuredRaw1Plot(img);
    ASSERT_TRUE(raw1.window && raw1.window->isOpen());
    FakeIgor igor;
    setIgorHost(&igor);
    IgorExportSettings& s = igorExportSettings();
    s.withImage = true;
    s.imageAsPicture = false;
    s.makeLayout = true;
    s.layoutNamedByData = true;
    s.withNote = true;
    QTimer::singleShot(0, [] {
        if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
            d->action(1);
    });
    ASSERT_EQ(sendCommand(w, 30020), 0) << currentErrorText().toStdString();
    ASSERT_GE(igor.commands.size(), 4);
    const qsizetype silent = igor.commands.indexOf("Silent 2");
    ASSERT_GE(silent, 0);
    EXPECT_EQ(igor.commands.last(), "Silent 3");
    const QString all = igor.commands.mid(silent).join('\n');
    EXPECT_TRUE(all.contains("TC01_")) << "the image wave is named after the data ID";
    EXPECT_TRUE(all.contains("Layout")) << "the image is placed in a layout";
    EXPECT_TRUE(all.contains("cells / TC01")) << "the title text box: file name / data ID";
    EXPECT_TRUE(all.contains("cell 3")) << "the note text box carries the comment";
    EXPECT_TRUE(all.contains("Textbox /F=0/A=MT/E \"raw F1\";Label left \"F\"")) << "the raw1 graph's text box";
    EXPECT_TRUE(all.contains("AppendToLayout/R TC01_raw1")) << "the raw1 graph goes on the layout";
    EXPECT_FALSE(all.contains("raw F2")) << "no raw2 plot window: nothing sent for it";
}

// A one-channel image measures raw1 (and its ratio) only: its raw2, raw3 and ratioF2 plots hold no
// values. The dialog greys or hides their switches, and the export sends no graph of them (they
// went out as flat graphs at 0, one per ROI, each with its own place on the layout).
TEST_F(SeqImageWindowCommandsTest, ExportToIgorLeavesOutThePlotsThatHoldNoValues)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    SeqCmdPlot raw1 = measuredRaw1Plot(img);
    ASSERT_TRUE(raw1.window && raw1.window->isOpen());
    struct Empty {
        int series;
        int32_t kind;
        int tag;           // the dialog's switch
        bool hiddenWhenOff; // hidden rather than greyed when it cannot be exported
        const char* name;
    };
    const Empty empty[] = {{1, 1002, 6, false, "raw2"}, {2, 1003, 40, true, "raw3"}, {5, 1006, 36, true, "ratioF2"}};
    std::vector<SeqCmdPlot> plots;
    for (const Empty& e : empty) {
        ASSERT_FALSE(img->series[e.series].arrays[0].present()) << e.name;
        plots.push_back(seqCmdPlot(img, e.series, e.kind));
    }
    FakeIgor igor;
    setIgorHost(&igor);
    IgorExportSettings& s = igorExportSettings();
    s.withImage = false;
    s.makeLayout = true;
    s.layoutNamedByData = true;
    s.withNote = false;
    s.withAdChannels = false;
    struct Shown {
        bool seen = false, enabled = true, hidden = false;
    };
    Shown raw1Switch;
    std::vector<Shown> shown(std::size(empty));
    QTimer::singleShot(0, [&] {
        auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>();
        if (!d)
            return;
        raw1Switch = {true, d->viewWithTag(5)->isEnabled(), d->isControlHidden(5)};
        for (size_t i = 0; i < std::size(empty); ++i)
            shown[i] = {true, d->viewWithTag(empty[i].tag)->isEnabled(), d->isControlHidden(empty[i].tag)};
        d->action(1);
    });
    ASSERT_EQ(sendCommand(w, 30020), 0) << currentErrorText().toStdString();
    ASSERT_TRUE(raw1Switch.seen) << "no export dialog was shown";
    EXPECT_TRUE(raw1Switch.enabled && !raw1Switch.hidden) << "raw1 holds values: offered";
    const QString all = igor.commands.join('\n');
    for (size_t i = 0; i < std::size(empty); ++i) {
        SCOPED_TRACE(empty[i].name);
        ASSERT_TRUE(shown[i].seen);
        if (empty[i].hiddenWhenOff)
            EXPECT_TRUE(shown[i].hidden);
        else
            EXPECT_FALSE(shown[i].enabled);
        EXPECT_FALSE(all.contains(QStringLiteral("TC01_%1").arg(QString::fromLatin1(empty[i].name))))
            << all.toStdString();
    }
    EXPECT_FALSE(all.contains("raw F2"));
    EXPECT_TRUE(all.contains("AppendToLayout/R TC01_raw1")) << "raw1 still goes on the layout";
}

// Once everything went out, Igor Pro comes to the front (before the history is quiet again); an
// export that failed leaves it where it was.
TEST_F(SeqImageWindowCommandsTest, ExportToIgorBringsIgorToTheFrontOnlyWhenAllWentWell)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    SeqCmdPlot raw1 = measuredRaw1Plot(img);
    ASSERT_TRUE(raw1.window && raw1.window->isOpen());
    IgorExportSettings& s = igorExportSettings();
    s.withImage = false;
    s.makeLayout = false;
    s.withAdChannels = false;
    for (const bool refuseGraph : {false, true}) {
        FakeIgor igor;
        setIgorHost(&igor);
        if (refuseGraph)
            igor.reply = [](const QString& c) -> statusT { return c.startsWith("Display") ? 302 : -1; };
        QTimer::singleShot(0, [] {
            if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
                d->action(1);
        });
        const statusT st = statusT(sendCommand(w, 30020));
        EXPECT_EQ(st, refuseGraph ? 302 : 0) << currentErrorText().toStdString();
        EXPECT_EQ(igor.activations, refuseGraph ? 0 : 1);
        ASSERT_FALSE(igor.commands.isEmpty());
        EXPECT_EQ(igor.commands.last(), "Silent 3");
        setIgorHost(nullptr);
    }
}

TEST_F(SeqImageWindowCommandsTest, ExportToIgorHoldingTheFunctionKeyKeepsIgorsHistoryEchoed)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    struct Case {
        uint64_t modifiers;
        bool silent2;
    };
    const Case cases[] = {{0, true}, {modNS::Shift, true}, {modNS::Function, false}};
    igorExportSettings().withImage = false;   // the time courses alone: no image placement
    for (const Case& c : cases) {
        FakeIgor igor;
        setIgorHost(&igor);
        NSApp()->overrideModifierFlags(int64_t(c.modifiers));
        QTimer::singleShot(0, [] {
            if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
                d->action(1);
        });
        const statusT st = statusT(sendCommand(w, 30020));
        NSApp()->overrideModifierFlags(-1);
        EXPECT_EQ(st, 0) << c.modifiers;
        EXPECT_EQ(igor.commands.contains("Silent 2"), c.silent2) << c.modifiers;
        ASSERT_FALSE(igor.commands.isEmpty());
        EXPECT_EQ(igor.commands.last(), "Silent 3") << "the history is quiet again in every case";
        setIgorHost(nullptr);
    }
}

// The linked record is shown in a record browser, an overlay window that holds no samples of its
// own: its channels were copied empty, and no channel reached Igor.
TEST_F(SeqImageWindowCommandsTest, ExportToIgorSentNoChannelsOfTheLinkedAdRecord)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    std::strncpy(w->image->stored.linkedAdDataId, "S1C0002", 10);
    AdDialog* ad = openSecondPacketAdWindow();
    ASSERT_NE(ad, nullptr);
    ASSERT_EQ(ad->dataIDString(), "s1c0002");
    FakeIgor igor;
    setIgorHost(&igor);
    IgorExportSettings& s = igorExportSettings();
    s.withImage = false;
    s.makeLayout = false;
    s.withAdChannels = true;
    s.adGraphCount = 1;
    s.adLineSize = 0.5f;
    QTimer::singleShot(0, [] {
        if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
            d->action(1);
    });
    ASSERT_EQ(sendCommand(w, 30020), 0) << currentErrorText().toStdString();
    const QString all2 = igor.commands.join('\n');
    EXPECT_TRUE(all2.contains("Display s1c0002_ad0 as \"plots1c0002_ad0_0\";DoWindow/C plots1c0002_ad0_0;"))
        << all2.toStdString();
    EXPECT_TRUE(all2.contains("lsize=0.5;SetAxis left ")) << "the channel's line width and display range";
    // Switched off, no channel goes.
    igor.commands.clear();
    s.withAdChannels = false;
    QTimer::singleShot(0, [] {
        if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
            d->action(1);
    });
    ASSERT_EQ(sendCommand(w, 30020), 0);
    EXPECT_FALSE(igor.commands.join('\n').contains("_ad0"));
    setIgorHost(nullptr);
    delete ad;
    qvDrainMainQueue();
}

// The linked record's channels go to Igor Pro with their times in the unit the image's plots
// show times in, also when no plot window of the image is open (read back from the wave files
// by Python's igor module).
TEST_F(SeqImageWindowCommandsTest, ExportToIgorSendsTheLinkedAdChannelsInTheImagesTimeUnit)
{
    if (!pypeer::hasModules(QStringLiteral("igor")))
        GTEST_SKIP() << "Python's igor module is not installed";
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    std::strncpy(w->image->stored.linkedAdDataId, "S1C0002", 10);
    AdDialog* ad = openSecondPacketAdWindow();
    ASSERT_NE(ad, nullptr);
    ASSERT_EQ(ad->dataIDString(), "s1c0002");
    const double interval = ad->intervalSec();
    ASSERT_GT(interval, 0);
    FakeIgor igor;
    setIgorHost(&igor);
    QStringList loaded;
    igor.onLoad = [&loaded](const QString& path) {
        loaded << pypeer::run(QStringLiteral("import sys\nfrom igor import binarywave\n"
                                             "w = binarywave.load(sys.argv[1])\n"
                                             "h = w['wave']['wave_header']\n"
                                             "if w['version'] == 5:\n"
                                             "    unit, step = bytes(h['dimUnits'][0]), h['sfA'][0]\n"
                                             "else:\n"
                                             "    unit, step = bytes(h['xUnits']), h['hsA']\n"
                                             "print(unit.rstrip(b'\\0').decode(), repr(float(step)))\n"),
                              {path})
                      .trimmed();
    };
    IgorExportSettings& s = igorExportSettings();
    s.withImage = false;
    s.makeLayout = false;
    s.withAdChannels = true;
    s.adGraphCount = 0;
    const struct {
        int32_t unit;
        const char* name;
        double perSecond;
    } cases[] = {{-1, "ms", 1000.0}, {0, "s", 1.0}, {1, "min", 1.0 / 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SeqPlotWindowT::windowsOf(w->image).empty());
        w->image->plotTimeUnit = c.unit;
        loaded.clear();
        QTimer::singleShot(0, [] {
            if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
                d->action(1);
        });
        ASSERT_EQ(sendCommand(w, 30020), 0) << currentErrorText().toStdString();
        ASSERT_EQ(loaded.size(), 2) << "both channels of the record";
        for (const QString& wave : loaded) {
            const QStringList f = wave.split(QLatin1Char(' '));
            ASSERT_EQ(f.size(), 2) << wave.toStdString();
            EXPECT_EQ(f[0].toStdString(), c.name);
            EXPECT_NEAR(f[1].toDouble(), interval * c.perSecond, 1e-9 * interval * c.perSecond);
        }
    }
    setIgorHost(nullptr);
    delete ad;
    qvDrainMainQueue();
}

TEST_F(SeqImageWindowCommandsTest, ExportToIgorCancelledOrWithoutIgorSendsNothing)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    FakeIgor igor;
    setIgorHost(&igor);
    QTimer::singleShot(0, [] {
        if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
            d->action(2);
    });
    EXPECT_EQ(sendCommand(w, 30020), 257);
    EXPECT_TRUE(igor.commands.isEmpty());
    igor.installed = false;
    QTimer::singleShot(0, [] {
        if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
            d->action(1);
    });
    EXPECT_EQ(sendCommand(w, 30020), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Igor Pro is not found in this computer."));
    EXPECT_TRUE(igor.commands.isEmpty());
}

// The image's graph frame in the layout is a quarter of the window's picture, which shows the
// image at the window's zoom (at least 200 points a side).
TEST_F(SeqImageWindowCommandsTest, IgorLayoutFrameOfTheImageIsAQuarterOfTheZoomedPicture)
{
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 300, 250, 1, 1, 1, nullptr, nullptr, 0), 0);
    seq.setDataID("ZM01", false);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("zoom.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->setMagnification(400, true);
    seqCmdFlushEvents();
    ASSERT_EQ(img->magnification, 400);
    const double vertical = img->stored.yRatio > 0 ? img->stored.yRatio : 100;
    // The picture: 300 x 250 pixels at 400 %.
    const double boundsW = std::trunc(300 * 4.0), boundsH = std::trunc(250 * 4.0 * vertical / 100);
    HandOverFolders folders;
    // The image as its graph and as the window's picture: both take the frame.
    for (const bool asPicture : {false, true}) {
        seqCmdLayoutNamedByData(true, asPicture);
        ASSERT_EQ(seqCmdExportToIgorWithOk(w), 0) << currentErrorText().toStdString();
        const std::vector<std::string> commands = seqCmdTakeIgorText(folders);
        const QRegularExpression frame(QStringLiteral(R"re(^Layout /C=1 \S+?\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\)\S* as )re"));
        QRegularExpressionMatch m;
        for (const std::string& c : commands)
            if ((m = frame.match(QString::fromStdString(c))).hasMatch())
                break;
        ASSERT_TRUE(m.hasMatch()) << "as picture " << asPicture;
        // Left and right are each cut to whole points: the width may lose one.
        EXPECT_NEAR(m.captured(3).toDouble() - m.captured(1).toDouble(), std::max(200.0, boundsW / 4), 1.0)
            << "as picture " << asPicture;
        EXPECT_NEAR(m.captured(4).toDouble() - m.captured(2).toDouble(), std::max(200.0, boundsH / 4), 1.0)
            << "as picture " << asPicture;
    }
}

// The layout export ran under whatever cursor the window showed: no wait cursor while it sent,
// and a tool's cursor stayed. The dialog comes up under the arrow, the wait cursor shows while
// the export runs, and the arrow comes back however the export ends.
TEST_F(SeqImageWindowCommandsTest, RegressionIgorLayoutExportRanUnderTheNormalCursor)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    struct ArrowAtEnd {
        ~ArrowAtEnd() { cursorSet(arrowCursor()); }
    } arrowAtEnd;
    const QImage wait = cursorForID(8000)->pixmap().toImage();
    ASSERT_FALSE(wait.isNull());
    const auto showsWait = [&wait] {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::BitmapCursor && c->pixmap().toImage() == wait;
    };
    igorExportSettings().withImage = false;   // the layout alone: no picture to make
    struct Case {
        const char* what;
        bool installed;
        bool refuseLayout;
        int dialogItem;   // 1 OK, 2 Cancel
        statusT status;
    };
    const Case cases[] = {
        {"all went well", true, false, 1, 0},
        {"Igor refused the layout", true, true, 1, 302},
        {"no Igor Pro", false, false, 1, 266},
        {"cancelled", true, false, 2, 257},
    };
    for (const Case& c : cases) {
        FakeIgor igor;
        igor.installed = c.installed;
        int sentUnderWait = 0, sentOtherwise = 0;
        igor.reply = [&](const QString& command) -> statusT {
            ++(showsWait() ? sentUnderWait : sentOtherwise);
            return c.refuseLayout && command.startsWith("Layout") ? 302 : -1;
        };
        setIgorHost(&igor);
        // A tool's cursor shows when the command comes.
        cursorSet(CursorPencil());
        bool dialogUnderArrow = false;
        QTimer::singleShot(0, [&] {
            dialogUnderArrow = QGuiApplication::overrideCursor() == nullptr;
            if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>())
                d->action(c.dialogItem);
        });
        EXPECT_EQ(statusT(sendCommand(w, 30020)), c.status) << c.what;
        EXPECT_TRUE(dialogUnderArrow) << c.what;
        if (c.installed && c.dialogItem == 1) {
            EXPECT_GT(sentUnderWait, 0) << c.what;
        }
        EXPECT_EQ(sentOtherwise, 0) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.what << ": the arrow is back";
        setIgorHost(nullptr);
    }
}

// With the layout named by data but no data ID and no data folder, the made name is empty: the
// image went into whatever layout Igor had (a new unnamed one only when Igor said it had none,
// which an Igor Text file cannot say). The image makes the layout "layout_a"; without the image
// the layout is made under the empty name.
TEST_F(SeqImageWindowCommandsTest, RegressionLayoutNamedByDataWithAnEmptyNameWasNotMade)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->image->dataID[0] = 0;
    HandOverFolders folders;
    // No data folder, whose name would have been the layout's.
    struct NoDataFolder {
        QVariant kept = Pref(QStringLiteral("DialogSeqPlotToIgor_createFolder")).value();
        NoDataFolder() { Pref(QStringLiteral("DialogSeqPlotToIgor_createFolder")).setValue(false); }
        ~NoDataFolder() { Pref(QStringLiteral("DialogSeqPlotToIgor_createFolder")).setValue(kept); }
    } noDataFolder;
    struct Case {
        const char* what;
        bool withImage, asPicture;
        QRegularExpression layout;
    };
    const Case cases[] = {
        {"the image's graph", true, false,
         QRegularExpression(QStringLiteral(R"re(^Layout /C=1 \S+_grph\(\d+,\d+,\d+,\d+\) as "layout_a";DoWindow/C layout_a$)re"))},
        {"the window's picture", true, true,
         QRegularExpression(QStringLiteral(R"re(^Layout /C=1 \S+\(\d+,\d+,\d+,\d+\)/O=8/F=0 as "layout_a";DoWindow/C layout_a$)re"))},
        {"no image", false, false, QRegularExpression(QStringLiteral(R"re(^Layout /C=1 as ""$)re"))},
    };
    for (const Case& c : cases) {
        seqCmdLayoutNamedByData(c.withImage, c.asPicture);
        EXPECT_EQ(seqCmdExportToIgorWithOk(w), 0) << currentErrorText().toStdString();
        const std::vector<std::string> commands = seqCmdTakeIgorText(folders);
        const auto made = std::count_if(commands.begin(), commands.end(), [&c](const std::string& command) {
            return c.layout.match(QString::fromStdString(command)).hasMatch();
        });
        EXPECT_EQ(made, 1) << c.what;
    }
}

// Export › to Excel of the image window: the first sheet with the name, the comment and the
// window's picture; a sheet for each plot window holding data, with its chart, and a copy of
// that chart on the first sheet at C8.
TEST_F(SeqImageWindowCommandsTest, ExportToExcelWritesTheImageSheetAndAPlotSheet)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    const QString dump = QStringLiteral(
        "import sys, zipfile, openpyxl\n"
        "b = openpyxl.load_workbook(sys.argv[1])\n"
        "print(len(b.sheetnames))\n"
        "ws = b.worksheets[0]\n"
        "print(repr(ws['A1'].value), len(ws._images))\n"
        "for s in b.worksheets[1:]:\n"
        "    for r in s.iter_rows(values_only=True): print(repr(r))\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "import re\n"
        "d = z.read('xl/drawings/drawing1.xml').decode() if 'xl/drawings/drawing1.xml' in z.namelist() else ''\n"
        "print('first sheet', re.findall(r'<xdr:from><xdr:col>(\\d+)</xdr:col><xdr:colOff>\\d+</xdr:colOff><xdr:row>(\\d+)', d))\n"
        "print('charts', len([n for n in z.namelist() if n.startswith('xl/charts/chart')]))");
    // No plot window: the image's sheet alone.
    ASSERT_EQ(sendCommand(w, 30025), 0) << currentErrorText().toStdString();
    ASSERT_EQ(recorder.opened.size(), 1);
    const QString title = w->window()->title();
    QStringList lines = pypeer::run(dump, {recorder.opened[0]}).trimmed().split('\n');
    ASSERT_GE(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("1"));
    EXPECT_EQ(lines[1], QStringLiteral("'%1' 1").arg(excelSheetName(title).left(31).trimmed()));
    EXPECT_EQ(lines.last(), QStringLiteral("charts 0"));

    // Two ROIs and the raw1 plot window: its sheet holds the lapse column and both ROIs.
    w->image->roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
    w->image->roiList.add(Roi(rectT<double>(4, 2, 2, 2)));
    w->image->timeCoursesStale = true;
    w->image->calcRoiTimeCourses();
    SeqCmdPlot raw1 = seqCmdPlot(w->image, 0, 1001);
    ASSERT_EQ(raw1.window->openWindow(true), 0);
    ASSERT_EQ(sendCommand(w, 30025), 0) << currentErrorText().toStdString();
    ASSERT_EQ(recorder.opened.size(), 2);
    lines = pypeer::run(dump, {recorder.opened[1]}).trimmed().split('\n');
    ASSERT_GE(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("2"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("'roi 1', 'roi 2')"))) << lines[2].toStdString();
    // Every pixel of frame f holds 10 (f + 1): each ROI's mean is that value, as numbers.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(", 10, 10)"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral(", 30, 30)"))) << lines[5].toStdString();
    // The picture at A5 and the chart's copy at C8 (0-based columns and rows).
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("first sheet [('0', '4'), ('2', '7')]"));
    EXPECT_EQ(lines.last(), QStringLiteral("charts 2"));
}

// A plot whose sheet cannot be made (the ratio plot's frames after four leading extra frames of a
// three-frame image: none) does not lose the workbook: the image's sheet and the raw plot's sheet
// before it are still written and opened, and the failure is the export's answer.
TEST_F(SeqImageWindowCommandsTest, ExportToExcelKeepsTheWorkbookWhenOnePlotFails)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    SeqCmdPlot raw1 = measuredRaw1Plot(w->image);
    ASSERT_TRUE(raw1.window);
    SeqCmdPlot ratio = seqCmdPlot(w->image, 4, 1005);
    ASSERT_EQ(ratio.window->openWindow(true), 0);
    ASSERT_GT(ratio.plot->pointCount(), 0);
    const uint16_t flags = w->image->stored.frameLayoutFlags;
    w->image->stored.frameLayoutFlags = 0x1D;
    const statusT st = sendCommand(w, 30025);
    w->image->stored.frameLayoutFlags = flags;
    EXPECT_EQ(st, 256) << "the ratio plot, the last one, failed";
    ASSERT_EQ(recorder.opened.size(), 1) << "the workbook is still written and opened";
    const QString dump = QStringLiteral(
        "import sys, openpyxl\n"
        "b = openpyxl.load_workbook(sys.argv[1])\n"
        "print(len(b.sheetnames))\n"
        "print(repr(b.worksheets[1]['B1'].value))");
    const QStringList lines = pypeer::run(dump, {recorder.opened[0]}).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("2")) << "the image's sheet and raw1's";
    EXPECT_EQ(lines[1], QStringLiteral("'roi 1'"));
}

// The first sheet's picture is the window's copy picture of the image alone: the whole frame at
// the window's zoom (the picture options' start values), however little of it the window shows,
// without the window's frame and scroll bars, and without the plot windows the picture options
// would add to a copy; the options are as they were afterwards.
TEST_F(SeqImageWindowCommandsTest, ExportToExcelPicturesTheWholeImageAloneAtTheWindowsZoom)
{
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 300, 250, 1, 1, 1, nullptr, nullptr, 0), 0);
    seq.setDataID("XL01", false);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("wide.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->setMagnification(400, true);
    seqCmdFlushEvents();
    ASSERT_EQ(img->magnification, 400);
    const double vertical = img->stored.yRatio > 0 ? img->stored.yRatio : 100;
    const int expectedW = int(std::trunc(300 * 4.0)), expectedH = int(std::trunc(250 * 4.0 * vertical / 100));
    // The raw1 plot window open and included in the window's picture.
    SeqCmdPlot raw1 = measuredRaw1Plot(img);
    ASSERT_TRUE(raw1.window);
    SeqPictureOptions& options = seqPictureOptions();
    const SeqPictureOptions kept = options;
    options = seqPictureOptionsDefault();
    options[8] = 1;
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    ASSERT_EQ(sendCommand(w, 30025), 0) << currentErrorText().toStdString();
    const SeqPictureOptions after = options;
    options = kept;
    EXPECT_EQ(after[8], 1) << "the include flag is put back";
    ASSERT_EQ(recorder.opened.size(), 1);
    const QString dump = QStringLiteral(
        "import sys, zipfile, io\n"
        "from PIL import Image\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "d = z.read('xl/drawings/drawing1.xml').decode()\n"
        "import re\n"
        "rels = z.read('xl/drawings/_rels/drawing1.xml.rels').decode()\n"
        "targets = re.findall(r'Target=\"([^\"]+media/[^\"]+)\"', rels)\n"
        "for t in targets:\n"
        "    im = Image.open(io.BytesIO(z.read('xl/' + t.split('../')[-1])))\n"
        "    print(im.size[0], im.size[1])\n");
    const QStringList lines = pypeer::run(dump, {recorder.opened[0]}).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("%1 %2").arg(expectedW).arg(expectedH));
}

// The export to Excel shows "Exporting to Excel..." on the image window while it runs, its bar at
// the share of the plots already written, and takes it away at the end.
TEST_F(SeqImageWindowCommandsTest, ExportToExcelShowsItsProgressUntilTheEnd)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    HandOverFolders folders;
    w->image->roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
    w->image->timeCoursesStale = true;
    w->image->calcRoiTimeCourses();
    SeqCmdPlot raw1 = seqCmdPlot(w->image, 0, 1001);
    SeqCmdPlot raw2 = seqCmdPlot(w->image, 1, 1002);
    ASSERT_EQ(raw1.window->openWindow(true), 0);
    ASSERT_EQ(raw2.window->openWindow(true), 0);
    const auto shownProgress = []() -> QProgressDialog* {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(top); p && p->isVisible())
                return p;
        return nullptr;
    };
    QString label;
    int value = -1;
    QWidget* parent = nullptr;
    int opened = 0;
    setSpreadsheetOpener([&](const QString&) {
        ++opened;
        if (QProgressDialog* p = shownProgress()) {
            label = p->labelText();
            value = p->value();
            parent = p->parentWidget();
        }
        return true;
    });
    const statusT st = sendCommand(w, 30025);
    setSpreadsheetOpener(nullptr);
    ASSERT_EQ(st, 0) << currentErrorText().toStdString();
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(label, QStringLiteral("Exporting to Excel..."));
    // Two plots hold data: the bar stood at 0, then at 50 for the second.
    EXPECT_EQ(value, 50);
    EXPECT_EQ(parent, w->imageView()->window());
    EXPECT_EQ(shownProgress(), nullptr) << "the panel goes at the end";
}

TEST_F(SeqImageWindowCommandsTest, CopyToLayoutPutsTheDataIdAboveTheWindowPicture)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(sendCommand(w, 30069), 0) << "without a layout nothing happens";
    LayoutWindowController* c = nullptr;
    LayoutController* layout = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGeneralLayout(c, layout));
    // One visible plot window and one hidden: only the visible one goes along.
    SeqCmdPlot shown = seqCmdPlot(w->image, 0, 1001);
    SeqCmdPlot hidden = seqCmdPlot(w->image, 1, 1002);
    ASSERT_EQ(shown.window->openWindow(true), 0);
    ASSERT_EQ(hidden.window->openWindow(false), 0);
    const size_t before = layout->elements().size();
    EXPECT_EQ(sendCommand(w, 30069), 0);
    ASSERT_EQ(layout->elements().size(), before + 4);
    const auto& text = layout->elements()[before];
    const auto& picture = layout->elements()[before + 1];
    const auto& plotTitle = layout->elements()[before + 2];
    const auto& plotPicture = layout->elements()[before + 3];
    EXPECT_NEAR(picture->destRect().o.x, text->destRect().o.x, 1e-9);
    EXPECT_NEAR(picture->destRect().o.y, text->destRect().o.y + 16, 1e-9);
    EXPECT_GT(picture->destRect().s.x, 0);
    EXPECT_NEAR(plotTitle->destRect().o.x, picture->destRect().o.x + picture->destRect().s.x + 10, 1e-6)
        << "the plots stand 10 points right of the placed picture";
    EXPECT_NEAR(plotTitle->destRect().o.y, picture->destRect().o.y, 1e-9);
    EXPECT_NEAR(plotPicture->destRect().o.x, plotTitle->destRect().o.x, 1e-9);
    EXPECT_NEAR(plotPicture->destRect().o.y, plotTitle->destRect().o.y + 14, 1e-9);
    shown.window.reset();   // the window before its plot
    hidden.window.reset();   // the window before its plot
    closeGeneralLayout(c);
}

// The copy's labels are set in the label font, black (the data ID at 12 points, each plot's
// title at 9), whatever the font chosen for new texts; its place is the one for an element of a
// page's size, not of the picture's; the file plot, which shows the packets of the file, is not one of the image's
// plots and stays out.
TEST_F(SeqImageWindowCommandsTest, CopyToLayoutLabelsPlaceAndPlots)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    LayoutWindowController* c = nullptr;
    LayoutController* layout = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGeneralLayout(c, layout));
    Pref chosenFont(QStringLiteral("LayoutElementTextDefaultFont"));
    const QVariant keptFont = chosenFont.value();
    chosenFont.setValue(QVariantMap{{QStringLiteral("NSName"), QStringLiteral("Courier")}, {QStringLiteral("NSSize"), 20.0}});
    Pref horizontal(QStringLiteral("LayoutIsAppendHorizontal"));
    const QVariant keptHorizontal = horizontal.value();
    horizontal.setValue(true);
    // A first element at the sheet's left margin (566 / 20), so wide that beside it there is
    // room for the narrower of 0.37 of a page (209.42 points) and the image's picture at 0.37 of
    // its size, but not for the wider. The picture is the view as drawn, whose width follows the
    // room the windows opened before left its window on the screen: either may be the wider.
    const double margin = LayoutController::kSheetWidth / 20;
    const double pictureWidth = 0.37 * w->imageView()->width(), pageWidth = 0.37 * LayoutController::kSheetWidth;
    ASSERT_GT(std::abs(pictureWidth - pageWidth), 20);
    const bool pageFits = pageWidth < pictureWidth;
    const double room = (pictureWidth + pageWidth) / 2;
    const vec2<double> wide(LayoutController::kSheetWidth - 2 * margin - LayoutController::spacing().x - room, 14);
    auto first = layout->addText(QStringLiteral("first"), QByteArray(), vec2<double>(margin, 100), &wide);
    ASSERT_NE(first, nullptr);
    const rectT<double> firstPlace = first->destRect();
    SeqCmdPlot raw1 = seqCmdPlot(w->image, 0, 1001);
    ASSERT_EQ(raw1.window->openWindow(true), 0);
    SeqFilePlot filePlot;
    auto fileWindow = std::make_unique<SeqFilePlotWindow>(&filePlot, w->image);
    ASSERT_EQ(fileWindow->openWindow(true), 0);
    ASSERT_TRUE(fileWindow->window() && fileWindow->window()->isVisibleNS());
    const size_t before = layout->elements().size();
    EXPECT_EQ(sendCommand(w, 30069), 0);
    EXPECT_EQ(layout->elements().size(), before + 4) << "the data ID, the picture, one plot's title and picture";
    ASSERT_GE(layout->elements().size(), before + 4);
    const auto* dataId = dynamic_cast<const LayoutElementText*>(layout->elements()[before].get());
    const auto* plotTitle = dynamic_cast<const LayoutElementText*>(layout->elements()[before + 2].get());
    ASSERT_NE(dataId, nullptr);
    ASSERT_NE(plotTitle, nullptr);
    const QString systemFont = QString::fromLatin1(LayoutElementText::kSystemFontName);
    const struct {
        const LayoutElementText* text;
        double size;
    } labels[] = {{dataId, 12}, {plotTitle, 9}};
    for (const auto& label : labels) {
        QString name;
        double size = 0;
        ASSERT_TRUE(label.text->textFont(&name, &size)) << label.text->plainText().toStdString();
        EXPECT_EQ(name, systemFont) << label.text->plainText().toStdString();
        EXPECT_EQ(size, label.size) << label.text->plainText().toStdString();
        const RtfDocument rich = label.text->richText();
        ASSERT_FALSE(rich.paragraphs.isEmpty());
        ASSERT_FALSE(rich.paragraphs.first().runs.isEmpty());
        EXPECT_TRUE(rich.paragraphs.first().runs.first().format.color == RtfColor{}) << "black";
    }
    // Placed for a page: beside the first element, in its row, where a page fits there; in a
    // row of its own where only the picture would have fitted.
    if (pageFits) {
        EXPECT_NEAR(dataId->destRect().o.x, firstPlace.maxX() + LayoutController::spacing().x, 1e-6);
        EXPECT_NEAR(dataId->destRect().o.y, firstPlace.o.y, 1e-6);
    } else {
        EXPECT_GT(std::abs(dataId->destRect().o.y - firstPlace.o.y), 1.0) << "not in the first element's row";
    }
    fileWindow.reset();
    raw1.window.reset();
    chosenFont.setValue(keptFont);
    horizontal.setValue(keptHorizontal);
    closeGeneralLayout(c);
}

// The copy's picture is the image as its window shows it: the view's content, without the frame
// and the scroll bars around it.
TEST_F(SeqImageWindowCommandsTest, CopyToLayoutPictureLeavesTheScrollBarsOut)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    LayoutWindowController* c = nullptr;
    LayoutController* layout = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGeneralLayout(c, layout));
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    seqCmdFlushEvents();
    const QSize shown = view->viewport()->size();
    ASSERT_LT(shown.width(), view->width()) << "the scroll bars take room in the view";
    ASSERT_LT(shown.height(), view->height());
    const size_t before = layout->elements().size();
    EXPECT_EQ(sendCommand(w, 30069), 0);
    ASSERT_EQ(layout->elements().size(), before + 2) << "the data ID and the picture";
    const rectT<double> placed = layout->elements()[before + 1]->destRect();
    EXPECT_NEAR(std::abs(placed.s.x), 0.37 * shown.width(), 1e-6);
    EXPECT_NEAR(std::abs(placed.s.y), 0.37 * shown.height(), 1e-6);
    closeGeneralLayout(c);
}

TEST_F(SeqImageWindowCommandsTest, CopyToLayoutRecordedFilePositionZero)
{
    // The layout's pictures link back to the packet they show: its file, data ID and position.
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    LayoutWindowController* c = nullptr;
    LayoutController* layout = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGeneralLayout(c, layout));
    SeqCmdPlot shown = seqCmdPlot(w->image, 0, 1001);
    ASSERT_EQ(shown.window->openWindow(true), 0);
    // The image shows the second packet of a file, at byte 70000.
    struct SecondPacket : BioImagePacketSource {
        int64_t packetIndex() override { return 1; }
        int64_t packetCount() override { return 2; }
        statusT goToPacket(int64_t, bool) override { return 0; }
        statusT stepPacket(bool, bool) override { return 0; }
        statusT packetList(std::vector<BioImagePacketRow>* rows, int64_t* current) override
        {
            *rows = {BioImagePacketRow{0, QStringLiteral("TC00")}, BioImagePacketRow{70000, QStringLiteral("TC01")}};
            *current = 1;
            return 0;
        }
    };
    w->image->packetSource = std::make_unique<SecondPacket>();
    const size_t before = layout->elements().size();
    EXPECT_EQ(sendCommand(w, 30069), 0);
    ASSERT_EQ(layout->elements().size(), before + 4);
    for (size_t i : {before + 1, before + 3}) {
        const auto* picture = dynamic_cast<const LayoutElementImage*>(layout->elements()[i].get());
        ASSERT_NE(picture, nullptr) << i;
        EXPECT_EQ(picture->fpos(), 70000) << "element " << i;
    }
    shown.window.reset();
    closeGeneralLayout(c);
}

TEST_F(SeqImageWindowCommandsTest, FramesToLayoutLinksEachFrameToThePacketShown)
{
    // The side panel's frames-to-layout pictures link back to the packet they were copied from,
    // not to the start of its file.
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    LayoutWindowController* c = nullptr;
    LayoutController* layout = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGeneralLayout(c, layout));
    struct ThirdPacket : BioImagePacketSource {
        int64_t packetIndex() override { return 2; }
        int64_t packetCount() override { return 3; }
        statusT goToPacket(int64_t, bool) override { return 0; }
        statusT stepPacket(bool, bool) override { return 0; }
        statusT packetList(std::vector<BioImagePacketRow>* rows, int64_t* current) override
        {
            *rows = {BioImagePacketRow{0, QStringLiteral("TC00")}, BioImagePacketRow{4096, QStringLiteral("TC01")},
                     BioImagePacketRow{123456, QStringLiteral("TC02")}};
            *current = 2;
            return 0;
        }
    };
    w->image->packetSource = std::make_unique<ThirdPacket>();
    const size_t before = layout->elements().size();
    EXPECT_EQ(framesToLayout(w->image, 0, 1, 1), 0);
    // One picture for the one frame (the layout may label it beside).
    const LayoutElementImage* picture = nullptr;
    int pictures = 0;
    for (size_t i = before; i < layout->elements().size(); ++i)
        if (const auto* p = dynamic_cast<const LayoutElementImage*>(layout->elements()[i].get())) {
            picture = p;
            ++pictures;
        }
    ASSERT_EQ(pictures, 1);
    EXPECT_EQ(picture->fpos(), 123456);
    closeGeneralLayout(c);
}

// Regression: the frames copied to a layout were the bare rendered frames, without what the
// window draws over them (the ROIs here). Each element is the frame as the window shows it: a
// frame of one value with a red ROI outline gives a picture with red in it.
TEST_F(SeqImageWindowCommandsTest, FramesToLayoutCopyTheFrameAsTheWindowDrawsIt)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->imageView(), nullptr);
    w->imageView()->setMagnification(800);
    const rectT<double> outline(1, 1, 5, 4);
    ASSERT_EQ(roiSetAddRect(w->image, &outline, -1), 0);
    ASSERT_EQ(w->image->roiList.count(), 1);
    LayoutWindowController* c = nullptr;
    LayoutController* layout = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGeneralLayout(c, layout));
    const size_t before = layout->elements().size();
    ASSERT_EQ(framesToLayout(w->image, 0, 1, 1), 0);
    QImage picture;
    for (size_t i = before; i < layout->elements().size(); ++i)
        if (auto* p = dynamic_cast<LayoutElementFile*>(layout->elements()[i].get()))
            picture = QImage::fromData(p->loadImageIfNecessary().data).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    // Frame 0 holds 10 everywhere, shown as one grey; only the ROI's outline brings a colour
    // (kept as JPEG, so the red is looked for with room to spare).
    int reddish = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb px = picture.pixel(x, y);
            if (qRed(px) - qGreen(px) > 60 && qRed(px) - qBlue(px) > 60)
                ++reddish;
        }
    EXPECT_GT(reddish, 0) << "the ROI's outline in the " << picture.width() << " x " << picture.height() << " picture";
    closeGeneralLayout(c);
}

TEST_F(SeqImageWindowCommandsTest, KeysAndDeleteReachTheSequenceThroughItsWindow)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    for (int i = 0; i < 3; ++i)
        img->roiList.add(Roi(rectT<double>(i, i, 2, 2)));
    img->activeRoi = 2;
    // Shift-right on the last ROI selects the first; Shift-left on the first the last.
    EXPECT_TRUE(w->keyDown(seqCmdKey(modNS::Shift, 0xF703)));
    EXPECT_EQ(img->activeRoi, 0);
    EXPECT_TRUE(w->keyDown(seqCmdKey(modNS::Shift, 0xF702)));
    EXPECT_EQ(img->activeRoi, 2);
    // Command-T (either case) switches "tiled plots" of the window through the option menu.
    EXPECT_FALSE(w->image->tiledPlots);
    EXPECT_TRUE(w->keyDown(seqCmdKey(modNS::Command, u't')));
    EXPECT_TRUE(w->image->tiledPlots);
    EXPECT_TRUE(w->keyDown(seqCmdKey(modNS::Command, u'T')));
    EXPECT_FALSE(w->image->tiledPlots);
    // Delete removes the active ROI, then nothing is left to delete.
    EXPECT_TRUE(w->deleteSelection());
    EXPECT_EQ(img->roiList.count(), 2);
    EXPECT_EQ(img->activeRoi, -1);
    EXPECT_FALSE(w->deleteSelection());
    EXPECT_EQ(img->roiList.count(), 2);
}

TEST(SeqTilePlotFrames, ColumnsFollowTheScreenEdge)
{
    // A 1,000-point-high screen; the image window's top 200 points below the screen's top.
    const QRectF screen(0, 0, 1600, 1000);
    const QRectF image(100, 400, 300, 400);   // y up: top edge at 800
    const struct {
        const char* name;
        std::vector<QSizeF> sizes;
        double commonHeight;
        std::vector<QPointF> topLefts;
        std::vector<double> heights;
    } cases[] = {
        {"two stack, the third starts a column", {{250, 300}, {200, 300}, {250, 500}}, 0,
         {{400, 800}, {400, 500}, {650, 800}}, {300, 300, 500}},
        // The fit is judged by each window's current height: the third (500 high) would reach
        // below the screen from 400, so it starts a column though it gets 200.
        {"a common height", {{250, 300}, {200, 300}, {250, 500}}, 200,
         {{400, 800}, {400, 600}, {650, 800}}, {200, 200, 200}},
        {"a window taller than the screen stays first in its column", {{250, 1200}, {250, 100}}, 0,
         {{400, 800}, {650, 800}}, {1200, 100}},
    };
    for (const auto& c : cases) {
        const std::vector<SeqTilePlace> p = seqTilePlotFrames(image, screen, c.sizes, 250, c.commonHeight);
        ASSERT_EQ(p.size(), c.topLefts.size()) << c.name;
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].topLeft, c.topLefts[i]) << c.name << " window " << i;
            EXPECT_EQ(p[i].size, QSizeF(250, c.heights[i])) << c.name << " window " << i;
        }
    }
}

TEST_F(SeqImageWindowCommandsTest, TiledPlotWindowsStandBesideTheImageAndAreListedInTheWindowMenu)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    WindowNS* iw = w->window();
    ASSERT_NE(iw, nullptr);
    QString title;
    bool bold = true, submenu = true;
    EXPECT_TRUE(w->isAppearInWindowMenu(&title, &bold, &submenu));
    EXPECT_FALSE(submenu) << "no window of its own open yet";
    EXPECT_EQ(img->elementName(2000), QString()) << "no plot window stores an entry yet";

    // The image's own raw1 and raw2 plots, the first two of its plot list: those are tiled.
    ASSERT_FALSE(img->plotList().empty());
    const std::vector<SeqPlotWindowT*> own = seqTilingOrder(*img);
    ASSERT_GE(own.size(), 2u);
    SeqPlotWindowT* win1 = own[0];
    SeqPlotWindowT* win2 = own[1];
    ASSERT_EQ(win1->openWindow(true), 0);
    ASSERT_EQ(win2->openWindow(true), 0);
    // Small enough to stack in one column on any test screen (without a menu bar, which would
    // widen each window to the width of every menu title).
    for (WindowNS* win : {iw, win1->window(), win2->window()})
        win->setShowsMenuBar(false);
    iw->setFrame(QRectF(50, 300, 200, 200));
    win1->window()->setFrame(QRectF(700, 100, 180, 60));
    win2->window()->setFrame(QRectF(900, 100, 160, 70));

    EXPECT_TRUE(w->isAppearInWindowMenu(&title, &bold, &submenu));
    EXPECT_TRUE(submenu);
    // The plots' own parameter-file entry is named through the image.
    EXPECT_EQ(img->elementName(2000), "plot digital filter parameters");
    QMenu menu;
    w->addWindowMenuItems(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "raw1 plot");
    EXPECT_EQ(menu.actions()[1]->text(), "raw2 plot");

    messageT tile{31030, 4103, 0, nullptr};
    ASSERT_EQ(w->doCommand(&tile), 0);
    ASSERT_TRUE(w->image->tiledPlots);
    const QRectF f1 = win1->window()->frame(), f2 = win2->window()->frame();
    const QRectF fi = iw->frame();
    const QRectF screen = geomNS::screenFrame(iw->screenNS());
    ASSERT_GE(fi.y() + fi.height(), screen.y() + 130) << "the test screen is too small for one column";
    EXPECT_DOUBLE_EQ(f1.x(), fi.x() + fi.width());
    EXPECT_DOUBLE_EQ(f1.y() + f1.height(), fi.y() + fi.height()) << "the first plot's top meets the image's top";
    EXPECT_DOUBLE_EQ(f2.width(), f1.width()) << "one column width, the first window's";
    if (f1.x() <= screen.x() + screen.width()) {
        EXPECT_DOUBLE_EQ(f2.x(), f1.x());
        EXPECT_DOUBLE_EQ(f2.y() + f2.height(), f1.y()) << "the second stands right below the first";
    } else {
        // The image window reaches past the screen's right edge (its tool row sets its least
        // width): the second window does not fit there and opens the next column.
        EXPECT_DOUBLE_EQ(f2.x(), f1.x() + f1.width());
        EXPECT_DOUBLE_EQ(f2.y() + f2.height(), fi.y() + fi.height());
    }
    EXPECT_EQ(win1->window()->parentWindowNS(), iw);
    EXPECT_EQ(win2->window()->parentWindowNS(), iw);

    ASSERT_EQ(w->doCommand(&tile), 0);
    EXPECT_FALSE(w->image->tiledPlots);
    EXPECT_EQ(win1->window()->parentWindowNS(), nullptr) << "untiled plots leave the image window";
    EXPECT_EQ(win2->window()->parentWindowNS(), nullptr);

    // Hiding the image hides its plots with it (31051), showing brings them back (31056).
    w->hide();
    EXPECT_FALSE(iw->isVisibleNS());
    EXPECT_FALSE(win1->window()->isVisibleNS());
    w->show();
    EXPECT_TRUE(iw->isVisibleNS());
    EXPECT_TRUE(win1->window()->isVisibleNS());
    img->releasePlots();
    seqCmdFlushEvents();
}

// The Window menu builds the image's submenu anew each time it opens: the items it is handed
// belong to that menu and go with it, none outlives it.
TEST_F(SeqImageWindowCommandsTest, WindowSubmenuItemsGoWithTheirMenu)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqCmdPlot raw1 = seqCmdPlot(w->image, 0, 1001), raw2 = seqCmdPlot(w->image, 1, 1002);
    ASSERT_EQ(raw1.window->openWindow(true), 0);
    ASSERT_EQ(raw2.window->openWindow(true), 0);
    auto* menu = new QMenu;
    w->addWindowMenuItems(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    std::vector<QPointer<QAction>> items;
    for (QAction* a : menu->actions())
        items.emplace_back(a);
    delete menu;
    for (const QPointer<QAction>& a : items)
        EXPECT_TRUE(a.isNull()) << "an item outlived its menu";
    raw1.window.reset();   // the window before its plot
    raw2.window.reset();
    seqCmdFlushEvents();
}

// The image's Window submenu left out two of its windows: the open A/D window of the linked
// record ("A/D sweep") and the histogram window ("histogram"), which follow the plots in this
// order, and either one alone gives the image's entry its submenu; the reference image's "full
// image" item stood after the plots, where it heads the list.
TEST_F(SeqImageWindowCommandsTest, WindowSubmenuMissedTheLinkedAdSweepAndTheHistogram)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    auto titles = [w] {
        QStringList out;
        for (const auto& [title, widget] : w->windowMenuWindows())
            out << title;
        return out;
    };
    auto submenu = [w] {
        QString title;
        bool bold = false, sub = false;
        EXPECT_TRUE(w->isAppearInWindowMenu(&title, &bold, &sub));
        return sub;
    };
    EXPECT_EQ(titles(), QStringList());
    EXPECT_FALSE(submenu());

    std::strncpy(w->image->stored.linkedAdDataId, "S1C0002", 10);
    AdDialog* ad = openSecondPacketAdWindow();
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("A/D sweep")});
    EXPECT_TRUE(submenu()) << "the linked A/D window alone gives the submenu";
    const auto listed = w->windowMenuWindows();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].second, ad->window());

    messageT histogram{31030, 4153, 0, nullptr};
    ASSERT_EQ(w->doCommand(&histogram), 0);
    SeqCmdPlot raw1 = seqCmdPlot(w->image, 0, 1001);
    ASSERT_EQ(raw1.window->openWindow(true), 0);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("raw1 plot"), QStringLiteral("A/D sweep"), QStringLiteral("histogram")}));
    // The reference image's window heads the list, before the sequence's own windows.
    auto* offline = dynamic_cast<SeqImageOffline*>(w->image);
    ASSERT_NE(offline, nullptr);
    const QString refTitle = QStringLiteral("[full.dts]");
    ASSERT_EQ(offline->referenceImage()->setupNewImage(vec2<int>(1, 1), 1, 8, 6, 1, 1, 1, nullptr, &refTitle, 0), 0);
    const QStringList withReference = titles();
    ASSERT_EQ(withReference.size(), 4);
    EXPECT_TRUE(withReference[0].startsWith(QStringLiteral("full image "))) << withReference[0].toStdString();
    EXPECT_EQ(withReference.mid(1), (QStringList{QStringLiteral("raw1 plot"), QStringLiteral("A/D sweep"), QStringLiteral("histogram")}));
    if (BioImageWindow* refWindow = BioImageWindow::windowFor(offline->referenceImage()))
        refWindow->requestClose();
    seqCmdFlushEvents();
    raw1.window.reset();   // the window before its plot

    delete ad;
    qvDrainMainQueue();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("histogram")});
    EXPECT_TRUE(submenu()) << "the histogram window alone gives the submenu";
    ASSERT_EQ(w->doCommand(&histogram), 0);   // the second choice closes it
    EXPECT_EQ(titles(), QStringList());
    EXPECT_FALSE(submenu());
    seqCmdFlushEvents();
}

// The image window closed by the user (its close box, File › Close) left the image's histogram
// window open, still holding the image that went with the window.
TEST_F(SeqImageWindowCommandsTest, RegressionClosingTheImageWindowLeftItsHistogramWindowOpen)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    const auto histogramWindows = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle().startsWith(QStringLiteral("histogram (")))
                ++n;
        return n;
    };
    messageT histogram{31030, 4153, 0, nullptr};
    ASSERT_EQ(w->doCommand(&histogram), 0);
    seqCmdFlushEvents();
    ASSERT_EQ(histogramWindows(), 1);
    w->requestClose();
    seqCmdFlushEvents();
    EXPECT_EQ(histogramWindows(), 0);
}

TEST_F(SeqImageWindowCommandsTest, PasteSpecialPlotWordsReachTheImagesOpenPlotWindow)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqCmdPlot raw1 = seqCmdPlot(w->image, 0, 1001);
    raw1.plot->setYRange(0, 1);
    SeqPlotWindowT* plotWindow = raw1.window.get();
    ASSERT_EQ(plotWindow->openWindow(true), 0);

    uint8_t record[CopiedImageSettings::kParamSize] = {};
    w->image->getParamRecord(record, true);
    uint8_t* seq = record + bip::seqparam;
    const float bottom = 1.5f, top = 9.5f;
    std::memcpy(seq + 314, &bottom, 4);   // the record is in this host's order
    std::memcpy(seq + 318, &top, 4);
    // top, left, bottom, right: 2300 x 520, above the least size the window's controls and its
    // menu bar need (the whole main menu, once an earlier test has built it).
    const int16_t frame[4] = {10, 20, 530, 2320};
    std::memcpy(seq + 162, frame, 8);
    setCopiedImageParam(record, sizeof record);
    PasteSpecialChoices& choices = pasteSpecialChoices();
    const PasteSpecialChoices before = choices;
    choices = PasteSpecialChoices();
    choices.setWord(PasteSpecialChoices::kPlotRanges, true);
    choices.setWord(PasteSpecialChoices::kPlotSizes, true);
    QCoreApplication::processEvents();   // the plot window's content laid out as shown
    EXPECT_EQ(sendCommand(w, 30041), 0);
    QCoreApplication::processEvents();
    choices = before;
    copiedImageSettings().hasParam = false;
    EXPECT_EQ(raw1.plot->yRange(), std::make_pair(1.5, 9.5));
    const QRectF content = plotWindow->window()->contentViewFrame();
    EXPECT_NEAR(content.width(), 2300, 1);
    EXPECT_NEAR(content.height(), 520, 1);
}

TEST_F(SeqImageWindowCommandsTest, PastedPlotSizeWasLostOnAClosedPlotWindow)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqCmdPlot raw2 = seqCmdPlot(w->image, 1, 1002);   // made but not opened yet
    uint8_t record[CopiedImageSettings::kParamSize] = {};
    w->image->getParamRecord(record, true);
    // raw2's stored frame (top, left, bottom, right): 2280 x 540, wider than the whole menu bar.
    const int16_t frame[4] = {30, 40, 570, 2320};
    std::memcpy(record + bip::seqparam + 170, frame, 8);
    setCopiedImageParam(record, sizeof record);
    PasteSpecialChoices& choices = pasteSpecialChoices();
    const PasteSpecialChoices before = choices;
    choices = PasteSpecialChoices();
    choices.setWord(PasteSpecialChoices::kPlotSizes, true);
    EXPECT_EQ(sendCommand(w, 30041), 0);
    choices = before;
    copiedImageSettings().hasParam = false;
    EXPECT_FALSE(raw2.window->isOpen()) << "pasting a size opens nothing";
    ASSERT_EQ(raw2.window->openWindow(true), 0);
    QCoreApplication::processEvents();
    const QRectF content = raw2.window->window()->contentViewFrame();
    EXPECT_NEAR(content.width(), 2280, 1);
    EXPECT_NEAR(content.height(), 540, 1);
}

// A paste shows the pasted-into window again and brings it to the front, a hidden one with its
// plots; a plot size it has just pasted stays (the opening path would lay the plots out anew).
TEST_F(SeqImageWindowCommandsTest, PasteShowsTheWindowAgainAndKeepsThePastedPlotSize)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    WindowNS* iw = w->window();
    ASSERT_NE(iw, nullptr);
    SeqCmdPlot raw1 = seqCmdPlot(w->image, 0, 1001);
    SeqPlotWindowT* plotWindow = raw1.window.get();
    ASSERT_EQ(plotWindow->openWindow(true), 0);
    uint8_t record[CopiedImageSettings::kParamSize] = {};
    w->image->getParamRecord(record, true);
    // raw1's stored frame (top, left, bottom, right): 2240 x 500, wider than the whole menu bar.
    const int16_t frame[4] = {10, 20, 510, 2260};
    std::memcpy(record + bip::seqparam + 162, frame, 8);
    setCopiedImageParam(record, sizeof record);
    PasteSpecialChoices& choices = pasteSpecialChoices();
    const PasteSpecialChoices before = choices;
    struct Case {
        const char* name;
        bool hidden;
    } cases[] = {{"behind another window", false}, {"hidden", true}};
    for (const Case& c : cases) {
        WindowNS other;
        other.setFrame(QRectF(300, 300, 200, 120));
        other.makeKeyAndOrderFront();
        if (c.hidden)
            w->hide();
        QCoreApplication::processEvents();
        ASSERT_FALSE(iw->isKeyWindow()) << c.name;
        choices = PasteSpecialChoices();
        choices.setWord(PasteSpecialChoices::kPlotSizes, true);
        EXPECT_EQ(sendCommand(w, 30041), 0) << c.name;
        QCoreApplication::processEvents();
        EXPECT_TRUE(iw->isVisibleNS()) << c.name;
        EXPECT_TRUE(iw->isKeyWindow()) << c.name;
        EXPECT_TRUE(plotWindow->window()->isVisibleNS()) << c.name << ": the plot comes back with its image";
        const QRectF content = plotWindow->window()->contentViewFrame();
        EXPECT_NEAR(content.width(), 2240, 1) << c.name;
        EXPECT_NEAR(content.height(), 500, 1) << c.name;
    }
    choices = before;
    copiedImageSettings().hasParam = false;
    raw1.window.reset();   // the window before its plot
    seqCmdFlushEvents();
}

TEST_F(SeqImageWindowCommandsTest, UntilingLeftNonPlotChildWindowsAttached)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    WindowNS* iw = w->window();
    ASSERT_NE(iw, nullptr);
    // A window of the image that is not one of its time-course plots (the file plot's kind),
    // attached while the plots were tiled.
    WindowNS other;
    other.setFrame(QRectF(600, 100, 150, 80));
    other.show();
    iw->addChildWindow(&other);
    ASSERT_EQ(other.parentWindowNS(), iw);
    w->image->tiledPlots = true;
    messageT tile{31030, 4103, 0, nullptr};   // tiled plots off
    ASSERT_EQ(w->doCommand(&tile), 0);
    ASSERT_FALSE(w->image->tiledPlots);
    EXPECT_EQ(other.parentWindowNS(), nullptr) << "un-tiling frees every child window of the image";
}

TEST_F(SeqImageWindowCommandsTest, AdNoticesNameTheirWindowAndFindTheImagesLinkedRecord)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImage::Hooks& h = SeqImage::hooks();
    ASSERT_TRUE(h.adWindowDataId && h.linkedAdWindowOpen);
    std::strncpy(w->image->stored.linkedAdDataId, "S1C0002", 10);
    EXPECT_FALSE(h.linkedAdWindowOpen(w->image)) << "no A/D window open yet";

    AdDialog* ad = openSecondPacketAdWindow();
    ASSERT_NE(ad, nullptr);
    ASSERT_EQ(ad->dataIDString(), "s1c0002");
    EXPECT_EQ(h.adWindowDataId(int64_t(reinterpret_cast<intptr_t>(static_cast<windowT*>(ad)))), "s1c0002");
    EXPECT_TRUE(h.linkedAdWindowOpen(w->image)) << "the linked ID matches whatever the case of its letters";
    // An address that is no live window names nothing (a late notice of a closed window).
    int stale = 0;
    EXPECT_EQ(h.adWindowDataId(int64_t(reinterpret_cast<intptr_t>(&stale))), QString());
    std::strncpy(w->image->stored.linkedAdDataId, "S1C0003", 10);
    EXPECT_FALSE(h.linkedAdWindowOpen(w->image));
    delete ad;
    qvDrainMainQueue();
}

TEST_F(SeqImageWindowCommandsTest, PlotWindowFilterTravelsThroughTheImagesParameterEntries)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    SeqCmdPlot raw1 = seqCmdPlot(img, 0, 1001);
    SeqPlot* plot = raw1.plot.get();
    EXPECT_FALSE(img->hasExternalParams()) << "a plot without a filter stores nothing";
    plot->filter[0].mode = 2;
    plot->filter[0].k = 7;
    EXPECT_TRUE(img->hasExternalParams()) << "the plot's filter asks for an entry";

    const QString path = dir.filePath("entries.qvprm");
    {
        fileT f{QUrl::fromLocalFile(path)};
        ASSERT_EQ(f.create(0, 0), 0);
        ASSERT_EQ(f.openDataFork(), 0);
        ASSERT_EQ(img->writeElements(&f), 0);
        f.close();
    }
    ExternalPrefFile pf;
    ASSERT_EQ(pf.read(QUrl::fromLocalFile(path)), 0);
    ASSERT_FALSE(pf.params.empty());

    // Read back into a fresh plot of the same kind.
    plot->filter[0] = DigitalFilter();
    ASSERT_EQ(plot->filter[0].mode, 0);
    for (size_t i = 0; i < pf.params.size(); ++i)
        EXPECT_EQ(img->readElement(pf, i), 0);
    EXPECT_EQ(plot->filter[0].mode, 2);
    EXPECT_EQ(plot->filter[0].k, 7);
}

// The export offers the reference image while its window is open; with the full image chosen the
// reference window's picture goes to Igor Pro after the plots (which this system cannot hand
// over: the export then ends with Igor Pro's absence).
TEST_F(SeqImageWindowCommandsTest, ExportToIgorOffersTheReferenceImageWhileItsWindowIsOpen)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    auto* seq = dynamic_cast<SeqImageOffline*>(w->image);
    ASSERT_NE(seq, nullptr);
    FakeIgor igor;
    setIgorHost(&igor);
    struct Case {
        const char* what;
        bool refWindow, withFullImage, offered, fails;
    };
    const Case cases[] = {
        {"no reference window", false, true, false, false},
        {"a reference window, full image not chosen", true, false, true, false},
        {"a reference window, full image chosen", true, true, true, false},
    };
    HandOverFolders folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refWindow && !BioImageWindow::windowFor(seq->referenceImage())) {
            const QString title = QStringLiteral("[full.dts]");
            ASSERT_EQ(seq->referenceImage()->setupNewImage(vec2<int>(1, 1), 2, 16, 16, 1, 1, 1, nullptr, &title, 0), 0);
            ASSERT_NE(BioImageWindow::windowFor(seq->referenceImage()), nullptr);
        }
        // The sequence itself goes out as waves; the picture hand-over is the reference's only.
        igorExportSettings().withImage = true;
        igorExportSettings().imageAsPicture = false;
        igorExportSettings().withFullImage = c.withFullImage;
        igor.commands.clear();
        bool offered = false;
        QTimer::singleShot(0, [&offered] {
            if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>()) {
                for (const SeqIgorControlState& st : d->model().controlStates())
                    if (st.tag == 21)
                        offered = st.enabled;
                d->action(1);
            }
        });
        const statusT st = statusT(sendCommand(w, 30020));
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(st != 0, c.fails) << st << " " << currentErrorText().toStdString();
        // The reference's picture travels as a PDF beside the hand-over, loaded by its commands.
        const QStringList pdfs = HandOverFolders::files(folders.igor(), QStringLiteral("*.pdf"));
        EXPECT_EQ(pdfs.size(), c.withFullImage && c.refWindow ? 1 : 0);
        if (!pdfs.isEmpty()) {
            const QStringList files = folders.itxFiles();
            ASSERT_EQ(files.size(), 1);
            const ItxFile f = readItxFile(files[0]);
            ASSERT_TRUE(f.valid) << f.error;
            EXPECT_TRUE(itxLoadsPictureFirst(f, QFileInfo(pdfs[0]).fileName()));
        }
        ASSERT_FALSE(igor.commands.isEmpty());
        EXPECT_EQ(igor.commands.last(), "Silent 3") << "the history is left as it was in every case";
    }
}

// "List Segments info" writes each image segment's memo text: it closes with the comment of the
// A/D record the image is linked to while that record's window is open.
TEST_F(SeqImageWindowCommandsTest, SegmentListMemoTextClosesWithTheLinkedAdRecordsComment)
{
    installImageGlue();
    const MemoOutOption saved = globalMemoOutOption();
    globalMemoOutOption() = MemoOutOption();
    const QString path = dir.filePath("linked.dts");
    {
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        std::strncpy(seq.stored.linkedAdDataId, "S1C0002", 10);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    }
    auto listed = [&] {
        std::vector<QString> texts;
        listSegments({fileT(QUrl::fromLocalFile(path))}, [&](const QString& t) { texts.push_back(t); });
        return texts;
    };
    const std::vector<QString> before = listed();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_FALSE(before[0].contains(QStringLiteral("A/D comment"))) << before[0].toStdString();
    EXPECT_TRUE(before[0].contains(QStringLiteral("data id: TC01"))) << before[0].toStdString();
    AdDialog* ad = openSecondPacketAdWindow();
    ASSERT_NE(ad, nullptr);
    ad->setComment("bath 2 mM Ca");
    const std::vector<QString> with = listed();
    ASSERT_EQ(with.size(), 1u);
    EXPECT_TRUE(with[0].contains(before[0] + QStringLiteral(",A/D comment: bath 2 mM Ca"))) << with[0].toStdString();
    globalMemoOutOption().adComment = 0;
    const std::vector<QString> off = listed();
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0], before[0]);
    globalMemoOutOption() = saved;
    delete ad;
}

// No image window answered the A/D windows' inquiry for the recordings beside them (31009): an
// A/D window never drew the green bar of an open image's recording. A visible image window gives
// its data ID, its record time and one frame interval; the A/D window's bar covers that span.
TEST_F(SeqImageWindowCommandsTest, AdWindowsGotNoTimeSpanOfAnOpenImage)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    AdDialog* ad = openSecondPacketAdWindow();
    ASSERT_NE(ad, nullptr);
    // The image starts a quarter into the sweep shown and lasts half of it.
    const double start = double(ad->exp_time) + double(ad->exp_time_subsec) / 65535.0 + ad->disp_starttime;
    const double shown = ad->disp_stoptime - ad->disp_starttime;
    ASSERT_GT(shown, 0);
    const double t0 = start + 0.25 * shown;
    SeqImageOnDisk* img = w->image;
    img->recordTimeSec = uint32_t(std::floor(t0));
    img->recordTimeFraction = uint16_t(std::lround((t0 - std::floor(t0)) * 65535.0));
    img->lapseIntervalSet = true;
    img->lapseInterval = 4;
    img->timeUnitMs = 0.5 * shown * 1000.0 / 4.0;

    std::vector<ExpTimeInquiry> spans;
    broadcastWindowMessage(31009, int64_t(reinterpret_cast<intptr_t>(&spans)), 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].name, QStringLiteral("TC01"));
    EXPECT_NEAR(spans[0].expTimeSec, t0, 1e-4);
    EXPECT_NEAR(spans[0].durationSec, 0.5 * shown, 1e-9);

    // The bar drawn over a 400-pixel wide sweep: 5 pixels below the top, from 100 to 300.
    QImage canvas(400, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        drawAdTimeBars(*ad, p, QRectF(0, 0, 400, 40), nullptr);
    }
    const auto green = [&](int x) {
        const QColor c = canvas.pixelColor(x, 5);
        return c.green() > 150 && c.red() < 100 && c.blue() < 100;
    };
    for (int x : {104, 200, 296})
        EXPECT_TRUE(green(x)) << x;
    for (int x : {20, 96, 304, 380})
        EXPECT_FALSE(green(x)) << x;

    // A hidden image window answers nothing.
    w->window()->hide();
    spans.clear();
    broadcastWindowMessage(31009, int64_t(reinterpret_cast<intptr_t>(&spans)), 0);
    EXPECT_TRUE(spans.empty());
    delete ad;
}

// The frame and packet steps ("next", "back", "next segment" of the speech commands, and the
// plot windows' steps) did nothing on an image window: they step as the side panel's buttons.
TEST_F(SeqImageWindowCommandsTest, FrameAndPacketStepCommandsDidNothingOnAnImageWindow)
{
    const QString path = dir.filePath("two.dts");
    {
        SeqImageOffline first(1), second(1);
        makeThreeFrameImage(first);
        makeThreeFrameImage(second);
        second.setDataID("TC02", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&first, f), 0);
        ASSERT_EQ(appendNativeImagePacket(&second, f), 0);
    }
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    QCoreApplication::processEvents();
    BioImageWindow* w = BioImageWindow::windowFor(ImageDocumentList::shared().last());
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->currentFrame, 0);
    const struct {
        int64_t code;
        int64_t frame;
    } steps[] = {{30076, 1}, {30076, 2}, {30076, 0}, {30077, 2}, {30077, 1}};
    for (const auto& s : steps) {
        EXPECT_EQ(sendCommand(w, s.code), 0) << s.code;
        EXPECT_EQ(img->currentFrame, s.frame) << s.code;
    }
    // Through a plot window of the image, as the program's plot glue hands them on.
    installSeqPlotGlue();
    SeqCmdPlot raw1 = measuredRaw1Plot(img);
    ASSERT_TRUE(raw1.window && raw1.window->isOpen());
    EXPECT_EQ(sendCommand(raw1.window.get(), 30077), 0);
    EXPECT_EQ(img->currentFrame, 0);
    EXPECT_EQ(sendCommand(raw1.window.get(), 30076), 0);
    EXPECT_EQ(img->currentFrame, 1);
    raw1.window.reset();
    SeqPlotWindowT::hooks() = SeqPlotWindowT::Hooks();
    // The fast animation needs data: without, the command is refused rather than unknown.
    img->dataLoaded = false;
    EXPECT_EQ(sendCommand(w, 31032), 256);
    img->dataLoaded = true;
    // The next packet of the file.
    EXPECT_EQ(sendCommand(w, 31003), 0);
    EXPECT_EQ(w->image->dataIDString(), QStringLiteral("TC02"));
}

// Edit › "Log format..." was greyed while an image window was in front: its validation (30061)
// answers 0 and the command (30062) opens the image note format dialog, installed at start-up.
TEST_F(SeqImageWindowCommandsTest, LogFormatWasGreyedWhileAnImageWindowWasInFront)
{
    installImageGlue();
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(sendCommand(w, 30061), 0);
    const MemoOutOption saved = globalMemoOutOption();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<WindowNS*>(top);
            if (!win || !win->isVisible() || win->title() != QStringLiteral("Image note format"))
                continue;
            shown = true;
            for (auto* b : win->findChildren<QAbstractButton*>())
                if (QVControl::tagOf(b) == 2) {
                    b->click();
                    return;
                }
        }
    });
    EXPECT_EQ(sendCommand(w, 30062), 0);
    EXPECT_TRUE(shown) << "no image note format dialog";
    globalMemoOutOption() = saved;
}

// "Export to Igor" of a raw plot window exported that plot alone, without the sequence's dialog:
// it is the sequence's export, its dialog answered, its graphs in the sequence's layout.
TEST_F(SeqImageWindowCommandsTest, RawPlotIgorExportWasThePlotAloneWithoutTheLayout)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    SeqCmdPlot raw1 = measuredRaw1Plot(img);
    ASSERT_TRUE(raw1.window && raw1.window->isOpen());
    FakeIgor igor;
    setIgorHost(&igor);
    HandOverFolders folders;
    seqCmdLayoutNamedByData(false, false);
    bool dialog = false;
    QTimer::singleShot(0, [&dialog] {
        if (auto* d = seqCmdOpenDialog<DialogSeqPlotToIgor>()) {
            dialog = true;
            d->action(1);
        }
    });
    ASSERT_EQ(sendCommand(raw1.window.get(), 30020), 0) << currentErrorText().toStdString();
    EXPECT_TRUE(dialog) << "the sequence's export dialog was not shown";
    const QString all = igor.commands.join('\n');
    EXPECT_TRUE(all.contains("AppendToLayout/R TC01_raw1")) << all.toStdString();
    EXPECT_EQ(sendCommand(raw1.window.get(), 30019), 0);
}

// "Export Image format..." chosen in an Export submenu is the window's own command, done with
// whether its picture options end with OK or Cancel. Cancelled, the item went on to the Export
// submenu, which took it for one of its own exports and answered that it is not supported.
TEST_F(SeqImageWindowCommandsTest, RegressionCancelledPictureFormatItemWentOnAsAnExport)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    for (bool accept : {false, true}) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<PictureOptionsDialog*>(top); d && d->isVisible()) {
                    seen = true;
                    accept ? d->accept() : d->reject();
                }
        });
        EXPECT_TRUE(w->menuAction(nullptr, 30058)) << accept;
        EXPECT_TRUE(seen) << "no picture options dialog was shown";
    }
}

// The contextual menu's Export submenu is the File menu's: the exports of File > Export (to
// Igor/E, to Excel, to R, a PDF file, the texts) as well as the image's own, in the same order
// and enabled alike; it held the image's own alone. A second menu uses the same submenu.
TEST_F(SeqImageWindowCommandsTest, RegressionContextExportSubmenuLackedTheFileMenusExports)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    FileMenuExportSubmenuT fileExports;
    fileExports.create(QString(), nullptr);
    fileExports.mainWindow = w->window();
    fileExports.update();
    QStringList want;
    for (QAction* a : fileExports.nsMenu->actions())
        want << QStringLiteral("%1 %2 %3").arg(menuItemTag(a)).arg(a->text()).arg(a->isEnabled());
    ASSERT_TRUE(want.contains(QStringLiteral("30020 to Igor/E 1")));
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    QStringList shown;
    QMenu* submenu = nullptr;
    w->roiContextMenuRunner = [&](QMenu& menu) {
        shown.clear();
        for (QAction* a : menu.actions())
            if (a->menu() && a->text() == QStringLiteral("Export")) {
                for (QAction* e : a->menu()->actions())
                    shown << QStringLiteral("%1 %2 %3").arg(menuItemTag(e)).arg(e->text()).arg(e->isEnabled());
                EXPECT_TRUE(!submenu || submenu == a->menu()) << "a second menu made another submenu";
                submenu = a->menu();
            }
    };
    for (int round = 0; round < 2; ++round) {
        const QPoint at(2, 2);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &e);
        EXPECT_EQ(shown, want) << round;
    }
    w->roiContextMenuRunner = nullptr;
}

#include <gtest/gtest.h>

#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/AdMetaIndexFile.h"
#include "ephys/windows/AdWindowSettings.h"
#include "fcs/AdDialogCorrelation.h"
#include "tests/support/alertRecorder.h"
#include "core/cstring.h"
#include "ui/messageT.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/windows/view/adMetaOpening.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/PasteboardNS.h"
#include "ephys/windows/view/adExportDialogs.h"
#include "ephys/windows/view/adRecordsExportPanels.h"
#include "platform/gui/ViewNS.h"
#include "ephys/formats/adIgorExport.h"
#include "ui/menuT.h"
#include "core/pref.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "tests/ephys/data/peakFixtures.h"
#include "tests/ephys/windows/view/adDetectSteps.h"
#include "ephys/data/view/AdPeakPlotView.h"

#include <chrono>
#include <string>
#include <thread>
#include <QAbstractSlider>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <cmath>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

struct MetaTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cell.dta");
        packets = {adfix::rampPacket("c1s0003", 0, 1700000000), adfix::rampPacket("c1s0001", 10, 1700000010),
                   adfix::rampPacket("c1s0002", 20, 1700000020)};
        adfix::writeFile(path, packets);
        positions = {0};
        for (size_t i = 0; i + 1 < packets.size(); ++i)
            positions.push_back(positions.back() + int64_t(adfix::packetSize(packets[i])));
    }
    void TearDown() override { qvDrainMainQueue(); }

    fileT dataFile() { return adfix::fileAt(path); }

    // Scans the file and shows the first overlay (c1s0001 after sorting).
    void scanAndShowFirstOverlay(AdMeta& m)
    {
        fileT f = dataFile();
        ASSERT_EQ(0, m.scanDataFile(f));
        m.waitForScan();
        m.fpos = positions[1];
        ASSERT_EQ(0, m.selectRecordAtPosition(1, 0, 0));
        ASSERT_EQ(0, m.currentOverlay);
    }

    // Writes the index file of the data file `data`: one overlay of one group of the packets at
    // the given positions.
    void writeOneGroupIndex(const QString& data, const std::vector<uint32_t>& packetPositions)
    {
        AdMetaIndex index;
        index.dataFileName = QFileInfo(data).fileName().toStdString();
        AdMetaIndex::Overlay o;
        AdMetaIndex::Group g;
        g.positions = packetPositions;
        o.groups.push_back(g);
        index.overlays = {o};
        fileT indexFile = adfix::fileAt(data + ".meta");
        ASSERT_EQ(0, writeAdMetaIndexFile(indexFile, index));
    }

    QTemporaryDir dir;
    QString path;
    std::vector<adfix::Packet> packets;
    std::vector<int64_t> positions;
};

} // namespace

TEST_F(MetaTest, ScanMakesOneOverlayPerPacket)
{
    AdMeta m;
    fileT f = dataFile();
    ASSERT_EQ(0, m.scanDataFile(f));
    m.waitForScan();
    EXPECT_FALSE(m.scanning);
    ASSERT_EQ(3, m.tree.count());
    // The rebuild at the end of the scan sorts the overlays by data ID.
    const char* ids[] = {"c1s0001", "c1s0002", "c1s0003"};
    const int64_t pos[] = {positions[1], positions[2], positions[0]};
    for (int64_t i = 0; i < 3; ++i) {
        AdMultiT* o = m.tree.elementAt(i);
        ASSERT_EQ(1, o->count());
        ASSERT_EQ(1, o->data()->count());
        EXPECT_STREQ(ids[i], o->data()->first()->data_id);
        EXPECT_EQ(pos[i], o->data()->first()->fpos);
    }
    // An overlay of one group of one record is one top-level record row.
    AdMetaBrowser& b = m.metaBrowser()->browser;
    ASSERT_EQ(3, b.rows.count());
    for (int64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(0, b.rows.elementAt(i)->parent);
        EXPECT_EQ(0, b.rows.elementAt(i)->record);
    }
    QVariant v;
    ASSERT_EQ(0, b.itemData(1, AdMetaBrowser::kName, &v, false));
    EXPECT_EQ(QStringLiteral("c1s0001"), v.toString());
    ASSERT_EQ(0, b.itemData(1, AdMetaBrowser::kTime, &v, false));
    EXPECT_EQ(QStringLiteral("22:13:30"), v.toString());
    ASSERT_EQ(0, b.itemData(1, AdMetaBrowser::kTiming, &v, false));
    EXPECT_EQ(QStringLiteral("0.10/20"), v.toString());
    EXPECT_EQ(kErrPropertyNotSupported, b.itemData(1, 999, &v, false));
    EXPECT_EQ(kErrPropertyNotSupported, b.itemData(4, AdMetaBrowser::kName, &v, false));
}

// The walk of a scan steps by the header each read hands back and looks for parameter files
// only when the data file has a parameter folder; a folder does not change what is found, and
// the scratch record is left looking for parameter files again.
TEST_F(MetaTest, ScanWalkWithAndWithoutAParameterFolder)
{
    for (bool folder : {false, true}) {
        if (folder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("cell.dta.qvprm")));
        }
        AdDialog scratch;
        scratch.setFile(dataFile());
        scratch.loadFile.set(dataFile());
        ASSERT_EQ(0, scratch.loadFile.open());
        AdMetaT tree;
        EXPECT_EQ(261, tree.scanPackets(scratch, nullptr)) << folder;
        scratch.loadFile.close();
        EXPECT_FALSE(scratch.noExternalPrefFiles);
        ASSERT_EQ(3, tree.count());
        for (int64_t i = 0; i < 3; ++i)
            EXPECT_EQ(positions[size_t(i)], tree.elementAt(i)->data()->first()->fpos) << folder << " " << i;
    }
    // A stop already asked for ends the walk after the first packet.
    AdDialog scratch;
    scratch.setFile(dataFile());
    scratch.loadFile.set(dataFile());
    ASSERT_EQ(0, scratch.loadFile.open());
    AdMetaT tree;
    std::atomic<bool> stop{true};
    EXPECT_EQ(0, tree.scanPackets(scratch, &stop));
    scratch.loadFile.close();
    EXPECT_EQ(1, tree.count());
}

// The records a scan copies start with the grid and peak choices a copy made alone would take:
// on the main thread the preferences (read once for the whole walk), on a worker the scratch
// record's; and a copy made after the walk reads the preferences again.
TEST_F(MetaTest, ScannedRecordsTakeTheGridAndPeakChoicesOfALoneCopy)
{
    const QString gridKey = QStringLiteral("DialogSettingsAD_isGridDefault");
    const QString peakKey = QStringLiteral("DialogSettingsAD_isPeakDefault");
    struct PutBack {
        QString grid, peak;
        QVariant savedGrid = Pref(grid).value(), savedPeak = Pref(peak).value();
        ~PutBack()
        {
            // The walk on the worker sets the preferences too, and a preference set off the
            // main thread is written by the main queue later: those writes land first, then
            // the values from before the test go back.
            qvDrainMainQueue();
            Pref(grid).setValue(savedGrid);
            Pref(peak).setValue(savedPeak);
        }
    } putBack{gridKey, peakKey};
    auto scan = [&](AdMetaT& tree) {
        AdDialog scratch;
        scratch.isGrid = true;
        scratch.isPeak = false;
        scratch.setFile(dataFile());
        scratch.loadFile.set(dataFile());
        ASSERT_EQ(0, scratch.loadFile.open());
        Pref(gridKey).setValue(false);
        Pref(peakKey).setValue(true);
        EXPECT_EQ(261, tree.scanPackets(scratch, nullptr));
        {
            const AdDialog lone(scratch);
            for (int64_t i = 0; i < tree.count(); ++i) {
                EXPECT_EQ(lone.isGrid, tree.elementAt(i)->data()->first()->isGrid) << i;
                EXPECT_EQ(lone.isPeak, tree.elementAt(i)->data()->first()->isPeak) << i;
            }
        }
        scratch.loadFile.close();
    };
    AdMetaT onMain;
    scan(onMain);
    ASSERT_EQ(3, onMain.count());
    EXPECT_FALSE(onMain.elementAt(0)->data()->first()->isGrid);
    EXPECT_TRUE(onMain.elementAt(0)->data()->first()->isPeak);
    AdMetaT onWorker;
    std::thread worker([&] { scan(onWorker); });
    worker.join();
    ASSERT_EQ(3, onWorker.count());
    EXPECT_TRUE(onWorker.elementAt(2)->data()->first()->isGrid);
    EXPECT_FALSE(onWorker.elementAt(2)->data()->first()->isPeak);
    // The preferences changed after a walk reach the next copy.
    Pref(gridKey).setValue(true);
    const AdDialog after(*onMain.elementAt(0)->data()->first());
    EXPECT_TRUE(after.isGrid);
}

TEST_F(MetaTest, ScanOfAMissingFileDoesNotStart)
{
    AdMeta m;
    fileT missing = adfix::fileAt(dir.filePath("none.dta"));
    EXPECT_EQ(256, m.scanDataFile(missing));
    EXPECT_FALSE(m.scanning);
    fileT empty;
    EXPECT_EQ(256, m.scanDataFile(empty));
}

TEST_F(MetaTest, OpenerSequenceShowsTheOverlayOfTheRequestedPacket)
{
    auto* m = new AdMeta;
    fileT f = dataFile();
    ASSERT_EQ(0, m->scanDataFile(f));
    ASSERT_EQ(0, m->createWindow());
    m->setFile(f);
    m->fpos = positions[2];   // c1s0002
    m->header_overwritable = false;
    EXPECT_EQ(0, m->selectRecordAtPosition(1, 0, 0));
    m->waitForScan();
    EXPECT_EQ(1, m->currentOverlay);   // sorted: c1s0001, c1s0002, c1s0003
    EXPECT_TRUE(m->recordShown);
    EXPECT_EQ(QStringLiteral("c1s0002"), m->dataIDString());
    EXPECT_EQ(2, m->currentRow);
    EXPECT_EQ(QStringLiteral("cell"), m->window()->title());
    ASSERT_EQ(1, m->groups.count());
    EXPECT_TRUE(m->groups.data()->first()->databuf_valid);
    EXPECT_EQ(20, m->channelData(0)[0]);
    // Three overlays: the overlay number control runs from 1 to 3.
    auto* box = qobject_cast<QSpinBox*>(m->viewWithTag(AdDialog::kTagOverlayNumber));
    ASSERT_NE(nullptr, box);
    EXPECT_FALSE(m->isControlHidden(AdDialog::kTagOverlayNumber));
    EXPECT_EQ(3, box->maximum());
    EXPECT_EQ(2, box->value());
    // Stepping past the last overlay answers 261 and leaves the shown one.
    EXPECT_EQ(0, m->readSweep(1, 1, 0));
    EXPECT_EQ(2, m->currentOverlay);
    EXPECT_EQ(261, m->readSweep(1, 1, 0));
    EXPECT_EQ(2, m->currentOverlay);
    EXPECT_EQ(QStringLiteral("c1s0003"), m->dataIDString());
    // The scanned tree is trivial: closing writes no index file.
    delete m;
    EXPECT_FALSE(QFile::exists(path + ".meta"));
}

// The overlay number box chooses the overlay: its value was read through the text-field
// vocabulary, which knows no spin box and gave 0, so the choice was ignored.
TEST_F(MetaTest, OverlayNumberBoxChoosesTheOverlay)
{
    AdMeta* m = nullptr;
    // c1s0001, the first overlay.
    ASSERT_NO_FATAL_FAILURE(adfix::openMetaWindowAt(m, dataFile(), positions[1]));
    auto* box = qobject_cast<QSpinBox*>(m->viewWithTag(AdDialog::kTagOverlayNumber));
    ASSERT_NE(nullptr, box);
    ASSERT_EQ(3, box->maximum());
    ASSERT_EQ(0, m->currentOverlay);
    box->setValue(3);
    EXPECT_EQ(2, m->currentOverlay);
    EXPECT_EQ(QStringLiteral("c1s0003"), m->dataIDString());
    // The scanned tree is trivial: closing writes no index file.
    delete m;
    EXPECT_FALSE(QFile::exists(path + ".meta"));
}

// A row the window selects itself is brought into the list's view: the overlay typed into the
// overlay number box, a sweep step and the steps to either end of a long file. The list stayed
// where it was, so the selected row lay out of sight below or above the visible rows.
TEST_F(MetaTest, RowSelectedByTheWindowIsScrolledIntoView)
{
    const QString longPath = dir.filePath("long.dta");
    std::vector<adfix::Packet> many;
    for (int k = 1; k <= 80; ++k)
        many.push_back(adfix::rampPacket(QString::asprintf("c1s%04d", k).toStdString(), k, 1700000000 + k));
    adfix::writeFile(longPath, many);
    AdMeta* m = nullptr;
    ASSERT_NO_FATAL_FAILURE(adfix::openMetaWindowAt(m, adfix::fileAt(longPath), 0));
    m->show();
    QCoreApplication::processEvents();
    AdMetaBrowser& b = m->metaBrowser()->browser;
    QTreeView* view = b.outlineView();
    ASSERT_NE(nullptr, view);
    ASSERT_EQ(80, b.rows.count());
    auto* box = qobject_cast<QSpinBox*>(m->viewWithTag(AdDialog::kTagOverlayNumber));
    ASSERT_NE(nullptr, box);
    // Whether a row lies wholly between the top and the bottom of the list's visible part.
    const auto rowShown = [&](int64_t id) {
        QCoreApplication::processEvents();
        ListViewItem* it = b.root->find(uint64_t(id));
        if (!it)
            return false;
        const QRect r = view->visualRect(b.model()->indexForItem(it));
        return r.isValid() && r.top() >= 0 && r.bottom() < view->viewport()->height();
    };
    const auto currentRowShown = [&] { return rowShown(m->currentRow); };
    ASSERT_TRUE(currentRowShown()) << "the first row, at the top";
    ASSERT_FALSE(rowShown(75)) << "the list shows fewer than 75 rows";
    const struct {
        const char* how;
        std::function<void()> select;
        int64_t overlay;
    } cases[] = {
        {"overlay number 75", [&] { box->setValue(75); }, 74},
        {"overlay number 3", [&] { box->setValue(3); }, 2},
        {"the last sweep", [&] { EXPECT_EQ(0, m->readSweep(2, 0, 0)); }, 79},
        {"the first sweep", [&] { EXPECT_EQ(0, m->readSweep(0, 0, 0)); }, 0},
        {"overlay number 40", [&] { box->setValue(40); }, 39},
        {"a step on", [&] { EXPECT_EQ(0, m->readSweep(1, 1, 0)); }, 40},
    };
    for (const auto& c : cases) {
        c.select();
        EXPECT_EQ(c.overlay, m->currentOverlay) << c.how;
        EXPECT_EQ(c.overlay + 1, m->currentRow) << c.how;
        EXPECT_TRUE(currentRowShown()) << c.how;
    }
    delete m;
}

TEST_F(MetaTest, IndexFileGroupsRecordsAndIsWrittenBackWhenNotTrivial)
{
    AdMetaIndex index;
    index.dataFileName = "cell.dta";
    index.windowWidth = 700;
    index.windowHeight = 300;
    AdMetaIndex::Overlay o1;
    AdMetaIndex::Group pair;
    pair.name = "pair";
    pair.positions = {uint32_t(positions[0]), uint32_t(positions[2])};
    o1.groups.push_back(pair);
    AdMetaIndex::Overlay o2;
    AdMetaIndex::Group single;
    single.positions = {uint32_t(positions[1])};
    o2.groups.push_back(single);
    index.overlays = {o1, o2};
    fileT indexFile = adfix::fileAt(path + ".meta");
    ASSERT_EQ(0, writeAdMetaIndexFile(indexFile, index));

    {
        AdMeta m;
        fileT reading = adfix::fileAt(path + ".meta");
        ASSERT_EQ(0, m.readMetaFile(reading));
        ASSERT_EQ(2, m.tree.count());
        AdMeanT* g = m.tree.elementAt(0)->data();
        ASSERT_EQ(2, g->count());
        EXPECT_STREQ("pair", g->name.text());
        EXPECT_STREQ("c1s0003", g->elementAt(0)->data_id);
        EXPECT_STREQ("c1s0002", g->elementAt(1)->data_id);
        EXPECT_EQ(700, m.storedSize[0]);
        EXPECT_EQ(QStringLiteral("cell.dta"), m.datafile.url.fileName());
        // The packet of the second record is in the first overlay; showing it loads both
        // records and their mean.
        m.fpos = positions[2];
        ASSERT_EQ(0, m.readSweep(1, 0, 0));
        EXPECT_EQ(0, m.currentOverlay);
        ASSERT_EQ(1, m.groups.count());
        AdMeanT* shown = m.groups.data();
        ASSERT_EQ(0, shown->mean.count() > 0 ? 0 : 1);
        EXPECT_EQ((0 + 20) / 2, *shown->mean.at(0, 0));
        EXPECT_EQ((199 + 219) / 2, *shown->mean.at(199, 0));
        EXPECT_EQ(QStringLiteral("c1s0003"), m.dataIDString());
    }
    // The window's destruction saved the tree: reading the file again gives the same groups.
    AdMetaIndex back;
    fileT again = adfix::fileAt(path + ".meta");
    ASSERT_EQ(0, readAdMetaIndexFile(again, &back));
    ASSERT_EQ(2u, back.overlays.size());
    EXPECT_EQ(2u, back.overlays[0].groups[0].positions.size());
    EXPECT_EQ("pair", back.overlays[0].groups[0].name);
}

TEST_F(MetaTest, IndexFileFailures)
{
    AdMeta m;
    fileT missing = adfix::fileAt(path + ".meta");
    EXPECT_EQ(256, m.readMetaFile(missing));

    // A group whose records come from boards with other interval steps is refused.
    adfix::Packet other = adfix::rampPacket("c1s0009", 0);
    other.board = 1;
    const QString mixed = dir.filePath("mixed.dta");
    adfix::writeFile(mixed, {packets[0], other});
    AdMetaIndex index;
    index.dataFileName = "mixed.dta";
    AdMetaIndex::Overlay o;
    AdMetaIndex::Group g;
    g.positions = {0, uint32_t(adfix::packetSize(packets[0]))};
    o.groups.push_back(g);
    index.overlays = {o};
    fileT indexFile = adfix::fileAt(mixed + ".meta");
    ASSERT_EQ(0, writeAdMetaIndexFile(indexFile, index));
    fileT reading = adfix::fileAt(mixed + ".meta");
    EXPECT_EQ(256, m.readMetaFile(reading));
    // What was appended before the failure stays.
    ASSERT_EQ(1, m.tree.count());
    EXPECT_EQ(1, m.tree.data()->data()->count());

    // An index naming a data file that is not there.
    index.dataFileName = "gone.dta";
    fileT goneIndex = adfix::fileAt(dir.filePath("x.dta.meta"));
    ASSERT_EQ(0, writeAdMetaIndexFile(goneIndex, index));
    fileT goneReading = adfix::fileAt(dir.filePath("x.dta.meta"));
    EXPECT_EQ(256, m.readMetaFile(goneReading));
}

// The data file renamed with its index: the index still names the old file, so it cannot be
// read and the window falls back to the scan. Closing that window kept the trivial scanned tree
// by deleting the index file, and with it the user's groups and names.
TEST_F(MetaTest, IndexThatCouldNotBeReadWasDeletedAtClose)
{
    AdMetaIndex index;
    index.dataFileName = "before-rename.dta";
    AdMetaIndex::Overlay o;
    AdMetaIndex::Group pair;
    pair.name = "pair";
    pair.positions = {uint32_t(positions[0]), uint32_t(positions[2])};
    o.groups.push_back(pair);
    index.overlays = {o};
    fileT indexFile = adfix::fileAt(path + ".meta");
    ASSERT_EQ(0, writeAdMetaIndexFile(indexFile, index));
    {
        // The opener's order: the index, and the scan when it cannot be read.
        AdMeta m;
        fileT reading = adfix::fileAt(path + ".meta");
        ASSERT_EQ(256, m.readMetaFile(reading));
        fileT f = dataFile();
        ASSERT_EQ(0, m.scanDataFile(f));
        m.waitForScan();
        EXPECT_EQ(3, m.tree.count());
        messageT close;
        close.code = 30054;
        EXPECT_EQ(0, m.doCommand(&close));
    }
    AdMetaIndex back;
    fileT again = adfix::fileAt(path + ".meta");
    ASSERT_EQ(0, readAdMetaIndexFile(again, &back));
    ASSERT_EQ(1u, back.overlays.size());
    EXPECT_EQ("pair", back.overlays[0].groups[0].name);
    EXPECT_EQ("before-rename.dta", back.dataFileName);

    // A window that found no unreadable index still deletes one for a trivial tree.
    {
        AdMeta m;
        fileT f = dataFile();
        ASSERT_EQ(0, m.scanDataFile(f));
        m.waitForScan();
    }
    EXPECT_FALSE(QFile::exists(path + ".meta"));
}

// The scan's scratch record is a window object: the worker leaves it alone when it is done, and
// the main thread deletes it when it takes the scan's end. (It was deleted on the worker.)
TEST_F(MetaTest, ScanScratchRecordIsDeletedOnTheMainThread)
{
    AdMeta m;
    fileT f = dataFile();
    const int64_t base = AdDialog::liveCount();
    ASSERT_EQ(0, m.scanDataFile(f));
    m.waitForScan();
    // What the tree holds after a scan; scanning again rebuilds the same tree.
    const int64_t held = AdDialog::liveCount() - base;
    ASSERT_EQ(0, m.scanDataFile(f));
    // Without running the main queue, wait for the tree and the scratch record to stand and stay:
    // the worker is done once everything is appended, and the scratch must then still live.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int64_t stableFor = 0;
    while (stableFor < 30 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stableFor = AdDialog::liveCount() - base == held + 1 ? stableFor + 1 : 0;
    }
    EXPECT_EQ(held + 1, AdDialog::liveCount() - base);
    m.waitForScan();
    EXPECT_EQ(held, AdDialog::liveCount() - base);
    EXPECT_FALSE(m.scanning);
}

TEST_F(MetaTest, TreeDeletesItsOverlaysGroupsAndRecords)
{
    AdDialog r;
    r.interval_unit = 5;
    r.setDataID("t1", false);
    const int64_t before = AdDialog::liveCount();
    {
        AdMetaT tree;
        ASSERT_EQ(0, tree.appendRecordAsOverlay(r));
        ASSERT_EQ(0, tree.appendRecordAsOverlay(r));
        AdMeanT g;
        g.appendRecord(r, false);
        g.appendRecord(r, false);
        ASSERT_EQ(0, tree.appendGroupAsOverlay(g));
        EXPECT_EQ(3, tree.count());
        EXPECT_FALSE(tree.isTrivial());
        EXPECT_EQ(before + 2 + 2 + 2, AdDialog::liveCount());
    }
    EXPECT_EQ(before, AdDialog::liveCount());
}

TEST_F(MetaTest, DeletingAMarkedLastRecordTakesItsGroupAndOverlay)
{
    AdDialog r;
    r.setDataID("m1", false);
    AdMetaT tree;
    tree.appendRecordAsOverlay(r);
    tree.appendRecordAsOverlay(r);
    AdMultiT* second = tree.elementAt(1);
    AdMetaRec row;
    row.overlay = 0;
    row.group = 0;
    row.record = 0;
    tree.markItem(row);
    tree.deleteMarked();
    ASSERT_EQ(1, tree.count());
    EXPECT_EQ(second, tree.elementAt(0));
    EXPECT_TRUE(tree.isTrivial());
}

// What is left of a tree of two overlays (a b | c) and (d) after one row is marked and the marks
// are deleted; rows that name no node of the tree delete nothing.
TEST_F(MetaTest, MarkedRowsDeleteTheirNodeAndWhatItEmptied)
{
    auto record = [](const char* id) {
        AdDialog r;
        r.setDataID(id, false);
        return r;
    };
    auto build = [&](AdMetaT& tree) {
        AdDialog a = record("a"), b = record("b"), c = record("c"), d = record("d");
        AdMultiT first;
        AdMeanT ab;
        ASSERT_EQ(0, ab.appendRecord(a, false));
        ASSERT_EQ(0, ab.appendRecord(b, false));
        ASSERT_EQ(0, first.appendGroup(ab, false));
        ASSERT_EQ(0, first.addRecordAsGroup(c, false));
        tree.add(first);
        ASSERT_EQ(0, tree.appendRecordAsOverlay(d));
    };
    auto shape = [](const AdMetaT& tree) {
        std::string out;
        for (int64_t i = 0; i < tree.count(); ++i) {
            const AdMultiT* o = tree.elementAt(i);
            out += i ? " / " : "";
            for (int64_t j = 0; j < o->count(); ++j) {
                const AdMeanT* g = o->elementAt(j);
                out += j ? " | " : "";
                for (int64_t k = 0; k < g->count(); ++k)
                    out += (k ? " " : "") + std::string(g->elementAt(k)->data_id);
            }
        }
        return out;
    };
    const struct {
        int32_t overlay, group, record;
        const char* left;
    } cases[] = {
        {0, -1, -1, "d"},
        {0, 0, -1, "c / d"},
        {0, 0, 1, "a | c / d"},
        {0, 1, 0, "a b / d"},
        {1, 0, 0, "a b | c"},
        {1, -1, -1, "a b | c"},
        {0, -1, 0, "a b | c / d"},   // a record row needs its group
        {2, -1, -1, "a b | c / d"},
        {0, 2, -1, "a b | c / d"},
        {0, 0, 2, "a b | c / d"},
    };
    for (const auto& t : cases) {
        AdMetaT tree;
        build(tree);
        ASSERT_EQ("a b | c / d", shape(tree));
        AdMetaRec row;
        row.overlay = t.overlay;
        row.group = t.group;
        row.record = t.record;
        tree.markItem(row);
        tree.deleteMarked();
        EXPECT_EQ(t.left, shape(tree)) << "row " << t.overlay << ' ' << t.group << ' ' << t.record;
    }
}

TEST_F(MetaTest, OneOverlayHidesTheOverlayNumber)
{
    const QString single = dir.filePath("one.dta");
    adfix::writeFile(single, {packets[0]});
    AdMeta m;
    fileT f = adfix::fileAt(single);
    ASSERT_EQ(0, m.scanDataFile(f));
    ASSERT_EQ(0, m.createWindow());
    m.waitForScan();
    m.fpos = 0;
    ASSERT_EQ(0, m.selectRecordAtPosition(1, 0, 0));
    EXPECT_TRUE(m.isControlHidden(AdDialog::kTagOverlayNumber));
    m.fpos = 12345;   // in no overlay
    EXPECT_EQ(256, m.seekOverlay(1, 0));
    EXPECT_EQ(0, m.currentOverlay);
}

TEST_F(MetaTest, EditsOfTheShownOverlayGoBackIntoItsFirstRecord)
{
    AdMeta m;
    fileT f = dataFile();
    ASSERT_EQ(0, m.scanDataFile(f));
    m.waitForScan();
    m.fpos = positions[1];   // c1s0001, overlay 0 after sorting
    ASSERT_EQ(0, m.selectRecordAtPosition(1, 0, 0));
    ASSERT_EQ(0, m.currentOverlay);
    EXPECT_EQ(0, m.setDisplayRange(0.005, 0.01));
    ASSERT_EQ(0, m.readSweep(1, 1, 0));
    AdDialog* left = m.tree.elementAt(0)->data()->first();
    EXPECT_DOUBLE_EQ(0.005, left->disp_starttime);
    EXPECT_DOUBLE_EQ(0.01, left->disp_stoptime);
    // The overlay now shown keeps its own stored range.
    EXPECT_DOUBLE_EQ(0.0, m.disp_starttime);
    // Coming back shows the edited range.
    ASSERT_EQ(0, m.readSweep(1, -1, 0));
    EXPECT_DOUBLE_EQ(0.005, m.disp_starttime);
}

// The window's correlation analysis is the shown record's: each overlay shows the correlation
// settings of its first record, and what was set while an overlay was shown goes back into that
// record (the window's copy and the tree's), so that coming back shows it again. The window's
// correlation stayed the same whatever record was shown. The panel (open, mode) stays the
// window's.
TEST_F(MetaTest, CorrelationStayedTheSameWhateverRecordWasShown)
{
    AdMeta m;
    scanAndShowFirstOverlay(m);
    ASSERT_NE(m.correlation, nullptr);
    AdDialogCorrelation& c = *m.correlation;
    c.panelOpen = true;
    c.mode = AdDialogCorrelation::kModeCorrelate;
    c.scanning = true;
    c.lineCount = 7;
    c.settings.binFactor = 5;
    c.settingsTaken = true;
    ASSERT_EQ(0, m.readSweep(1, 1, 0));
    ASSERT_EQ(1, m.currentOverlay);
    // Overlay 1's record has no analysis of its own set: the window shows none either.
    EXPECT_FALSE(m.correlation->scanning);
    EXPECT_EQ(m.correlation->lineCount, 0.0);
    EXPECT_EQ(m.correlation->settings.binFactor, 0);
    EXPECT_FALSE(m.correlation->settingsTaken);
    EXPECT_TRUE(m.correlation->panelOpen);
    EXPECT_EQ(m.correlation->mode, AdDialogCorrelation::kModeCorrelate);
    // The record left keeps what was set, in the tree.
    AdDialog* left = m.tree.elementAt(0)->data()->first();
    ASSERT_NE(left->correlation, nullptr);
    EXPECT_TRUE(left->correlation->scanning);
    EXPECT_EQ(left->correlation->lineCount, 7.0);
    EXPECT_EQ(left->correlation->settings.binFactor, 5);
    // Set on overlay 1 too, then back: overlay 0's comes back, overlay 1's stays with it.
    m.correlation->lineCount = 3;
    ASSERT_EQ(0, m.readSweep(1, -1, 0));
    ASSERT_EQ(0, m.currentOverlay);
    EXPECT_TRUE(m.correlation->scanning);
    EXPECT_EQ(m.correlation->lineCount, 7.0);
    EXPECT_EQ(m.correlation->settings.binFactor, 5);
    EXPECT_TRUE(m.correlation->settingsTaken);
    EXPECT_EQ(m.tree.elementAt(1)->data()->first()->correlation->lineCount, 3.0);
    // Its own copy, not the record's: changing the window's changes no record until it is left.
    m.correlation->lineCount = 9;
    EXPECT_EQ(left->correlation->lineCount, 7.0);
}

TEST_F(MetaTest, WillCloseSavesANonTrivialTreeAndLogAnswersTheSummary)
{
    AdMeta m;
    fileT f = dataFile();
    ASSERT_EQ(0, m.scanDataFile(f));
    m.waitForScan();
    // Merge the first two overlays' records into one group.
    AdMeanT* first = m.tree.elementAt(0)->data();
    ASSERT_EQ(0, first->appendRecord(*m.tree.elementAt(1)->data()->first(), false));
    m.tree.removeContainer(m.tree.containerAt(1), true);
    messageT close;
    close.code = 30054;
    EXPECT_EQ(0, m.doCommand(&close));
    AdMetaIndex back;
    fileT index = adfix::fileAt(path + ".meta");
    ASSERT_EQ(0, readAdMetaIndexFile(index, &back));
    ASSERT_EQ(2u, back.overlays.size());
    EXPECT_EQ(2u, back.overlays[0].groups[0].positions.size());

    m.fpos = positions[0];
    ASSERT_EQ(0, m.readSweep(1, 0, 0));
    cstring text(int32_t(20000));
    messageT log;
    log.code = 30060;
    log.value1 = reinterpret_cast<int64_t>(&text);
    EXPECT_EQ(0, m.doCommand(&log));
    EXPECT_TRUE(QString::fromUtf8(text.text()).contains(QStringLiteral("chan#=2")));
}

TEST_F(MetaTest, StoredDataFileNameWithSlashOrDotDotLeftTheFolder)
{
    // A data file one folder up, and one in a sub-folder: an index must reach neither.
    QDir(dir.path()).mkdir("inner");
    QDir(dir.path()).mkdir("sub");
    adfix::writeFile(dir.filePath("outside.dta"), {packets[0]});
    adfix::writeFile(dir.filePath("sub/cell.dta"), {packets[0]});
    struct Case {
        const char* stored;
        statusT expected;
        const char* dataFile;   // the window's data file afterwards, when read
    };
    const Case cases[] = {
        {"../outside.dta", 256, nullptr},   // "outside.dta" is not in "inner"
        {"..", 256, nullptr},
        {"../sub/cell.dta", 0, "inner/cell.dta"},
    };
    adfix::writeFile(dir.filePath("inner/cell.dta"), {packets[0]});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        AdMetaIndex index;
        index.dataFileName = c.stored;
        AdMetaIndex::Overlay o;
        AdMetaIndex::Group g;
        g.positions = {0};
        o.groups.push_back(g);
        index.overlays = {o};
        fileT indexFile = adfix::fileAt(dir.filePath("inner/x.dta.meta"));
        ASSERT_EQ(0, writeAdMetaIndexFile(indexFile, index));
        AdMeta m;
        fileT reading = adfix::fileAt(dir.filePath("inner/x.dta.meta"));
        EXPECT_EQ(c.expected, m.readMetaFile(reading));
        if (c.dataFile) {
            EXPECT_EQ(dir.filePath(c.dataFile), m.datafile.url.toLocalFile());
        }
        m.tree.deleteAll();
    }
}

TEST_F(MetaTest, IndexPositionsNamedTheWrongPacketPast4GiB)
{
    // A sparse data file: a first packet of almost 4 GiB, then one that crosses the 4 GiB mark,
    // then one that starts past it; the index stores only the low 32 bits of its position.
    const int64_t nearSize = (int64_t(1) << 32) - 1000;
    std::vector<uint8_t> first = adfix::packetBytes(adfix::rampPacket("c1huge", 0));
    adfix::put32(first, 0, uint32_t(nearSize));
    const std::vector<uint8_t> second = adfix::packetBytes(adfix::rampPacket("c1near", 20));
    const std::vector<uint8_t> third = adfix::packetBytes(adfix::rampPacket("c1far", 40));
    const int64_t far = nearSize + int64_t(second.size());
    ASSERT_GT(far, int64_t(0xffffffff));
    const QString big = dir.filePath("big.dta");
    {
        QFile out(big);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        auto put = [&](const std::vector<uint8_t>& b) {
            return out.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) == qint64(b.size());
        };
        ASSERT_TRUE(put(first));
        const uint32_t trailer = uint32_t(nearSize);
        ASSERT_TRUE(out.seek(nearSize - 4));
        ASSERT_EQ(4, out.write(reinterpret_cast<const char*>(&trailer), 4));
        ASSERT_TRUE(put(second));
        ASSERT_TRUE(put(third));
    }
    writeOneGroupIndex(big, {uint32_t(far), uint32_t(nearSize)});
    {
        AdMeta m;
        fileT reading = adfix::fileAt(big + ".meta");
        EXPECT_EQ(0, m.readMetaFile(reading));
        ASSERT_EQ(1, m.tree.count());
        AdMeanT* group = m.tree.data()->data();
        ASSERT_EQ(2, group->count());
        EXPECT_EQ(far, group->elementAt(0)->fpos);
        EXPECT_STREQ("c1far", group->elementAt(0)->data_id);
        EXPECT_STREQ("c1near", group->elementAt(1)->data_id);
        m.tree.deleteAll();
    }
    QFile::remove(big);
}

namespace {

// The data IDs of each overlay's records, group by group: "c1s0001+c1s0002|..." per overlay.
std::vector<std::string> overlayIDs(AdMeta& m)
{
    std::vector<std::string> out;
    for (int64_t i = 0; i < m.tree.count(); ++i) {
        std::string s;
        AdMultiT* o = m.tree.elementAt(i);
        for (int64_t g = 0; g < o->count(); ++g) {
            if (g)
                s += '|';
            for (int64_t r = 0; r < o->elementAt(g)->count(); ++r)
                s += (r ? "+" : "") + std::string(o->elementAt(g)->elementAt(r)->data_id);
        }
        out.push_back(s);
    }
    return out;
}

// The browser row showing the record with that data ID.
uint64_t rowOfRecord(AdMeta& m, const char* id)
{
    AdMetaBrowser& b = m.metaBrowser()->browser;
    for (int64_t i = 0; i < b.rows.count(); ++i) {
        const AdMetaRec* r = b.rows.elementAt(i);
        AdMultiT* o = m.tree.elementAt(r->overlay);
        AdMeanT* g = o && r->group >= 0 ? o->elementAt(r->group) : nullptr;
        AdDialog* rec = g && r->record >= 0 ? g->elementAt(r->record) : nullptr;
        if (rec && std::string(rec->data_id) == id)
            return uint64_t(i + 1);
    }
    return 0;
}

void addRowID(listT<unsigned long>& ids, uint64_t id)
{
    const int64_t n = ids.count();
    if (ids.resize(n + 1) == 0)
        *ids.elementAt(n) = static_cast<unsigned long>(id);
}

bool dragRows(AdMeta& from, std::vector<uint64_t> rows, AdMeta& to, uint64_t target)
{
    auto pb = PasteboardNS::makeUnique();
    listT<unsigned long> ids;
    for (uint64_t r : rows)
        addRowID(ids, r);
    if (!from.metaBrowser()->browser.addDragItems(ids, pb.get()))
        return false;
    const bool taken = to.metaBrowser()->browser.receiveDrag(pb.get(), target, -1);
    qvDrainMainQueue();
    return taken;
}

} // namespace

// Within one window a drop moves rows: a record onto a lone record of a one-group overlay
// becomes a new group there; a record dropped on empty space becomes an overlay of its own.
// A whole overlay cannot go into another one.
TEST_F(MetaTest, DraggingRowsWithinAWindowMovesThem)
{
    AdMeta m;
    fileT f = dataFile();
    ASSERT_EQ(0, m.scanDataFile(f));
    m.waitForScan();
    ASSERT_EQ((std::vector<std::string>{"c1s0001", "c1s0002", "c1s0003"}), overlayIDs(m));
    ASSERT_TRUE(dragRows(m, {rowOfRecord(m, "c1s0003")}, m, rowOfRecord(m, "c1s0001")));
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0003", "c1s0002"}), overlayIDs(m));

    ASSERT_TRUE(dragRows(m, {rowOfRecord(m, "c1s0003")}, m, 0));
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002", "c1s0003"}), overlayIDs(m));

    // A record onto a lone record of a two-group overlay joins that record's group.
    ASSERT_TRUE(dragRows(m, {rowOfRecord(m, "c1s0002")}, m, rowOfRecord(m, "c1s0001")));
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0002", "c1s0003"}), overlayIDs(m));
    ASSERT_TRUE(dragRows(m, {rowOfRecord(m, "c1s0003")}, m, rowOfRecord(m, "c1s0002")));
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0002+c1s0003"}), overlayIDs(m));

    AdMetaBrowser& b = m.metaBrowser()->browser;
    uint64_t groupRow = 0, overlayRow = 0;
    for (int64_t i = 0; i < b.rows.count(); ++i) {
        const AdMetaRec* r = b.rows.elementAt(i);
        if (r->group >= 0 && r->record < 0)
            groupRow = uint64_t(i + 1);
        if (r->group < 0)
            overlayRow = uint64_t(i + 1);
    }
    ASSERT_NE(0u, groupRow);
    ASSERT_NE(0u, overlayRow);
    EXPECT_FALSE(dragRows(m, {overlayRow}, m, groupRow));
    EXPECT_EQ(270, b.lastDropStatus);
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0002+c1s0003"}), overlayIDs(m));

    // A record dropped on a group row is appended to that group.
    ASSERT_TRUE(dragRows(m, {rowOfRecord(m, "c1s0001")}, m, groupRow));
    EXPECT_EQ((std::vector<std::string>{"c1s0001+c1s0002+c1s0003"}), overlayIDs(m));
}

// Between two windows a drop copies; data naming a window that went away, of another process or
// damaged, and any drop while the scan runs, are refused.
TEST_F(MetaTest, DraggingRowsBetweenWindowsCopiesAndBadDataIsRefused)
{
    AdMeta a, b;
    fileT f = dataFile();
    ASSERT_EQ(0, a.scanDataFile(f));
    a.waitForScan();
    ASSERT_TRUE(dragRows(a, {rowOfRecord(a, "c1s0002")}, b, 0));
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002", "c1s0003"}), overlayIDs(a));
    EXPECT_EQ((std::vector<std::string>{"c1s0002"}), overlayIDs(b));

    auto pb = PasteboardNS::makeUnique();
    listT<unsigned long> ids;
    addRowID(ids, rowOfRecord(a, "c1s0001"));
    ASSERT_TRUE(a.metaBrowser()->browser.addDragItems(ids, pb.get()));
    const QByteArray good = pb->dataForType(QStringLiteral("meta"));
    const QByteArray rest = good.mid(good.indexOf('\n'));
    const QByteArray pid = QByteArray::number(qint64(QCoreApplication::applicationPid()));
    const QByteArray cases[] = {QByteArray("1 1") + rest, pid + " 999999999" + rest, good.left(good.indexOf('\n')) + "\n7 0 0\n",
                                good.left(good.indexOf('\n')) + "\nx y\n", QByteArray()};
    for (const QByteArray& c : cases) {
        pb->declareTypes(QStringList{QStringLiteral("meta")});
        pb->setData(c, QStringLiteral("meta"));
        EXPECT_FALSE(b.metaBrowser()->browser.receiveDrag(pb.get(), 0, -1)) << c.toStdString();
    }
    qvDrainMainQueue();
    EXPECT_EQ(1, b.tree.count());

    pb->declareTypes(QStringList{QStringLiteral("meta")});
    pb->setData(good, QStringLiteral("meta"));
    b.scanning = true;
    EXPECT_FALSE(b.metaBrowser()->browser.receiveDrag(pb.get(), 0, -1));
    b.scanning = false;
    qvDrainMainQueue();
    EXPECT_EQ(1, b.tree.count());
}

// With the Option key a drop on a row distributes: the dragged rows, in overlay order, go one
// each to the overlays from the target's on; past the last overlay the drop ends refused.
TEST_F(MetaTest, DistributingDroppedRowsOverOverlays)
{
    AdMeta a, b;
    fileT f = dataFile();
    ASSERT_EQ(0, a.scanDataFile(f));
    a.waitForScan();
    fileT g = dataFile();
    ASSERT_EQ(0, b.scanDataFile(g));
    b.waitForScan();
    auto pb = PasteboardNS::makeUnique();
    listT<unsigned long> ids;
    addRowID(ids, rowOfRecord(a, "c1s0002"));
    addRowID(ids, rowOfRecord(a, "c1s0001"));
    ASSERT_TRUE(a.metaBrowser()->browser.addDragItems(ids, pb.get()));
    // Dropped on c1s0001's overlay: c1s0001 (overlay 0 in a) goes there, c1s0002 to the next.
    ASSERT_TRUE(b.metaBrowser()->browser.receiveRows(pb.get(), rowOfRecord(b, "c1s0001"), true));
    qvDrainMainQueue();
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0001", "c1s0002|c1s0002", "c1s0003"}), overlayIDs(b));
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002", "c1s0003"}), overlayIDs(a));

    EXPECT_FALSE(b.metaBrowser()->browser.receiveRows(pb.get(), rowOfRecord(b, "c1s0003"), true));
    EXPECT_EQ(256, b.metaBrowser()->browser.lastDropStatus);
    qvDrainMainQueue();
    // The browser sorts overlays by their first data ID; two now start with c1s0001.
    std::vector<std::string> ids2 = overlayIDs(b);
    std::sort(ids2.begin(), ids2.end());
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0001", "c1s0001|c1s0003", "c1s0002|c1s0002"}), ids2)
        << "the first row went in before the second was refused";
}

// ---- context menu, selected records and the exports of several records --------------------------

namespace {

// A window on the three-packet file with c1s0003 moved into c1s0002's group, the browser bound to
// its outline view, and the export preferences and file panel put back afterwards.
struct MetaMenuTest : MetaTest {
    void SetUp() override
    {
        MetaTest::SetUp();
        for (const char* key : {"ViewAdExportAsText_tab", "ViewAdExportAsText_singleFile",
                                "ViewAdExportAsText_titleAtTopLine", "ViewAdExportAsIgorBinary_fileType",
                                "exportABFconcat", "exportABFchan1", "exportABFchan2"})
            savedPrefs.emplace_back(QString::fromLatin1(key), Pref(QString::fromLatin1(key)).value());
        Pref(QStringLiteral("ViewAdExportAsText_tab")).setValue(false);
        Pref(QStringLiteral("ViewAdExportAsText_singleFile")).setValue(false);
        Pref(QStringLiteral("ViewAdExportAsText_titleAtTopLine")).setValue(false);
        m = new AdMeta;
        fileT f = dataFile();
        ASSERT_EQ(0, m->scanDataFile(f));
        ASSERT_EQ(0, m->createWindow());
        m->setFile(f);
        m->waitForScan();
        ASSERT_TRUE(dragRows(*m, {rowOfRecord(*m, "c1s0002")}, *m, rowOfRecord(*m, "c1s0001")));
        ASSERT_TRUE(dragRows(*m, {rowOfRecord(*m, "c1s0003")}, *m, rowOfRecord(*m, "c1s0002")));
        ASSERT_TRUE(dragRows(*m, {rowOfRecord(*m, "c1s0001")}, *m, 0));
        ASSERT_EQ((std::vector<std::string>{"c1s0001", "c1s0002+c1s0003"}), overlayIDs(*m));
        out = dir.filePath("out");
    }
    void TearDown() override
    {
        AdDialog::setFilePanel(nullptr);
        delete m;
        for (const auto& [key, v] : savedPrefs)
            Pref(key).setValue(v);
        MetaTest::TearDown();
    }
    AdMetaBrowser& browser() { return m->metaBrowser()->browser; }
    uint64_t groupRow()
    {
        for (int64_t i = 0; i < browser().rows.count(); ++i)
            if (browser().rows.elementAt(i)->group >= 0 && browser().rows.elementAt(i)->record < 0)
                return uint64_t(i + 1);
        return 0;
    }
    void select(std::vector<uint64_t> rows)
    {
        listT<unsigned long> ids;
        for (uint64_t r : rows)
            addRowID(ids, r);
        browser().selectItems(ids, 1);
    }
    std::vector<std::string> selectedIDs()
    {
        std::vector<std::string> ids;
        for (AdDialog* r : browser().selectedRecords())
            ids.emplace_back(r->data_id);
        return ids;
    }
    // Runs a Debian peer on the file and answers its output lines.
    QStringList peer(const char* script, const QString& file)
    {
        QProcess py;
        py.start("/usr/bin/python3", {"-c", script, file});
        EXPECT_TRUE(py.waitForFinished(120000));
        EXPECT_EQ(0, py.exitCode()) << py.readAllStandardError().toStdString();
        return QString::fromUtf8(py.readAllStandardOutput()).trimmed().split('\n');
    }
    AdMeta* m = nullptr;
    QString out;
    std::vector<std::pair<QString, QVariant>> savedPrefs;
};

struct MenuLine {
    int64_t tag;
    QString title;
    bool enabled;
};

std::vector<MenuLine> menuLines(menuT& menu)
{
    std::vector<MenuLine> lines;
    const QList<QAction*> actions = menu.nsMenu->actions();
    for (int64_t i = 0; i < menu.itemTags.count() && i < actions.size(); ++i)
        lines.push_back({*menu.itemTags.elementAt(i), actions[int(i)]->text(), actions[int(i)]->isEnabled()});
    return lines;
}

} // namespace

// An overlay or group row gives all its records, a record row its own; the list runs from the
// last selected row to the first and holds each record once.
TEST_F(MetaMenuTest, SelectedRecordsFollowTheRowsWithoutRepeats)
{
    select({});
    EXPECT_TRUE(selectedIDs().empty());
    select({groupRow()});
    EXPECT_EQ((std::vector<std::string>{"c1s0002", "c1s0003"}), selectedIDs());
    select({rowOfRecord(*m, "c1s0001"), rowOfRecord(*m, "c1s0003")});
    EXPECT_EQ((std::vector<std::string>{"c1s0003", "c1s0001"}), selectedIDs());
    // The group and one of its own records: that record only once.
    browser().containerOpened(groupRow());
    browser().reload();
    select({groupRow(), rowOfRecord(*m, "c1s0003")});
    EXPECT_EQ((std::vector<std::string>{"c1s0003", "c1s0002"}), selectedIDs());
}

// Every item of the tree has a row, whether its parent is open or not; the rows handed to the
// list are the top-level ones and those under open parents, a group's records only while the
// overlay above it is open as well.
TEST_F(MetaMenuTest, RowsUnderClosedParentsAreKeptButNotListed)
{
    ASSERT_TRUE(dragRows(*m, {groupRow()}, *m, rowOfRecord(*m, "c1s0001")));
    ASSERT_EQ((std::vector<std::string>{"c1s0001|c1s0002+c1s0003"}), overlayIDs(*m));
    struct Row {
        int32_t group, record;
        int64_t parent;
    };
    // Overlay row, the lone record of the first group, the second group's row and its records.
    const Row want[] = {{-1, -1, 0}, {0, 0, 1}, {1, -1, 1}, {1, 0, 3}, {1, 1, 3}};
    const struct {
        bool overlayOpen, groupOpen;
        std::vector<uint64_t> listed;
    } cases[] = {
        {false, false, {1}},
        {false, true, {1}},
        {true, false, {1, 2, 3}},
        {true, true, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "overlay open " << c.overlayOpen << ", group open " << c.groupOpen);
        m->tree.elementAt(0)->rowOpen = c.overlayOpen;
        m->tree.elementAt(0)->elementAt(1)->rowOpen = c.groupOpen;
        ASSERT_EQ(0, browser().rebuild());
        ASSERT_EQ(5, browser().rows.count());
        std::vector<uint64_t> listed;
        for (int64_t i = 0; i < 5; ++i) {
            const AdMetaRec& r = *browser().rows.elementAt(i);
            EXPECT_EQ(0, r.overlay) << i;
            EXPECT_EQ(want[i].group, r.group) << i;
            EXPECT_EQ(want[i].record, r.record) << i;
            EXPECT_EQ(want[i].parent, r.parent) << i;
            if (browser().root->find(uint64_t(i + 1)))
                listed.push_back(uint64_t(i + 1));
        }
        EXPECT_EQ(c.listed, listed);
    }
}

// An overlay or group row names the data IDs of its first and last records, "multi" for an
// overlay and for a group drawn sweep by sweep, "mean" for a group drawn by its mean; its time is
// that of its first record to that of its last, its timing that of its first record. Only the
// comment column takes a typed value: the names of overlays and groups as typed.
TEST_F(MetaMenuTest, OverlayAndGroupRowsSpanTheirRecords)
{
    ASSERT_TRUE(dragRows(*m, {groupRow()}, *m, rowOfRecord(*m, "c1s0001")));
    ASSERT_EQ((std::vector<std::string>{"c1s0001|c1s0002+c1s0003"}), overlayIDs(*m));
    auto cell = [&](uint64_t row, uint32_t column) {
        QVariant v;
        EXPECT_EQ(0, browser().itemData(row, column, &v, false)) << row << " " << column;
        return v.toString();
    };
    // Rows: the overlay, c1s0001 alone in the first group, the second group, c1s0002, c1s0003.
    EXPECT_EQ(QStringLiteral("multi c1s0001..c1s0003"), cell(1, AdMetaBrowser::kName));
    EXPECT_EQ(QStringLiteral("mean c1s0002..c1s0003"), cell(3, AdMetaBrowser::kName));
    EXPECT_EQ(QStringLiteral("c1s0002"), cell(4, AdMetaBrowser::kName));
    EXPECT_EQ(cell(2, AdMetaBrowser::kTime) + "-" + cell(5, AdMetaBrowser::kTime), cell(1, AdMetaBrowser::kTime));
    EXPECT_EQ(cell(4, AdMetaBrowser::kTime) + "-" + cell(5, AdMetaBrowser::kTime), cell(3, AdMetaBrowser::kTime));
    EXPECT_EQ(cell(2, AdMetaBrowser::kTiming), cell(1, AdMetaBrowser::kTiming));
    EXPECT_EQ(cell(4, AdMetaBrowser::kTiming), cell(3, AdMetaBrowser::kTiming));
    m->tree.elementAt(0)->elementAt(1)->sweepBySweep = true;
    EXPECT_EQ(QStringLiteral("multi c1s0002..c1s0003"), cell(3, AdMetaBrowser::kName));

    const QString overlayName = QStringLiteral("Überlagerung α");
    const QString groupName = QStringLiteral("Gruppe β");
    QVariant v = overlayName;
    EXPECT_EQ(0, browser().itemData(1, AdMetaBrowser::kComment, &v, true));
    v = groupName;
    EXPECT_EQ(0, browser().itemData(3, AdMetaBrowser::kComment, &v, true));
    EXPECT_EQ(overlayName, cell(1, AdMetaBrowser::kComment));
    EXPECT_EQ(groupName, cell(3, AdMetaBrowser::kComment));
    for (const uint32_t column : {uint32_t(AdMetaBrowser::kName), uint32_t(AdMetaBrowser::kTime),
                                  uint32_t(AdMetaBrowser::kTiming), uint32_t(999)}) {
        v = QStringLiteral("typed");
        EXPECT_EQ(kErrPropertyNotSupported, browser().itemData(4, column, &v, true)) << column;
    }
    EXPECT_EQ(QStringLiteral("c1s0002"), cell(4, AdMetaBrowser::kName));
}

// The context menu lists its seven items in order; "dismiss" needs one overlay or group row, the
// items "from multiply selected records" two rows or more. Asked only whether there is a menu, it
// builds nothing.
TEST_F(MetaMenuTest, ContextMenuItemsAndTheirEnabling)
{
    const QStringList titles = {"dismiss",
                                "export to Igor",
                                "export to Igor from multiply selected records...",
                                "export Igor binary file(s) (.ibw or .pxp)...",
                                "export text file...",
                                "export text file(s) from multiply selected records...",
                                "export Axon ABF format file(s) from multiply selected records..."};
    const std::vector<int64_t> tags = {0, 1, 2, 5, 3, 4, 6};
    const struct {
        const char* what;
        std::function<void()> choose;
        bool dismiss, multiple;
    } cases[] = {
        {"group row", [&] { select({groupRow()}); }, true, false},
        {"record row", [&] { select({rowOfRecord(*m, "c1s0001")}); }, false, false},
        {"two record rows", [&] { select({rowOfRecord(*m, "c1s0001"), rowOfRecord(*m, "c1s0002")}); }, false, true},
    };
    for (const auto& c : cases) {
        c.choose();
        menuT menu;
        menu.create(QStringLiteral("context"), nullptr);
        EXPECT_TRUE(browser().buildContextualMenu(true, &menu));
        EXPECT_EQ(0, menu.itemTags.count());
        EXPECT_TRUE(browser().buildContextualMenu(false, &menu));
        const std::vector<MenuLine> lines = menuLines(menu);
        ASSERT_EQ(7u, lines.size()) << c.what;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(tags[i], lines[i].tag) << c.what;
            EXPECT_EQ(titles[int(i)], lines[i].title) << c.what;
            const bool expected = lines[i].tag == 0 ? c.dismiss : (lines[i].tag == 2 || lines[i].tag == 4) ? c.multiple : true;
            EXPECT_EQ(expected, lines[i].enabled) << c.what << " item " << lines[i].tag;
        }
    }
    ASSERT_NE(nullptr, browser().contextualMenu) << "the outline view carries the menu";
}

// "dismiss" on a group of two records in an overlay of its own makes the second record an overlay;
// on an overlay of three groups it leaves the first group and makes two new overlays.
TEST_F(MetaMenuTest, DismissSplitsGroupsAndOverlays)
{
    select({groupRow()});
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kDismiss));
    EXPECT_EQ(0, browser().lastMenuStatus);
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002", "c1s0003"}), overlayIDs(*m));

    ASSERT_TRUE(dragRows(*m, {rowOfRecord(*m, "c1s0002")}, *m, rowOfRecord(*m, "c1s0001")));
    ASSERT_TRUE(dragRows(*m, {rowOfRecord(*m, "c1s0003")}, *m, uint64_t(browser().rowOf(0, -1, -1) + 1)));
    ASSERT_EQ((std::vector<std::string>{"c1s0001|c1s0002|c1s0003"}), overlayIDs(*m));
    select({uint64_t(browser().rowOf(0, -1, -1) + 1)});
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kDismiss));
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002", "c1s0003"}), overlayIDs(*m));

    // A record row cannot be dismissed.
    EXPECT_EQ(270, browser().dismissRow(rowOfRecord(*m, "c1s0002")));
}

// A drop that put nothing in (a whole overlay dropped on a row of another) left the window on
// the overlay it showed no longer: the list was rebuilt with the target's overlay current and
// the window switched to showing it.
TEST_F(MetaMenuTest, RefusedDropLeavesTheShownOverlay)
{
    select({groupRow()});
    ASSERT_TRUE(browser().menuCommand(AdMetaBrowser::kDismiss));
    ASSERT_TRUE(dragRows(*m, {rowOfRecord(*m, "c1s0003")}, *m, rowOfRecord(*m, "c1s0002")));
    ASSERT_EQ((std::vector<std::string>{"c1s0001", "c1s0002|c1s0003"}), overlayIDs(*m));
    const uint64_t overlayRow = uint64_t(browser().rowOf(1, -1, -1) + 1);
    ASSERT_LT(browser().rows.elementAt(int64_t(overlayRow) - 1)->group, 0);
    select({overlayRow});
    ASSERT_EQ(1, m->currentOverlay);
    ASSERT_EQ(QStringLiteral("c1s0002"), m->dataIDString());

    EXPECT_FALSE(dragRows(*m, {overlayRow}, *m, rowOfRecord(*m, "c1s0001")));
    EXPECT_EQ(270, browser().lastDropStatus);
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002|c1s0003"}), overlayIDs(*m));
    EXPECT_EQ(1, m->currentOverlay);
    EXPECT_EQ(QStringLiteral("c1s0002"), m->dataIDString());
    const listT<unsigned long> selected = browser().selectedItemIDs(0, true);
    ASSERT_EQ(1, selected.count());
    EXPECT_EQ(overlayRow, uint64_t(*selected.elementAt(0)));
}

// Double clicks: an overlay of single-record groups merges them into its first group; an
// overlay holding a group of two records is not merged; a group row of two records or more
// switches between its mean and its single sweeps, and an overlay's only group shown sweep by
// sweep becomes one group per record. Groups and records then sort by data ID.
TEST_F(MetaMenuTest, DoubleClicksMergeAnOverlaysGroupsAndSwitchAGroupsSweeps)
{
    auto rowOf = [&](int32_t o, int32_t g) {
        const int64_t i = browser().rowOf(o, g, -1);
        EXPECT_GE(i, 0) << o << " " << g;
        return uint64_t(i + 1);
    };
    // Overlay 1 is one group of two records, listed by its group row: sweep by sweep it splits.
    ASSERT_EQ(0, browser().rows.elementAt(int64_t(rowOf(1, -1) - 1))->group);
    browser().itemDoubleClicked(rowOf(1, -1));
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002|c1s0003"}), overlayIDs(*m));
    // Now an overlay row of two single-record groups: they merge.
    ASSERT_LT(browser().rows.elementAt(int64_t(rowOf(1, -1) - 1))->group, 0);
    browser().itemDoubleClicked(rowOf(1, -1));
    EXPECT_EQ((std::vector<std::string>{"c1s0001", "c1s0002+c1s0003"}), overlayIDs(*m));
    EXPECT_FALSE(m->tree.elementAt(1)->elementAt(0)->sweepBySweep);

    // An overlay with a group of two beside a single record is left as it is.
    ASSERT_TRUE(dragRows(*m, {rowOf(1, -1)}, *m, rowOfRecord(*m, "c1s0001")));
    ASSERT_EQ((std::vector<std::string>{"c1s0001|c1s0002+c1s0003"}), overlayIDs(*m));
    ASSERT_LT(browser().rows.elementAt(int64_t(rowOf(0, -1) - 1))->group, 0);
    browser().itemDoubleClicked(rowOf(0, -1));
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0002+c1s0003"}), overlayIDs(*m));
    // Its group of two switches to single sweeps and back, staying one group.
    browser().itemDoubleClicked(rowOf(0, 1));
    EXPECT_TRUE(m->tree.elementAt(0)->elementAt(1)->sweepBySweep);
    browser().itemDoubleClicked(rowOf(0, 1));
    EXPECT_FALSE(m->tree.elementAt(0)->elementAt(1)->sweepBySweep);
    EXPECT_EQ((std::vector<std::string>{"c1s0001|c1s0002+c1s0003"}), overlayIDs(*m));
}

// A comment typed into a record row's cell longer than the record's 127 bytes is cut before the
// first letter that does not fit whole: a cut inside a letter reads back with a replacement mark.
TEST_F(MetaMenuTest, ALongRecordCommentIsCutBetweenWholeLetters)
{
    const uint64_t row = rowOfRecord(*m, "c1s0003");
    ASSERT_GT(row, 0u);
    const QString a126(126, QLatin1Char('a')), a125(125, QLatin1Char('a'));
    struct Case {
        QString typed, kept;
    } cases[] = {
        {a126 + QStringLiteral("\u00b5M"), a126},                        // 2-byte letter across byte 127
        {a125 + QStringLiteral("\u20ac"), a125},                         // 3-byte letter across byte 127
        {a125 + QStringLiteral("\u00b5"), a125 + QStringLiteral("\u00b5")}, // ends exactly at 127
        {QString(130, QLatin1Char('b')), QString(127, QLatin1Char('b'))},
    };
    for (const Case& c : cases) {
        QVariant text(c.typed);
        ASSERT_EQ(0, browser().itemData(row, AdMetaBrowser::kComment, &text, true));
        QVariant shown;
        ASSERT_EQ(0, browser().itemData(row, AdMetaBrowser::kComment, &shown, false));
        EXPECT_EQ(c.kept, shown.toString()) << c.typed.size();
        EXPECT_FALSE(shown.toString().contains(QChar(0xfffd)));
    }
}

// A record row's comment cell edits the tree's copy of the record only: the packet in the data
// file keeps its comment. Group and overlay rows name the group or the overlay.
TEST_F(MetaMenuTest, EditingARecordsCommentChangesTheTreesCopyOnly)
{
    const uint64_t row = rowOfRecord(*m, "c1s0003");
    ASSERT_GT(row, 0u);
    QVariant text(QStringLiteral("bath changed"));
    ASSERT_EQ(0, browser().itemData(row, AdMetaBrowser::kComment, &text, true));
    QVariant shown;
    ASSERT_EQ(0, browser().itemData(row, AdMetaBrowser::kComment, &shown, false));
    EXPECT_EQ(QStringLiteral("bath changed"), shown.toString());
    QVariant name(QStringLiteral("pair"));
    ASSERT_EQ(0, browser().itemData(groupRow(), AdMetaBrowser::kComment, &name, true));
    EXPECT_EQ(QStringLiteral("pair"), m->tree.elementAt(1)->elementAt(0)->name.toNSString());
    QVariant time(QStringLiteral("x"));
    EXPECT_NE(0, browser().itemData(row, AdMetaBrowser::kTime, &time, true));

    AdConv stored;
    stored.setFile(dataFile());
    stored.fpos = positions[0];   // c1s0003
    ASSERT_EQ(0, stored.readFromFile(1, 0, false));
    ASSERT_STREQ("c1s0003", stored.data_id);
    EXPECT_EQ(QString::fromStdString(packets[0].comment), stored.commentString());
}

// The comment typed into the row of the record whose settings the window shows was put back to
// the window's own comment when another overlay was chosen: the window's settings go back into
// that record as the overlay is left.
TEST_F(MetaMenuTest, CommentTypedForTheShownRecordOutlivesLeavingItsOverlay)
{
    const uint64_t first = rowOfRecord(*m, "c1s0001");
    ASSERT_GT(first, 0u);
    select({first});
    ASSERT_EQ(0, m->currentOverlay);
    ASSERT_TRUE(m->recordShown);
    ASSERT_EQ(QStringLiteral("c1s0001"), m->dataIDString());
    QVariant text(QStringLiteral("bath changed"));
    ASSERT_EQ(0, browser().itemData(first, AdMetaBrowser::kComment, &text, true));
    EXPECT_EQ(QStringLiteral("bath changed"), m->commentString()) << "the window shows that record";

    select({groupRow()});
    ASSERT_EQ(1, m->currentOverlay);
    QVariant shown;
    ASSERT_EQ(0, browser().itemData(rowOfRecord(*m, "c1s0001"), AdMetaBrowser::kComment, &shown, false));
    EXPECT_EQ(QStringLiteral("bath changed"), shown.toString());
    select({rowOfRecord(*m, "c1s0001")});
    ASSERT_EQ(0, m->currentOverlay);
    EXPECT_EQ(QStringLiteral("bath changed"), m->commentString());
    EXPECT_FALSE(m->saveBackHeaderNeeded_) << "the data file is not written";
}

// The File menu's Export items of the window: 1002 after "to Igor", 1003 after "Text as File",
// 1004 and 1005 at the end, then the A/D window's own event items; enabled by the selection.
TEST_F(MetaMenuTest, ExportMenuItemsFollowTheSelection)
{
    const struct {
        std::vector<uint64_t> rows;
        bool multiple, any;
    } cases[] = {{{}, false, false}, {{1}, false, true}, {{1, 2}, true, true}};
    for (const auto& c : cases) {
        select(c.rows);
        menuT menu;
        menu.create(QStringLiteral("Export"), nullptr);
        menu.insertItem(30020, QStringLiteral("to Igor/E"), -1, 0, 0, false);
        menu.insertItem(30016, QStringLiteral("Text as File"), -1, 0, 0, false);
        EXPECT_EQ(0, sendCommand(m, 30013, reinterpret_cast<int64_t>(&menu)));
        const std::vector<MenuLine> lines = menuLines(menu);
        ASSERT_EQ(8u, lines.size());
        const int64_t order[] = {30020, 1002, 30016, 1003, 1004, 1005, 1000, 1001};
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(order[i], lines[i].tag) << i;
        EXPECT_EQ(QStringLiteral("Igor from multiply selected records"), lines[1].title);
        EXPECT_EQ(QStringLiteral("Text as file from multiply selected records"), lines[3].title);
        EXPECT_EQ(QStringLiteral("Igor binary file(s)"), lines[4].title);
        EXPECT_EQ(QStringLiteral("Axon ABF file(s)"), lines[5].title);
        EXPECT_EQ(c.multiple, lines[1].enabled);
        EXPECT_EQ(c.multiple, lines[3].enabled);
        EXPECT_EQ(c.any, lines[4].enabled);
        EXPECT_TRUE(lines[5].enabled);
    }
}

// Choosing two records and the text export writes one file per channel of each, values in units.
TEST_F(MetaMenuTest, TextExportOfSelectedRecordsWritesEachChannel)
{
    select({rowOfRecord(*m, "c1s0001"), rowOfRecord(*m, "c1s0003")});
    AdDialog::FilePanelRequest asked;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked = r;
        return out;
    });
    EXPECT_EQ(0, sendCommand(m, 30014, AdMeta::kExportTextSelected));
    EXPECT_EQ(QStringLiteral("export as text file(s)"), asked.title);
    EXPECT_EQ((QStringList{"c1s0001_1.txt", "c1s0001_2.txt", "c1s0003_1.txt", "c1s0003_2.txt"}),
              QDir(out).entryList(QDir::Files, QDir::Name));
    QFile f(out + "/c1s0001_2.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(200, lines.size());
    EXPECT_DOUBLE_EQ(5.0, lines[0].toDouble());     // channel 1 counts down from 10, 0.5 a count
    EXPECT_DOUBLE_EQ(-94.5, lines[199].toDouble());
}

// The Igor binary export from the context menu: waves files read back by python3-igor, and packed
// experiments per record through the Export menu's item.
TEST_F(MetaMenuTest, IgorBinaryExportOfSelectedRecordsReadsBackInIgorsReader)
{
    select({rowOfRecord(*m, "c1s0001"), groupRow()});
    Pref(QStringLiteral("ViewAdExportAsIgorBinary_fileType")).setValue(0);
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) { return out; });
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kIgorBinary));
    EXPECT_EQ(0, browser().lastMenuStatus);
    EXPECT_EQ((QStringList{"c1s0001_1.ibw", "c1s0001_2.ibw", "c1s0002_1.ibw", "c1s0002_2.ibw", "c1s0003_1.ibw",
                           "c1s0003_2.ibw"}),
              QDir(out).entryList(QDir::Files, QDir::Name));
    const char* readWave = "import sys\n"
                           "from igor.binarywave import load\n"
                           "w = load(sys.argv[1])['wave']\n"
                           "d = w['wData']\n"
                           "print(w['wave_header']['bname'].decode(), len(d), d[0], d[199], w['wave_header']['sfA'][0])\n";
    const QStringList wave = peer(readWave, out + "/c1s0002_1.ibw");
    ASSERT_EQ(1, wave.size());
    const QStringList f = wave[0].split(' ');
    ASSERT_EQ(5, f.size()) << wave[0].toStdString();
    EXPECT_EQ(QStringLiteral("c1s0002_1"), f[0]);
    EXPECT_EQ(QStringLiteral("200"), f[1]);
    EXPECT_DOUBLE_EQ(10.0, f[2].toDouble());   // channel 0 counts up from 20, 0.5 a count
    EXPECT_DOUBLE_EQ(109.5, f[3].toDouble());
    EXPECT_NEAR(0.1, f[4].toDouble(), 1e-9);   // ms per point

    // One packed experiment per record, chosen through the Export menu.
    Pref(QStringLiteral("ViewAdExportAsIgorBinary_fileType")).setValue(1);
    const QString packed = dir.filePath("packed");
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) { return packed; });
    EXPECT_EQ(0, sendCommand(m, 30014, AdMeta::kExportIgorBinary));
    EXPECT_EQ((QStringList{"c1s0001.pxp", "c1s0002.pxp", "c1s0003.pxp"}), QDir(packed).entryList(QDir::Files, QDir::Name));
    const char* countWaves = "import sys\n"
                             "from igor.packed import load\n"
                             "records, fs = load(sys.argv[1])\n"
                             "print(sum(1 for r in records if type(r).__name__ == 'WaveRecord'))\n";
    EXPECT_EQ(QStringList{"2"}, peer(countWaves, packed + "/c1s0003.pxp"));
}

// The ABF export from the context menu: one sweep per selected record, read back by neo.
TEST_F(MetaMenuTest, AbfExportOfSelectedRecordsReadsBackInNeo)
{
    select({rowOfRecord(*m, "c1s0001"), rowOfRecord(*m, "c1s0003")});
    Pref(QStringLiteral("exportABFconcat")).setValue(0);
    Pref(QStringLiteral("exportABFchan1")).setValue(true);
    Pref(QStringLiteral("exportABFchan2")).setValue(true);
    const QString abf = dir.filePath("two.abf");
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) { return abf; });
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kAbf));
    EXPECT_EQ(0, browser().lastMenuStatus);
    const QStringList sweeps = peer("import sys, neo\n"
                                    "b = neo.io.AxonIO(filename=sys.argv[1]).read_block(signal_group_mode='split-all')\n"
                                    "for s in b.segments:\n"
                                    "    a = s.analogsignals\n"
                                    "    print(len(a), a[0].shape[0], a[0].magnitude[0,0], a[1].magnitude[3,0])\n",
                                    abf);
    ASSERT_EQ(2, sweeps.size());
    // The selection runs from the last row to the first: c1s0003 (from 0), then c1s0001 (from 10).
    const double base[2] = {0.0, 10.0};
    for (int k = 0; k < 2; ++k) {
        const QStringList f = sweeps[k].split(' ');
        ASSERT_EQ(4, f.size()) << sweeps[k].toStdString();
        EXPECT_EQ(QStringLiteral("2"), f[0]);
        EXPECT_EQ(QStringLiteral("200"), f[1]);
        EXPECT_NEAR(base[k] * 0.5, f[2].toDouble(), 1e-3) << k;
        EXPECT_NEAR((base[k] - 3) * 0.5, f[3].toDouble(), 1e-3) << k;
    }
}

// The ABF panel as offered, after an export whose boxes were both unticked was remembered: it
// failed with "general error" and wrote nothing. Now the records' channels come ticked and the
// offered values write both; unticking every box says what to do, in an alert, and writes nothing.
TEST_F(MetaMenuTest, AbfPanelOffersTheChannelsTickedAndNamesAnEmptyChoice)
{
    select({rowOfRecord(*m, "c1s0001"), rowOfRecord(*m, "c1s0003")});
    Pref(QStringLiteral("exportABFconcat")).setValue(0);
    Pref(QStringLiteral("exportABFchan1")).setValue(false);
    Pref(QStringLiteral("exportABFchan2")).setValue(false);
    struct Offered {
        bool enabled = false, checked = false;
    };
    std::vector<Offered> offered;
    bool untickAll = false;
    QString path = dir.filePath("offered.abf");
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        offered.clear();
        for (int k = 0; k < 8; ++k) {
            auto* box = qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, adRecordsAccessory::kAbfChannel1 + k));
            offered.push_back({box && box->isEnabled(), box && box->isChecked()});
            if (box && untickAll)
                box->setChecked(false);
        }
        return path;
    });
    AlertRecorder alerts;
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kAbf));
    EXPECT_EQ(0, browser().lastMenuStatus);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join('\n').toStdString();
    ASSERT_EQ(8u, offered.size());
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(k < 2, offered[size_t(k)].enabled) << k;
        EXPECT_EQ(k < 2, offered[size_t(k)].checked) << k;
    }
    EXPECT_EQ(QStringList{QStringLiteral("2 2")},
              peer("import sys, neo\n"
                   "b = neo.io.AxonIO(filename=sys.argv[1]).read_block(signal_group_mode='split-all')\n"
                   "print(len(b.segments), len(b.segments[0].analogsignals))\n",
                   path));

    untickAll = true;
    path = dir.filePath("none.abf");
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kAbf));
    EXPECT_EQ(kErrMessage, browser().lastMenuStatus);
    ASSERT_EQ(1, alerts.texts.size());
    EXPECT_TRUE(alerts.texts[0].startsWith(QStringLiteral("Choose at least one channel"))) << alerts.texts[0].toStdString();
    EXPECT_TRUE(alerts.texts[0].contains(QStringLiteral("none.abf"))) << alerts.texts[0].toStdString();
    EXPECT_FALSE(QFile::exists(path));
    // The choice that wrote nothing is not remembered over the one that worked.
    EXPECT_TRUE(Pref(QStringLiteral("exportABFchan1")).getBool(false));

    // Nothing selected: the item says what it needs (it ended without a word), no panel comes.
    select({});
    offered.clear();
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kAbf));
    EXPECT_EQ(kErrMessage, browser().lastMenuStatus);
    EXPECT_TRUE(offered.empty());
    ASSERT_EQ(2, alerts.texts.size());
    EXPECT_EQ(QStringLiteral("Select the records to export as an ABF file in the record list first."), alerts.texts[1]);
}

// Igor Pro from several records: each record loaded, sent as waves and released again.
TEST_F(MetaMenuTest, IgorFromSelectedRecordsSendsEachRecord)
{
    adIgorExportSettings() = AdIgorExportSettings{};
    FakeIgor igor;
    HostGuard guard(&igor);
    select({groupRow()});
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kIgorSelected));
    EXPECT_EQ(0, browser().lastMenuStatus);
    EXPECT_EQ(4, igor.commands.filter("LoadWave").size()) << igor.commands.join("\n").toStdString();
    EXPECT_FALSE(igor.commands.filter("adc1s0002_1").isEmpty());
    EXPECT_FALSE(igor.commands.filter("adc1s0003_2").isEmpty());
    for (AdDialog* r : browser().selectedRecords())
        EXPECT_FALSE(r->databuf_valid) << r->data_id;

    // Igor Pro not answering: the first failure ends the export.
    igor.reply = [](const QString&) { return statusT(300); };
    EXPECT_TRUE(browser().menuCommand(AdMetaBrowser::kIgorSelected));
    EXPECT_EQ(300, browser().lastMenuStatus);
}

// The record layer's generic reads on a browser window step through its overlays (sorted by
// data ID) rather than the file's packets: the raw first packet is c1s0003 and the raw last
// c1s0002, the first and last overlays hold c1s0001 and c1s0003.
TEST_F(MetaTest, GenericPacketReadsStepThroughTheOverlays)
{
    AdMeta m;
    fileT f = dataFile();
    ASSERT_EQ(0, m.scanDataFile(f));
    m.waitForScan();
    ElOp& generic = m;
    struct Case {
        int whence;
        int64_t count;
        statusT status;
        int64_t overlay;
        const char* id;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "c1s0001"},  {2, 0, 0, 2, "c1s0003"}, {1, -1, 0, 1, "c1s0002"},
        {1, 5, 261, 1, "c1s0002"}, {1, 1, 0, 2, "c1s0003"}, {0, 3, 261, 0, "c1s0003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.whence << " " << c.count);
        EXPECT_EQ(c.status, generic.readPacket(c.whence, c.count, false, nullptr));
        EXPECT_EQ(c.overlay, m.currentOverlay);
        EXPECT_EQ(QString::fromLatin1(c.id), m.dataIDString());
        // Without loading, the overlay's samples are still to be read.
        EXPECT_TRUE(m.shownOverlayStale);
    }
    AdDialog* first = m.tree.elementAt(0)->data()->first();
    ASSERT_EQ(0, generic.readPacket(0, 0, false, nullptr));
    EXPECT_EQ(first->fpos, m.fpos);
    EXPECT_EQ(positions[1], m.fpos);

    // The read with data loads the overlay's records.
    ASSERT_EQ(0, generic.readFromFile(2, -1, false));
    EXPECT_EQ(1, m.currentOverlay);
    EXPECT_FALSE(m.shownOverlayStale);
    ASSERT_NE(nullptr, m.channelData(0));
    EXPECT_EQ(20, m.channelData(0)[0]);
    EXPECT_EQ(261, generic.readFromFile(1, 2, false));
}

// Keeping the display on read carries the shown range to the next overlay for the window's own
// stepping, but not for the generic read, which shows the overlay as stored; the settings
// themselves are left as they were.
TEST_F(MetaTest, GenericReadWithDataIgnoresTheKeepOnReadSettings)
{
    AdWindowSettings& set = adWindowSettings();
    const AdWindowSettings saved = set;
    struct Case {
        bool generic;
        double start;
    };
    for (const Case c : {Case{false, 0.005}, Case{true, 0.0}}) {
        SCOPED_TRACE(c.generic);
        AdMeta m;
        scanAndShowFirstOverlay(m);
        ASSERT_EQ(0, m.setDisplayRange(0.005, 0.01));
        set.keepDisplayOnRead = true;
        set.keepPeakSetOnRead = true;
        const statusT st = c.generic ? static_cast<ElOp&>(m).readFromFile(1, 1, false) : m.readSweepKeepingSettings(1, 1, 0);
        ASSERT_EQ(0, st);
        EXPECT_EQ(1, m.currentOverlay);
        EXPECT_DOUBLE_EQ(c.start, m.disp_starttime);
        EXPECT_TRUE(set.keepDisplayOnRead);
        EXPECT_TRUE(set.keepPeakSetOnRead);
        set = saved;
    }
}

// Choosing a row while the record is being written left the user without a word.
TEST_F(MetaTest, RowChosenDuringTheCriticalPeriodWasIgnoredSilently)
{
    AdMeta m;
    scanAndShowFirstOverlay(m);
    AdMetaBrowser& b = m.metaBrowser()->browser;
    ASSERT_EQ(3, b.rows.count());
    const int64_t rowBefore = m.currentRow;
    AlertRecorder alerts;
    m.criticalPeriodFlag = true;
    b.itemSelected(3);
    EXPECT_EQ(QStringList{QStringLiteral("Sweep cannot be changed at this moment.")}, alerts.texts);
    EXPECT_EQ(0, m.currentOverlay);
    EXPECT_EQ(rowBefore, m.currentRow);
    EXPECT_EQ(QStringLiteral("c1s0001"), m.dataIDString());
    // Once the period is over the same choice shows the row's overlay, without an alert.
    m.criticalPeriodFlag = false;
    b.itemSelected(3);
    EXPECT_EQ(1, alerts.texts.size());
    EXPECT_EQ(2, m.currentOverlay);
    EXPECT_EQ(QStringLiteral("c1s0003"), m.dataIDString());
}

// The indicator is left alone for 4 s, then shown in even and hidden in odd half-seconds.
TEST(AdMetaLoadingIndicator, BlinksByHalfSecondsAfterFourSeconds)
{
    struct Case {
        double t;
        int state;
    };
    const Case cases[] = {{0.0, -1}, {3.9, -1}, {4.0, -1}, {4.01, 1}, {4.49, 1}, {4.5, 0},
                          {4.99, 0}, {5.0, 1},  {7.7, 0},  {1e6, 1},  {-1.0, -1}, {std::nan(""), -1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.state, adMetaLoadingIndicatorState(c.t)) << c.t;
}

// The window has the indicator, hidden; whatever state the blinking left it in, the end of the
// scan hides it, and so does a scan stopped by another one.
TEST_F(MetaTest, LoadingIndicatorIsHiddenWhenTheScanEnds)
{
    auto* m = new AdMeta;
    ASSERT_EQ(0, m->createWindow());
    ASSERT_NE(nullptr, m->window()->findChild<QLabel*>(QStringLiteral("loadingPacketList")));
    EXPECT_FALSE(m->isLoadingShown());
    fileT f = dataFile();
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        ASSERT_EQ(0, m->scanDataFile(f));
        m->setLoadingShown(true);
        EXPECT_TRUE(m->isLoadingShown());
        if (stopped) {
            // Reading an index file stops the scan first.
            fileT none = adfix::fileAt(dir.filePath("none.meta"));
            m->readMetaFile(none);
        }
        m->waitForScan();
        EXPECT_FALSE(m->isLoadingShown());
    }
    delete m;
}

// Keeping the display on read gave every record of the next overlay the shown record's comment
// (the display part of a header holds it); the tree rows then showed one comment for all.
TEST_F(MetaTest, KeepingTheDisplayGaveTheNextOverlayThePreviousComment)
{
    packets[0].comment = "third";
    packets[1].comment = "first";
    packets[2].comment = "second";
    adfix::writeFile(path, packets);
    AdWindowSettings& set = adWindowSettings();
    const AdWindowSettings saved = set;
    AdMeta m;
    scanAndShowFirstOverlay(m);
    EXPECT_EQ(QStringLiteral("first"), m.commentString());
    ASSERT_EQ(0, m.setDisplayRange(0.005, 0.01));
    set.keepDisplayOnRead = true;
    ASSERT_EQ(0, m.readSweepKeepingSettings(1, 1, 0));
    ASSERT_EQ(1, m.currentOverlay);
    EXPECT_DOUBLE_EQ(0.005, m.disp_starttime);
    EXPECT_EQ(QStringLiteral("second"), m.commentString());
    AdDialog* r = m.tree.elementAt(1)->data()->first();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(QStringLiteral("second"), r->commentString());
    set = saved;
}

namespace {

// Measure 0 of `r`: the maximum of channel 0 over the whole 20-ms ramp, single samples, with a
// stored result that no measurement gives.
void rampMaximum(AdDialog& r)
{
    fixtures::singleSampleMax(r, 0, 1, 0, 20);
    r.peak(0)->peakval = 1234;
}

} // namespace

// Showing an overlay whose group holds two records computed the group's mean but left the
// window's measures on the first record's stored results.
TEST_F(MetaTest, AGroupsMeanWasShownWithTheFirstRecordsStoredMeasures)
{
    writeOneGroupIndex(path, {uint32_t(positions[0]), uint32_t(positions[2])});
    AdMeta m;
    fileT reading = adfix::fileAt(path + ".meta");
    ASSERT_EQ(0, m.readMetaFile(reading));
    rampMaximum(*m.tree.elementAt(0)->data()->elementAt(0));
    m.fpos = positions[0];
    ASSERT_EQ(0, m.readSweep(1, 0, 0));
    ASSERT_EQ(2, m.groups.data()->count());
    // Channel 0 counts up from 0 and from 20: the mean's last sample is (199 + 219) / 2.
    EXPECT_EQ((199 + 219) / 2, *m.groups.data()->mean.at(199, 0));
    EXPECT_TRUE(m.peak(0)->resultValid);
    EXPECT_EQ((199 + 219) / 2, m.peak(0)->peakval);
}

// The sweep buttons of the record browser window handled the overlay shown and stopped: the
// window was taken for the average and overlay windows, which have no file to step through.
TEST_F(MetaTest, SweepButtonsStoppedAtTheShownOverlay)
{
    AdMeta m;
    scanAndShowFirstOverlay(m);
    AdDialogMean& mean = sharedAdDialogMean();
    mean.hide();
    m.averageCount = 3;
    m.action(AdDialog::kTagAverage);
    EXPECT_EQ(3u, mean.count);
    EXPECT_EQ(2, m.currentOverlay) << "the loop ends on the last overlay it took";
    mean.hide();
}

// The peak plot draws its current-record cursor at the shown record's time: every way of moving
// to another overlay (the window's own read, as its steppers and Edit › Log read; the overlay
// number box; a click on another overlay's row) repaints it. It kept the cursor of the record
// shown before.
TEST_F(MetaTest, MovingToAnotherOverlayRedrawsThePeakPlot)
{
    AdMeta m;
    ASSERT_EQ(0, m.createWindow());
    scanAndShowFirstOverlay(m);
    m.show();
    m.peakPlot.enabled = true;
    ASSERT_EQ(0, m.openPeakPlot(true));
    auto* plotWindow = static_cast<AdPeakPlotWindowT*>(m.peakPlot.window.get());
    ASSERT_NE(nullptr, plotWindow);
    QWidget* view = plotWindow->coreView();
    ASSERT_NE(nullptr, view);
    addetect::PaintCounter counter;
    view->installEventFilter(&counter);
    auto* box = qobject_cast<QSpinBox*>(m.viewWithTag(AdDialog::kTagOverlayNumber));
    ASSERT_NE(nullptr, box);
    struct Way {
        const char* what;
        std::function<void()> move;
        int64_t overlay;
    };
    const Way ways[] = {
        {"the window's read of the next overlay", [&] { EXPECT_EQ(0, m.readSweep(1, 1, 0)); }, 1},
        {"the overlay number box", [&] { box->setValue(3); }, 2},
        {"a click on the first overlay's row",
         [&] {
             listT<unsigned long> ids;
             addRowID(ids, 1);
             m.metaBrowser()->browser.selectItems(ids, 1);
         },
         0},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // Whatever was left to paint is painted before the move.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        counter.paints = 0;
        way.move();
        ASSERT_EQ(way.overlay, m.currentOverlay);
        const QDeadlineTimer deadline(10000);
        while (counter.paints == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_GT(counter.paints, 0);
    }
    view->removeEventFilter(&counter);
}

// The overlay number box, with the slider and stepper beside it, runs over the overlays: it
// stayed hidden once another record or group row of the shown overlay was chosen (the plain A/D
// window's legend hid it, as a record not read from its file), and the slider kept the file's
// sweep numbers.
TEST_F(MetaMenuTest, ChoosingARowOfTheShownOverlayKeepsTheOverlayNumberBox)
{
    auto* box = qobject_cast<QSpinBox*>(m->viewWithTag(AdDialog::kTagOverlayNumber));
    auto* slider = m->window()->findChild<QAbstractSlider*>(QStringLiteral("sweepSlider"));
    auto* stepper = m->window()->findChild<QWidget*>(QStringLiteral("sweepStepper"));
    ASSERT_TRUE(box && slider && stepper);
    m->fpos = positions[2];   // c1s0002, of the group of the second overlay
    ASSERT_EQ(0, m->readSweep(1, 0, 0));
    ASSERT_EQ(1, m->currentOverlay);
    const uint64_t rows[] = {rowOfRecord(*m, "c1s0003"), groupRow(), rowOfRecord(*m, "c1s0002")};
    for (uint64_t row : rows) {
        SCOPED_TRACE(row);
        ASSERT_NE(0u, row);
        select({row});
        ASSERT_EQ(1, m->currentOverlay);
        EXPECT_FALSE(m->isControlHidden(AdDialog::kTagOverlayNumber));
        EXPECT_TRUE(slider->isVisibleTo(m->window()) && stepper->isVisibleTo(m->window()));
        EXPECT_EQ(2, box->maximum());
        EXPECT_EQ(2, box->value());
        EXPECT_EQ(1, slider->minimum());
        EXPECT_EQ(2, slider->maximum());
        EXPECT_EQ(2, slider->value());
    }
}

// "auto goto next packet" after a log line moves the selection to the next row at the top of
// the list, the next overlay: from a group row it does not step into the group's own record
// rows, from which the next log line would move it no further.
TEST_F(MetaTest, LogWithAutoGotoNextPacketMovesToTheNextOverlay)
{
    AdWindowSettings& set = adWindowSettings();
    const bool advance = set.advanceAfterLog;
    set.advanceAfterLog = true;
    auto* m = new AdMeta;
    fileT f = dataFile();
    ASSERT_EQ(0, m->scanDataFile(f));
    ASSERT_EQ(0, m->createWindow());
    m->setFile(f);
    m->waitForScan();
    // c1s0001 and c1s0002 in one group, c1s0003 an overlay of its own.
    AdMeanT* first = m->tree.elementAt(0)->data();
    ASSERT_EQ(0, first->appendRecord(*m->tree.elementAt(1)->data()->first(), false));
    m->tree.removeContainer(m->tree.containerAt(1), true);
    AdMetaBrowser& b = m->metaBrowser()->browser;
    ASSERT_EQ(0, b.rebuild());
    ASSERT_EQ(4, b.rows.count());   // the group, its two records, c1s0003
    ASSERT_EQ(0, b.rows.elementAt(0)->parent);
    ASSERT_EQ(0, b.rows.elementAt(3)->parent);
    auto selected = [&b] {
        std::vector<unsigned long> out;
        const listT<unsigned long> ids = b.selectedItemIDs(0, true);
        for (int64_t i = 0; i < ids.count(); ++i)
            out.push_back(*ids.elementAt(i));
        return out;
    };
    auto log = [m] {
        cstring text(int32_t(20000));
        messageT msg;
        msg.code = 30060;
        msg.value1 = reinterpret_cast<int64_t>(&text);
        EXPECT_EQ(0, m->doCommand(&msg));
        EXPECT_FALSE(QString::fromUtf8(text.text()).isEmpty());
    };
    listT<unsigned long> groupRow;
    addRowID(groupRow, 1);
    b.selectItems(groupRow, 1);
    ASSERT_EQ(0, m->currentOverlay);
    log();
    EXPECT_EQ(std::vector<unsigned long>{4}, selected());
    EXPECT_EQ(1, m->currentOverlay);
    EXPECT_EQ(QStringLiteral("c1s0003"), m->dataIDString());
    // The last overlay: nothing follows, the selection stays.
    log();
    EXPECT_EQ(std::vector<unsigned long>{4}, selected());
    EXPECT_EQ(1, m->currentOverlay);
    // Off, the selection stays where it is.
    set.advanceAfterLog = false;
    b.selectItems(groupRow, 1);
    log();
    EXPECT_EQ(std::vector<unsigned long>{1}, selected());
    set.advanceAfterLog = advance;
    delete m;
}

#include <gtest/gtest.h>

#include "ephys/windows/view/AdMeta.h"
#include "ephys/data/AdConv.h"
#include "platform/files/fileManager.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/windows/view/formerRecordScan.h"
#include "platform/dispatch/qvDispatch.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The record browser's walk over a data file against the former walk (one header read per
// packet): the same tree, record for record and field for field, the same status, the same
// scratch record and fork position after it, on files of several shapes, warm and with the
// file's pages dropped from the cache first.

namespace {

// Everything a scanned record holds that a read or a copy sets, as one comparable text.
std::string recordFields(AdDialog& r)
{
    std::ostringstream o;
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    r.putHeader(&h.eh);
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    o << "header";
    for (size_t i = 0; i < sizeof h; ++i)
        o << ' ' << int(b[i]);
    o << "\nfpos " << r.fpos << " headersize " << r.headersize << " packet " << r.packetSizeInFile_
      << " id " << r.data_id << " comment " << r.comment << " time " << r.exp_time << '.' << r.exp_time_subsec
      << " valid " << r.databuf_valid << " overwritable " << r.header_overwritable << " old " << r.is_old_version
      << " version " << int(r.dataversion[0]) << ',' << int(r.dataversion[1]) << " mode " << r.mode
      << " intel " << r.isIntel << " fromFile " << r.fromFile_ << " noPrefs " << r.noExternalPrefFiles
      << " file " << r.datafile.url.toString().toStdString() << " samples " << r.samples.count()
      << " channels " << r.channel_num << " n " << r.sampling_num << " grid " << r.isGrid << " peak " << r.isPeak
      << " selected " << r.selectedPeak << '\n';
    for (int i = 0; i < AdPeak::kMeasureCount; ++i) {
        const AdPeak::Peak* p = r.peak(i);
        if (!p) {
            o << "no measure " << i << '\n';
            continue;
        }
        o << "measure " << i << ' ' << p->index << ' ' << (p->owner == &r) << ' ' << p->peak_time_u << ' ' << p->base
          << ' ' << p->peakval << ' ' << p->peakchan << ' ' << p->peak_mode << ' ' << p->fitType;
        for (double k : p->k)
            o << ' ' << k;
        o << ' ' << p->stim_time_ms << ' ' << p->is_peak_manual << ' ' << p->ignore_me << ' ' << p->resultValid << ' '
          << p->peak_width_pre_100us << ' ' << p->peak_width_post_100us << ' ' << p->peak_search_from_ms << ' '
          << p->peak_search_width_ms << ' ' << p->baseline_from_ms << ' ' << p->baseline_width_ms << ' '
          << p->ratio_min << ' ' << p->ratio_max << ' ' << p->eventPositions.count() << '\n';
    }
    return o.str();
}

// The tree: overlays, groups and records in order with their names and flags.
std::string treeFields(AdMetaT& tree)
{
    std::ostringstream o;
    o << "overlays " << tree.count() << '\n';
    for (auto* oc = tree.head; oc; oc = oc->next) {
        AdMultiT& ov = oc->item;
        o << "overlay '" << ov.name.text() << "' open " << ov.rowOpen << " mark " << oc->mark << " groups " << ov.count()
          << '\n';
        for (auto* gc = ov.head; gc; gc = gc->next) {
            AdMeanT& g = gc->item;
            o << " group '" << g.name.text() << "' open " << g.rowOpen << " bySweep " << g.sweepBySweep << " current "
              << g.currentSweep << " mark " << gc->mark << " mean " << g.mean.count() << " records " << g.count()
              << '\n';
            for (auto* rc = g.head; rc; rc = rc->next)
                o << "  mark " << rc->mark << ' ' << recordFields(rc->item);
        }
    }
    return o.str();
}

void dropFromCache(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct ScanResult {
    statusT status = 0;
    std::string tree, scratch;
    int64_t forkPosition = -1;
};

using Walk = std::function<statusT(AdMetaT&, AdDialog&, const std::atomic<bool>*, const std::function<void()>&)>;

ScanResult scanWith(const QString& path, bool cold, const Walk& walk, const std::atomic<bool>* stop = nullptr,
                    const std::function<void()>& eachPass = {})
{
    if (cold)
        dropFromCache(path);
    ScanResult r;
    const fileT file = adfix::fileAt(path);
    AdDialog scratch;
    scratch.setFile(file);
    scratch.loadFile.set(file);
    if (statusT st = scratch.loadFile.open()) {
        r.status = st;
        return r;
    }
    AdMetaT tree;
    r.status = walk(tree, scratch, stop, eachPass);
    FSGetForkPosition(scratch.loadFile.refnum, &r.forkPosition);
    scratch.loadFile.close();
    r.tree = treeFields(tree);
    r.scratch = recordFields(scratch);
    return r;
}

const Walk kNewWalk = [](AdMetaT& t, AdDialog& s, const std::atomic<bool>* stop, const std::function<void()>& each) {
    return t.scanPackets(s, stop, each);
};
const Walk kFormerWalk = [](AdMetaT& t, AdDialog& s, const std::atomic<bool>* stop, const std::function<void()>& each) {
    return formerScanPackets(t, s, stop, each);
};

void expectSameScan(const QString& path, const std::string& what, int64_t expectOverlays, statusT expectStatus)
{
    for (bool cold : {false, true}) {
        const ScanResult former = scanWith(path, cold, kFormerWalk);
        const ScanResult now = scanWith(path, cold, kNewWalk);
        EXPECT_EQ(expectStatus, now.status) << what << " cold " << cold;
        EXPECT_EQ(former.status, now.status) << what << " cold " << cold;
        EXPECT_EQ(former.forkPosition, now.forkPosition) << what << " cold " << cold;
        EXPECT_EQ(former.scratch, now.scratch) << what << " cold " << cold;
        EXPECT_TRUE(former.tree == now.tree) << what << " cold " << cold;
        if (former.tree != now.tree) {
            // The first line that differs.
            std::istringstream a(former.tree), b(now.tree);
            std::string la, lb;
            while (std::getline(a, la) && std::getline(b, lb))
                if (la != lb) {
                    ADD_FAILURE() << "former: " << la.substr(0, 300) << "\nnow:    " << lb.substr(0, 300);
                    break;
                }
        }
        EXPECT_EQ("overlays " + std::to_string(expectOverlays), now.tree.substr(0, now.tree.find('\n'))) << what;
    }
}

// A measure set stored in the header (at byte 268), its settings drawn from `rng`.
void patchMeasures(std::vector<uint8_t>& bytes, std::mt19937& rng)
{
    AdPeak rec;
    std::uniform_int_distribution<int> mode(0, 5), chan(-1, 3), on(0, 1);
    std::uniform_real_distribution<double> ms(0, 30);
    for (int i = 0; i < AdPeak::kMeasureCount; ++i) {
        AdPeak::Peak& p = *rec.peak(i);
        p.peakchan = chan(rng);
        p.peak_mode = mode(rng);
        p.baseline_from_ms = ms(rng);
        p.baseline_width_ms = ms(rng);
        p.peak_search_from_ms = ms(rng);
        p.peak_search_width_ms = ms(rng);
        p.peak_width_pre_100us = uint16_t(rng() % 50);
        p.peak_width_post_100us = uint16_t(rng() % 50);
        p.peakval = int16_t(rng() % 2000);
        p.ignore_me = on(rng) != 0;
        p.is_peak_manual = on(rng) != 0;
    }
    AdPeakSet set;
    rec.toPeakSet(&set);
    std::memcpy(bytes.data() + 268, &set, sizeof set);
}

struct MetaScanTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { qvDrainMainQueue(); }

    QString write(const std::string& name, const std::vector<std::vector<uint8_t>>& packets)
    {
        const QString path = dir.filePath(QString::fromStdString(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const auto& p : packets)
            f.write(reinterpret_cast<const char*>(p.data()), qint64(p.size()));
        return path;
    }

    // `count` packets of `channels` channels, each of a length drawn up to `maxSamples`; with
    // `measures` each packet stores a measure set of its own.
    std::vector<std::vector<uint8_t>> packets(int count, int channels, int maxSamples, bool measures, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::vector<std::vector<uint8_t>> out;
        for (int i = 0; i < count; ++i) {
            adfix::Packet p;
            p.id = "s" + std::to_string(100000 + i);
            p.comment = i % 3 ? "" : "note " + std::to_string(i);
            p.unixTime = 1700000000 + i;
            p.intervalUnits = 1 + int(rng() % 20);
            const int n = 1 + int(rng() % uint32_t(maxSamples));
            for (int c = 0; c < channels; ++c) {
                std::vector<int16_t> x(static_cast<size_t>(n));
                for (auto& v : x)
                    v = int16_t(rng());
                p.channels.push_back(x);
            }
            out.push_back(adfix::packetBytes(p));
            if (measures)
                patchMeasures(out.back(), rng);
        }
        return out;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(MetaScanTest, SameTreeAsTheFormerWalkOnWholeFiles)
{
    struct Shape {
        const char* name;
        int count, channels, maxSamples;
        bool measures;
    };
    // Many short packets; several channels over many read windows; stored measures.
    const Shape shapes[] = {
        {"short.dta", 3000, 1, 16, false},
        {"channels.dta", 300, 4, 1500, false},
        {"measures.dta", 200, 2, 300, true},
        {"one.dta", 1, 1, 10, false},
    };
    uint32_t seed = 1;
    for (const Shape& s : shapes) {
        const QString path = write(s.name, packets(s.count, s.channels, s.maxSamples, s.measures, seed++));
        expectSameScan(path, s.name, s.count, 261);
    }
}

// Files that end or break early: the walk ends with the same status after the same records.
TEST_F(MetaScanTest, SameTreeAndStatusOnCutAndDamagedFiles)
{
    const std::vector<std::vector<uint8_t>> whole = packets(400, 2, 400, true, 7);
    // A last packet cut inside its common header, inside the rest of its header, inside its
    // data, and one byte short.
    const size_t last = whole.back().size();
    for (size_t keep : {size_t(3), size_t(100), size_t(156), size_t(500), size_t(692), size_t(800), last - 1}) {
        std::vector<std::vector<uint8_t>> cut = whole;
        cut.back().resize(keep);
        const QString path = write("cut" + std::to_string(keep) + ".dta", cut);
        // A whole header is a record still; the step past it leads off the file.
        expectSameScan(path, "cut at " + std::to_string(keep), keep >= 692 ? 400 : 399, 260);
    }
    // A header in the middle damaged: no size, a size smaller than its header, a size past the
    // end of the file, high size bits (each still a record, the step from it refused), no
    // recording time, a header size of 0 (no record).
    struct Damage {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes;
        int64_t overlays;
        statusT status;
    };
    const Damage damages[] = {
        {"no size", 0, {0, 0, 0, 0}, 201, 260},
        {"small size", 0, {100, 0, 0, 0}, 201, 260},
        {"size past the end", 0, {0, 0, 0, 0x7f}, 201, 260},
        {"high size bits", 8, {1, 0}, 201, 260},
        {"no time", 12, {0, 0, 0, 0}, 200, 260},
        {"header size 0", 4, {0, 0}, 200, 260},
    };
    for (const Damage& d : damages) {
        std::vector<std::vector<uint8_t>> bad = whole;
        std::memcpy(bad[200].data() + d.at, d.bytes.data(), d.bytes.size());
        const QString path = write(std::string("damaged ") + d.name + ".dta", bad);
        expectSameScan(path, d.name, d.overlays, d.status);
    }
    const QString empty = write("empty.dta", {});
    expectSameScan(empty, "empty", 0, 260);
}

// The scan runs on a worker thread in the window, and can be stopped between packets.
TEST_F(MetaScanTest, SameTreeOnAWorkerAndWhenStopped)
{
    const QString path = write("worker.dta", packets(500, 3, 200, true, 11));
    ScanResult former, now;
    std::thread worker([&] {
        former = scanWith(path, false, kFormerWalk);
        now = scanWith(path, true, kNewWalk);
    });
    worker.join();
    EXPECT_EQ(261, now.status);
    EXPECT_EQ(former.forkPosition, now.forkPosition);
    EXPECT_EQ(former.scratch, now.scratch);
    EXPECT_TRUE(former.tree == now.tree);
    // A stop asked for after 123 packets.
    for (const Walk* walk : {&kFormerWalk, &kNewWalk}) {
        std::atomic<bool> stop{false};
        int passes = 0;
        const ScanResult r = scanWith(path, false, *walk, &stop, [&] {
            if (++passes == 123)
                stop = true;
        });
        EXPECT_EQ(0, r.status);
        EXPECT_NE(std::string::npos, r.tree.find("overlays 124\n"));
        if (walk == &kFormerWalk)
            former = r;
        else
            now = r;
    }
    EXPECT_EQ(former.forkPosition, now.forkPosition);
    EXPECT_EQ(former.scratch, now.scratch);
    EXPECT_TRUE(former.tree == now.tree);
}

// Packets appended to the file while the walk runs are walked on, as the single reads found
// them: the size the read window was taken at is not taken for the end of the file.
TEST_F(MetaScanTest, PacketsAppendedDuringTheWalkAreFound)
{
    const std::vector<std::vector<uint8_t>> first = packets(50, 1, 64, false, 3);
    const std::vector<std::vector<uint8_t>> later = packets(30, 2, 64, true, 4);
    ScanResult results[2];
    for (int k = 0; k < 2; ++k) {
        const QString path = write("growing.dta", first);
        int passes = 0;
        results[k] = scanWith(path, false, k ? kNewWalk : kFormerWalk, nullptr, [&] {
            // While the walk reads the last packets of the first part, the rest is appended.
            if (++passes != 45)
                return;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            for (const auto& p : later)
                f.write(reinterpret_cast<const char*>(p.data()), qint64(p.size()));
        });
    }
    EXPECT_EQ(261, results[1].status);
    EXPECT_NE(std::string::npos, results[1].tree.find("overlays 80\n"));
    EXPECT_EQ(results[0].forkPosition, results[1].forkPosition);
    EXPECT_EQ(results[0].scratch, results[1].scratch);
    EXPECT_TRUE(results[0].tree == results[1].tree);
}

// A packet walk under read-aheads of every window size, packets straddling the windows' ends,
// reads what the single reads do, packet after packet; a walk backward too.
TEST_F(MetaScanTest, ReadAheadWindowsOfAnySizeReadWhatSingleReadsDo)
{
    const QString path = write("windows.dta", packets(120, 2, 700, true, 5));
    auto walk = [&](int64_t window, int whence, int64_t step) {
        std::ostringstream o;
        AdDialog r;
        r.setFile(adfix::fileAt(path));
        r.loadFile.set(adfix::fileAt(path));
        EXPECT_EQ(0, r.loadFile.open());
        std::unique_ptr<ElOp::ReadAhead> ahead;
        if (window > 0)
            ahead = std::make_unique<ElOp::ReadAhead>(r.loadFile.refnum, window);
        uint8_t header[ElOp::kHeaderReadSize];
        statusT st = r.readPacket(whence, 0, true, header);
        for (int i = 0; st == 0 && i < 200; ++i) {
            o << recordFields(r);
            st = r.readPacket(1, step, true, header);
        }
        ahead.reset();
        int64_t position = -1;
        FSGetForkPosition(r.loadFile.refnum, &position);
        o << "status " << st << " position " << position;
        r.loadFile.close();
        return o.str();
    };
    for (int whence : {0, 2}) {
        const int64_t step = whence == 0 ? 1 : -1;
        const std::string single = walk(0, whence, step);
        EXPECT_NE(std::string::npos, single.find("status 261")) << whence;
        for (int64_t window : {int64_t(1), int64_t(1024), int64_t(1500), int64_t(4096), int64_t(70000), int64_t(1) << 20})
            EXPECT_TRUE(walk(window, whence, step) == single) << "window " << window << " whence " << whence;
    }
}

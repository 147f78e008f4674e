// The table of harnesses and the seeds the program's own writers make for them.

#include "fuzz/harnesses/qvFuzz.h"

#include "ephys/data/AdConv.h"
#include "acquisition/BioImageDialog.h"
#include "acquisition/ExpsetT.h"
#include "sequence/core/ConfiguredImage.h"
#include "fcs/AdDialogCorrelation.h"
#include "fcs/ExtractedCorrelation.h"
#include "ephys/formats/IgorWave.h"
#include "image/formats/ImageParamFile.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementText.h"
#include "layout/layoutWebArchive.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/NewFormatCodec.h"
#include "platform/resources/ResourceFork.h"
#include "sequence/core/SeqImageOffline.h"
#include "ephys/online/StimParam.h"
#include "platform/files/appleDouble.h"
#include "devices/eventCounterFile.h"
#include "events/eventDetectFile.h"
#include "events/eventEnsemble.h"
#include "core/fileT.h"
#include "core/keyValueCoding.h"
#include "platform/archive/keyedArchive.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/rtfCodec.h"
#include "events/spikeTimingFile.h"
#include "ratio/DovekSet.h"
#include "app/prefs/prefRecords.h"
#include "acquisition/LinkCCDAD.h"
#include "events/eventDetectRec.h"
#include "fcs/CorrelationParam.h"
#include "ephys/data/AdPeakGlobals.h"
#include "ephys/windows/AdWindowSettings.h"
#include "sequence/core/ImageOptionsRecord.h"
#include "sequence/core/SeqGlobalSettings.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "tracking/trackerPrefs.h"
#include "view3d/BioImage3D.h"
#include "view3d/shiningDotParameters.h"
#include "view3d/view3dPrefRecord.h"
#include "ratio/RatioSettingsArchive.h"
#include "ratio/SweepElement.h"
#include "lib/QvNeuron/ns/src/image/tiff.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

using Seeds = std::vector<std::vector<uint8_t>>;

QUrl seedUrl(const char* name)
{
    qvfuzz::removeTemporary(name);
    return QUrl::fromLocalFile(QString::fromStdString(qvfuzz::temporaryPath(name)));
}

std::vector<uint8_t> takeSeedFile(const char* name)
{
    std::vector<uint8_t> bytes = qvfuzz::readFileBytes(qvfuzz::temporaryPath(name));
    qvfuzz::removeTemporary(name);
    return bytes;
}

std::vector<uint8_t> bytesOf(const QByteArray& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

Seeds none() { return {}; }

// Two sweeps of two channels each, as the recorder appends them.
Seeds adConvSeeds()
{
    const QUrl url = seedUrl("seed.dta");
    qvfuzz::writeTemporary("seed.dta", nullptr, 0);   // packets are appended to an existing file
    for (int k = 0; k < 2; ++k) {
        AdConv rec;
        rec.board = 7;
        rec.channel_num = 2;
        rec.interval_unit = 100;
        rec.setSampleCount(40 + 10 * k);
        rec.exp_time = 1000 + k;
        rec.setDataID(k ? "sw_0002" : "sw_0001", false);
        rec.setFile(fileT(url));
        rec.clearData();
        for (int ch = 0; ch < 2; ++ch)
            for (int64_t i = 0; i < rec.sampleCount(); ++i)
                rec.samples.at(0, ch)[i] = short(ch ? i * 37 % 200 - 100 : 5);
        rec.setDataLoaded(true);
        rec.saveToFile(2);
    }
    return {takeSeedFile("seed.dta")};
}

Seeds adCodecSeeds()
{
    Seeds seeds;
    for (int n : {1, 16, 200}) {
        std::vector<int16_t> values(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            values[size_t(i)] = int16_t((i * 7919) % 61 - 30);
        std::vector<uint16_t> coded;
        NewFormatCodec codec;
        encodeNewFormatBlock(&codec, values.data(), int64_t(n) * 2, &coded);
        std::vector<uint8_t> seed{uint8_t(n), uint8_t(n >> 8)};
        seed.resize(2 + coded.size() * 2);
        std::memcpy(seed.data() + 2, coded.data(), coded.size() * 2);
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

Seeds layoutSeeds()
{
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    std::vector<uint8_t> seed;
    {
        LayoutController layout;
        auto text = layout.addText(QString("Figure 1: responses"), QByteArray(), vec2<double>(40, 500), nullptr);
        auto line = layout.addRightArrowAt(vec2<double>(40, 540));
        layout.addGroup({LayoutElementRef(text), LayoutElementRef(line)});
        layout.addBoxAt(vec2<double>(300, 600))->setAdditionalData(QVariantMap{{"note", QString("by hand")}});
        seed = bytesOf(layout.flattenDocument());
        qvDrainMainQueue();
    }
    ApplicationObject::shared().setDelegate(nullptr);
    return {seed};
}

Seeds webArchiveSeeds()
{
    WebArchive a;
    a.mainResource = {QUrl("http://127.0.0.1:8000/index.html"), "text/html", "UTF-8", QByteArray("<p>cells</p>")};
    a.subresources.push_back({QUrl("http://127.0.0.1:8000/style.css"), "text/css", QString(), QByteArray("p{}")});
    return {bytesOf(webArchiveData(a))};
}

QVariantMap sampleMap()
{
    return QVariantMap{{"name", QString("cell 1")},
                       {"values", QVariantList{1, 2.5, true, QString("x")}},
                       {"data", QByteArray("\x01\x02\x03", 3)},
                       {"inner", QVariantMap{{"url", QUrl::fromLocalFile("/data/a.dts")}}}};
}

Seeds keyedArchiveSeeds()
{
    return {bytesOf(keyedArchive(sampleMap())), bytesOf(keyedArchiveTop(QVariantMap{{"root", sampleMap()},
                                                                                    {"textStorage", QString("t")}}))};
}

std::vector<uint8_t> resourceMapSeed()
{
    ResourceFork fork;
    const std::string name = "Prefs";
    fork.add(fourCharCode("qvPr"), 128, {1, 2, 3, 4, 5}, &name);
    fork.add(fourCharCode("qvPr"), 129, {9});
    fork.add(fourCharCode("STR "), -16396, {3, 'a', 'b', 'c'});
    std::vector<uint8_t> out;
    fork.serialize(out);
    return out;
}

Seeds resourceMapSeeds() { return {resourceMapSeed()}; }

Seeds cellposeOutlineSeeds()
{
    // The literal in two, so that the byte 0x11 ends its escape before the digits.
    const std::string_view text = "\x11" "10,10,20,10,20,20,10,20\n60,60,70,60,65,70\n";
    return {std::vector<uint8_t>(text.begin(), text.end())};
}

Seeds appleDoubleSeeds()
{
    AppleDouble companion;
    uint8_t finderInfo[AppleDouble::kFinderInfoSize] = {'p', 'r', 'e', 'f', 'Q', 'V', 'R', 'N'};
    companion.setFinderInfo(finderInfo);
    companion.setResourceFork(resourceMapSeed());
    return {companion.serialize()};
}

// Blocks of a parameter file: length, tag and payload, little-endian, then one big-endian block.
Seeds externalPrefSeeds()
{
    const uint8_t seed[] = {4, 0, 0, 0, 7, 0, 1, 0, 1, 2, 3, 4, 2, 0, 0, 0, 9, 0, 2, 0, 'a', 'b',
                            0, 0, 0, 3, 0, 5, 0, 0, 'x', 'y', 'z'};
    return {std::vector<uint8_t>(std::begin(seed), std::end(seed))};
}

Seeds rtfSeeds()
{
    RtfDocument d;
    RtfCharFormat bold;
    bold.fontFamily = "Helvetica";
    bold.pointSize = 18;
    bold.bold = true;
    d.appendText("Title\n", bold, RtfAlignment::Center);
    RtfCharFormat red;
    red.color = RtfColor{200, 10, 20};
    d.appendText("Red {braces} \\ caf\u00e9 \u20ac\n", red, RtfAlignment::Left);
    return {bytesOf(rtfWrite(d))};
}

Seeds plotStateSeeds()
{
    return {qvFuzzPlotStateSeed()};
}

Seeds analyzeParamSeeds()
{
    return {qvFuzzAnalyzeParamSeed()};
}

Seeds correlationKernelSeeds()
{
    const char text[] = "-10 0\n0 1\n10 0.5\n20 0\n";
    return {std::vector<uint8_t>(text, text + sizeof(text) - 1)};
}

Seeds correlationPlotStateSeeds()
{
    return {qvFuzzCorrelationPlotStateSeed()};
}

Seeds cameraPanelSeeds()
{
    Seeds seeds;
    // The record of a panel with a few settings away from their defaults.
    BioImageDialog panel(2);
    panel.dimmScreenOnExposure = true;
    panel.externalCmdWithMarkStr = QStringLiteral("MARK");
    panel.backgroundFlags[3] = true;
    std::vector<uint8_t> record(1 + bdp::kSize, 0);
    panel.storeParam(record.data() + 1);
    seeds.push_back(record);
    // A legacy list of one set holding that record.
    std::vector<uint8_t> legacy(1 + 40 + 3716, 0);
    legacy[0] = 1;
    legacy[1] = 0x10;                             // the mask last used
    legacy[1 + 40] = 0x3F;                        // the set's mask
    std::memcpy(legacy.data() + 1 + 40 + 40, "cells", 5);
    std::memcpy(legacy.data() + 1 + 40 + 168, record.data() + 1, bdp::kSize);
    seeds.push_back(legacy);
    return seeds;
}

Seeds spikeSeeds()
{
    SpikeTimingSumListT sums;
    sums.addNew()->label.set("first");
    sums.addNew()->label.set("second");
    return {bytesOf(spikeFileBytes(sums))};
}

Seeds eventEnsembleSeeds()
{
    EventEnsemble ensemble;
    ensemble.periodNames = QStringList{"before", "after"};
    ensemble.writeFile(seedUrl("seed.events"));
    return {takeSeedFile("seed.events")};
}

Seeds eventDetectFileSeeds()
{
    EventDetect detector;
    detector.sets[0].usesw = true;
    EventDetectUnit e;
    e.peakPos = 12;
    detector.sets[0].events.resize(1);
    *detector.sets[0].events.elementAt(0) = e;
    eventDetectWriteFile(detector, seedUrl("seed.evd").toLocalFile());
    return {takeSeedFile("seed.evd")};
}

Seeds correlationSeeds()
{
    qv::ExtractedCorrelation document;
    return {document.fileBytes()};
}

Seeds adCorrelationEntrySeeds()
{
    AdDialogCorrelation correlation;
    correlation.scanning = true;
    correlation.lineCount = 100;
    qv::corr::BlockBuffer out;
    correlation.saveWithSettings(out);
    return {out.bytes};
}

Seeds eventCounterSeeds()
{
    EventCounterRecording rec;
    rec.startSec = 1000;
    rec.eventsSec.resize(3);
    for (int i = 0; i < 3; ++i)
        rec.eventsSec.data()[i] = 0.5 * (i + 1);
    fileT out(seedUrl("seed.counter"));
    writeEventCounterFile(out, rec, {0, 2});
    return {takeSeedFile("seed.counter")};
}

Seeds configuredImageSeeds()
{
    {
        ConfiguredImage doc;
        doc.controller->setCounts(2, 2, 1, 1);
        doc.controller->frameIntervalMsec = 40;
        int k = 0;
        for (ConfiguredImageElement* e : doc.controller->planeElements()) {
            e->url = QUrl::fromLocalFile(QString("/data/src%1.dts").arg(k));
            e->dataid = QString("A%1").arg(k);
            e->fpos = 1000 * k++;
        }
        doc.file.setURL(seedUrl("seed.cimg"));
        doc.saveToOwnFile();
    }
    return {takeSeedFile("seed.cimg")};
}

// One file per layout the writer makes, each of two packets (the second a small plain one):
// plain, frame blocks, plane blocks, a sparse single block, sparse frame blocks and a lifetime
// section after frame blocks.
Seeds nativeSeeds()
{
    const bool compress = BioImage::compressOnSaveSetting;
    struct Layout {
        bool compress;
        int width, height, z;
        uint32_t sparse;     // sparse pixel count (0: a full frame)
        bool lifetime;
    };
    const Layout layouts[] = {{false, 12, 8, 1, 0, false}, {true, 16, 16, 1, 0, false}, {true, 16, 16, 2, 0, false},
                              {true, 400, 1, 1, 60, false}, {true, 400, 1, 1, 300, false},
                              {false, 16, 16, 1, 0, true}};
    Seeds seeds;
    for (const Layout& l : layouts) {
        const QUrl url = seedUrl("seed.dts");
        qvfuzz::writeTemporary("seed.dts", nullptr, 0);   // packets are appended to an existing file
        for (int packet = 0; packet < 2; ++packet) {
            BioImage::compressOnSaveSetting = packet == 0 && l.compress;
            SeqImageOffline image(1);
            auto fill = [](SeqImageOnDisk* img) -> statusT {
                uint8_t* p = img->data.data();
                for (int64_t i = 0; i < int64_t(img->data.count()); ++i)
                    p[i] = uint8_t((i / 5) & 0x0f);
                return 0;
            };
            if (packet == 0) {
                image.setupNewImage(vec2<int>(1, 1), 2, l.width, l.height, 1, 3, l.z, fill, nullptr, 0);
                if (l.sparse > 0) {
                    image.stored.sparsePixN = l.sparse;
                    image.clearData();
                    fill(&image);
                    for (uint32_t k = 0; k < l.sparse; ++k)
                        image.sparsePixels.insert(image.sparsePixels.end(), {uint16_t(k), uint16_t(k / 20), 0});
                }
                image.stored.durationUnit = 10;
                image.timeStamps = {100, 110, 120};
                if (l.lifetime) {
                    // Length, version, 1.0, no photon records, no start table, no map.
                    image.lifetimeSection.assign(24, 0);
                    ElOp::storeU32(image.lifetimeSection.data(), 20, true);
                    ElOp::storeU32(image.lifetimeSection.data() + 4, 0x00010000, true);
                    const float one = 1.0f;
                    std::memcpy(image.lifetimeSection.data() + 8, &one, 4);
                }
            } else {
                image.setupNewImage(vec2<int>(1, 1), 1, 6, 4, 1, 2, 1, fill, nullptr, 0);
            }
            image.setDataID(packet == 0 ? "cell000001" : "cell000002", false);
            appendNativeImagePacket(&image, fileT(url));
        }
        seeds.push_back(takeSeedFile("seed.dts"));
    }
    BioImage::compressOnSaveSetting = compress;
    return seeds;
}

// The text export: its header line, the channel names and one line per time point.
Seeds m00Seeds()
{
    const char* text = "TimePoints=4 Channels=3 BeginSweep[ms]=-100 SamplingInterval[ms]=2 Bins/uV=0.5 "
                       "Time=10:30:15\r\nFp1\tFp2 Cz\r\n-25 12.7 1\r\n300 12.7 x\r\n10\t12.7 3\r\n20 12.7 4\r\n";
    return {std::vector<uint8_t>(text, text + std::strlen(text))};
}

// Neither format has a writer in the program; the seeds are built from the readers' layouts.

// An IPLab header (little-endian: type code, width, height, frames, 256 colour-table entries of
// index and RGB) and 4 x 3 8-bit pixels of two frames.
// A table of 3 frames and 2 z slices, as the correction state writes it.
Seeds deformEntrySeeds()
{
    SeqImageOffline image;
    image.setFrameCount(3);
    image.zCount = 2;
    image.deformCorrect.update();
    if (image.deformCorrect.hasTable())
        *image.deformCorrect.shifts.at(1, 1) = {2.5, -1.0, 0.5};
    std::vector<uint8_t> entry;
    image.deformCorrect.paramEntryBytes(entry);
    if (entry.size() < 8)
        return {};
    // The selector byte, then the entry without its 8-byte header; built at its final size
    // (GCC 12 misreads an insert into a one-byte vector as out of bounds).
    std::vector<uint8_t> seed(entry.size() - 7);
    seed[0] = uint8_t(2 | 1 << 4);
    std::copy(entry.begin() + 8, entry.end(), seed.begin() + 1);
    return {seed};
}

Seeds maskEntrySeeds()
{
    SeqImageOffline image;
    image.resetImageArea(rectT<int>(0, 0, 40, 30), rectT<int>(0, 0, 40, 30), vec2<int>(1, 1));
    image.subRects.clear();
    for (int k = 0; k < 3; ++k)
        image.subRects.emplace_back(4 * k, k, 3 + k, 2);
    if (image.mask.allocatePlanes() != 0)
        return {};
    // One value a pixel of the region, more than it holds.
    uint8_t masked[64];
    for (int i = 0; i < 64; ++i)
        masked[i] = uint8_t(i % 3 != 1);
    image.mask.setPlaneFromBytes(masked, 1);
    std::vector<uint8_t> entry;
    image.mask.paramEntryBytes(entry);
    // The layout byte, then the entry without its length and id words.
    std::vector<uint8_t> seed(entry.size() - 7);
    seed[0] = 3;
    std::copy(entry.begin() + 8, entry.end(), seed.begin() + 1);
    return {seed};
}

// A polygon ROI of two shapes and a rectangle ROI as the "ROI shapes" entry, and colours.
Seeds seqEntrySeeds()
{
    SeqImageOffline image;
    listT<vec2<double>> points{0, 10};
    if (points.resize(3) != 0)
        return {};
    points.data()[0] = vec2<double>(1, 1);
    points.data()[1] = vec2<double>(9, 2);
    points.data()[2] = vec2<double>(4, 8);
    image.roiList.add(Roi(points, 0));
    Roi::Element later(*image.roiList.elementAt(0)->elements.elementAt(0));
    later.startFrame = 3;
    image.roiList.elementAt(0)->addElement(later);
    image.roiList.add(Roi(rectT<double>(3, 4, 5, 6)));
    std::vector<uint8_t> shapes = image.roiShapesPayload();
    shapes.insert(shapes.begin(), uint8_t(4));
    std::vector<uint8_t> colors(1 + 6 * 3, 0x11);
    colors[0] = 3;
    return {shapes, colors};
}

// The parameter file of an image with a comment, a lapse interval, a polygon ROI and 21 ROIs.
Seeds imageParamSeeds()
{
    SeqImageOffline image;
    image.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 12, 2, 3, 1, nullptr, nullptr, 0);
    image.setComment("seed, \"quoted\"");
    image.setLapseInterval(40);
    for (int i = 0; i < 21; ++i)
        image.roiList.add(Roi(rectT<double>(i % 10, i / 10, 3, 2)));
    const std::string path = qvfuzz::temporaryPath("seed.qvprm");
    qvfuzz::removeTemporary("seed.qvprm");
    if (writeImageParamFile(image, fileT(QUrl::fromLocalFile(QString::fromStdString(path)))) != 0)
        return {};
    return {takeSeedFile("seed.qvprm")};
}

// A lab-format file of two frames of 3 x 2 pixels, two sweeps.
Seeds dovekSeeds()
{
    std::vector<uint8_t> b(160, 0);
    const char text[] = "seed*2*5*20*100";
    std::memcpy(b.data(), text, sizeof text - 1);
    b[99] = 0x40;
    auto put = [&](size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    put(120, 3);
    put(122, 6);
    put(124, 1);
    put(126, 1);
    put(138, 3);
    for (int i = 0; i < 18; ++i) {
        b.push_back(uint8_t(i * 7));
        b.push_back(uint8_t(i));
    }
    return {b};
}

Seeds ipLabSeeds()
{
    std::vector<uint8_t> out(2120, 0);
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int k = 0; k < n; ++k)
            out[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put(6, 4, 4);
    put(10, 3, 4);
    put(20, 2, 2);
    for (size_t k = 0; k < 256; ++k) {
        put(72 + 8 * k, k, 2);
        put(72 + 8 * k + 2, k * 100, 2);
        put(72 + 8 * k + 4, k * 50, 2);
        put(72 + 8 * k + 6, 65535 - k, 2);
    }
    for (uint8_t v = 0; v < 24; ++v)
        out.push_back(v);
    return {out};
}

// An Olympus FV3000 file: the header and word run, a skipped chunk, an empty metadata list, the
// two blocks of a 4 x 2 16-bit plane of one channel, a metadata list with the image properties
// and a colour table after its channel identifier.
Seeds oirSeeds()
{
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out.push_back(uint8_t(v >> (8 * k)));
    };
    auto bytes = [&out](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
    auto zeros = [&out](size_t n) { out.insert(out.end(), n, 0); };
    bytes("OLYMPUSRAWFORMAT");
    u32(1);
    u32(0xFFFFFFFFu);
    zeros(4);
    u32(3);
    u32(2);
    bytes("abc");
    u32(8);
    zeros(4);
    for (int k = 0; k < 2; ++k) {
        const std::string name = "z001t001_0_ch1_" + std::to_string(k);
        u32(uint32_t(name.size() + 12));
        u32(3);
        zeros(8);
        u32(uint32_t(name.size()));
        bytes(name);
        u32(8);
        zeros(4);
        for (int i = 0; i < 4; ++i) {
            out.push_back(uint8_t(10 * k + i));
            out.push_back(0);
        }
    }
    const std::string xml =
        "<?xml version=\"1.0\"?><lsmimage:imageProperties><commonimage:general><base:creationDateTime>"
        "2023-01-02T03:04:05.5+01:00</base:creationDateTime></commonimage:general><commonimage:imageInfo>"
        "<commonimage:width>4</commonimage:width><commonimage:height>2</commonimage:height>"
        "<commonimage:axis><commonparam:axis>TIMELAPSE</commonparam:axis><commonparam:maxSize>1</commonparam:maxSize>"
        "</commonimage:axis><commonphase:channel id=\"ch1\" order=\"1\"><commonphase:name>Ch1</commonphase:name>"
        "<commonphase:imageDefinition><commonphase:bitCounts>12</commonphase:bitCounts></commonphase:imageDefinition>"
        "</commonphase:channel></commonimage:imageInfo></lsmimage:imageProperties>";
    u32(uint32_t(8 + 36 + 4 + xml.size()));
    zeros(4);
    zeros(36);
    u32(uint32_t(xml.size()));
    bytes(xml);
    const std::string lut = "<?xml version=\"1.0\"?><lut:LUT><lut:data>" + std::string(16, 'F') + "</lut:data></lut:LUT>";
    u32(3);
    bytes("ch1");
    zeros(33);
    u32(uint32_t(lut.size()));
    bytes(lut);
    return {out};
}

// An Argus file ("II", "HPK\0"): two records of 3 x 2 8-bit pixels, a comment block in the
// directory, the data kind, colour table, time records and the frame records.
Seeds argusSeeds()
{
    constexpr int records = 2, width = 3, height = 2;
    const char comment[] = "bath 2 mM Ca";
    const size_t commentLength = sizeof comment - 1;
    // Where each part goes: the header and its 1024 bytes first, the rest back to back.
    size_t end = 32 + 1024;
    auto take = [&end](size_t n) {
        const size_t at = end;
        end += n;
        return at;
    };
    const size_t dir = take(10), descriptor = take(10), commentAt = take(commentLength), kindAt = take(58),
                 lutAt = take(1536);
    size_t timeAt[records], pixelAt[records];
    for (int r = 0; r < records; ++r) {
        timeAt[r] = take(14);
        pixelAt[r] = take(size_t(width * height));
    }
    const size_t first = take(64 * records);

    std::vector<uint8_t> out(end, 0);
    auto put = [&out](size_t at, int64_t v, int n) {
        for (int k = 0; k < n; ++k)
            out[at + size_t(k)] = uint8_t(uint64_t(v) >> (8 * k));
    };
    std::memcpy(out.data(), "IIHPK\0", 6);
    put(6, 0x1234, 2);
    put(8, int64_t(first), 4);
    put(32, records, 2);
    put(34, width, 2);
    put(36, height, 2);
    put(56, 8, 2);
    put(dir + 2, 1, 4);
    put(descriptor, 1, 2);
    put(descriptor + 2, int64_t(commentAt), 4);
    put(descriptor + 6, int64_t(commentLength), 4);
    std::memcpy(out.data() + commentAt, comment, commentLength);
    std::memcpy(out.data() + kindAt, "Intensity", 10);
    for (size_t k = 0; k < 256; ++k) {
        put(lutAt + 2 * k, int64_t(k * 256), 2);
        put(lutAt + 512 + 2 * k, int64_t(65535 - k), 2);
        put(lutAt + 1024 + 2 * k, int64_t(k), 2);
    }
    for (int r = 0; r < records; ++r) {
        const int date[7] = {2024, 5, 17, 10, 30, r, 0};
        for (int k = 0; k < 7; ++k)
            put(timeAt[r] + size_t(2 * k), date[k], 2);
        for (int p = 0; p < width * height; ++p)
            out[pixelAt[r] + size_t(p)] = uint8_t(10 + r);
        const size_t at = first + size_t(64 * r);
        put(at, int64_t(kindAt), 4);
        put(at + 4, int64_t(timeAt[r]), 4);
        put(at + 8, int64_t(pixelAt[r]), 4);
        put(at + 20, int64_t(lutAt), 4);
    }
    return {out};
}

// Binary wave files as the program writes them for Igor Pro: 16-bit and 64-bit float points.
Seeds igorSeeds()
{
    Seeds seeds;
    const int16_t shorts[5] = {-3, 0, 7, 300, -32768};
    const double doubles[3] = {0.5, -1e-3, 2.5e6};
    const IgorWave waves[2] = {IgorWave("sweep_1", kIgorInt16, 5, "pA", "s", 1e-4, 0.25, true, -10, 10),
                               IgorWave("trace", kIgorFloat64, 3, "mV", "ms", 0.5, 0, false, 0, 1)};
    const void* data[2] = {shorts, doubles};
    for (int k = 0; k < 2; ++k) {
        fileT file(seedUrl("seed.ibw"));
        igorWriteWaveFile(waves[k], &file, data[k]);
        seeds.push_back(takeSeedFile("seed.ibw"));
    }
    return seeds;
}

// ".tim" index texts: frame count, width, height, then "t number word" lines.
Seeds timSeeds()
{
    const char* texts[] = {"3 4 4\n0.0 1 A\n0.5 2 A\n1.0 3 B\n", "2 2 2\n0 1 A\n"};
    Seeds seeds;
    for (const char* t : texts)
        seeds.emplace_back(t, t + std::strlen(t));
    return seeds;
}

// Pulse files (selector 0) and commands (selector 1) of the stimulator.
Seeds stimValueSeeds()
{
    const char* texts[] = {"\0" "5\n10\n2.5 7\n", "\1" "0,10;[[y*(n+1),2*(n+1);0,2*(n+1)],5],3",
                           "\1" "0,30;.5*sin(.1m),120;0", "\1" "[n,1,2],2;x(2),1;c*z,1"};
    Seeds seeds;
    for (const char* t : texts)
        seeds.emplace_back(t, t + 1 + std::strlen(t + 1));
    return seeds;
}

// A protocol list of one group with one unit (selector 0), and a second settings block
// (selector 1), as the on-line window stores them.
Seeds onlineParamSeeds()
{
    Seeds seeds;
    StimParam list;
    ParamBunch* group = list.newBunch();
    group->units.push_back(std::make_unique<StimParamUnit>());
    group->units.back()->info3.userVar[0] = "1 2 3";
    taggedBlockT block;
    if (list.flatten(&block) == 0) {
        const std::vector<uint8_t> payload = taggedBlockPayload(block);
        std::vector<uint8_t> s{0};
        s.insert(s.end(), payload.begin(), payload.end());
        seeds.push_back(s);
    }
    AdOnlineParam2 param2;
    param2.userVar[1] = "0.5";
    for (int i = 0; i < 8; ++i)
        param2.adCh.push_back(std::make_unique<AdChanOnline>());
    taggedBlockT block2;
    if (param2.flatten(&block2) == 0) {
        const std::vector<uint8_t> payload = taggedBlockPayload(block2);
        std::vector<uint8_t> s{1};
        s.insert(s.end(), payload.begin(), payload.end());
        seeds.push_back(s);
    }
    return seeds;
}

// Two 8-bit images of 4 x 3 and one 16-bit image of 3 x 2, laid out as the format's description
// gives (the program writes no Bio-Rad files).
Seeds bioRadSeeds()
{
    Seeds seeds;
    for (const bool eightBit : {true, false}) {
        const int w = eightBit ? 4 : 3, h = eightBit ? 3 : 2, n = eightBit ? 2 : 1;
        std::vector<uint8_t> f(76, 0);
        auto put16 = [&](size_t at, int v) {
            f[at] = uint8_t(v & 0xff);
            f[at + 1] = uint8_t(v >> 8 & 0xff);
        };
        put16(0, w);
        put16(2, h);
        put16(4, n);
        put16(14, eightBit ? 1 : 0);
        put16(54, 12345);
        std::memcpy(f.data() + 18, "fuzz.pic", 8);
        for (int i = 0; i < w * h * n * (eightBit ? 1 : 2); ++i)
            f.push_back(uint8_t(i * 7));
        seeds.push_back(f);
    }
    return seeds;
}

// The Bio-Rad seeds with a side file naming two channels (and one that names none).
Seeds bioRadSideSeeds()
{
    Seeds seeds;
    const char* sides[] = {"<?xml version=\"1.0\"?>\n<MicroscopyExperiment><Image><Pixels SizeC=\"2\" SizeZ=\"1\"/>"
                           "</Image></MicroscopyExperiment>\n",
                           "<MicroscopyExperiment><Other/><Image><Name>a</Name></Image></MicroscopyExperiment>"};
    // Only the 8-bit seed holds two images, a time point of two channels.
    const Seeds pics = bioRadSeeds();
    for (size_t k = 0; k < pics.size(); ++k)
        for (const char* side : sides) {
            if (k > 0 && side == sides[0])
                continue;
            const std::vector<uint8_t>& pic = pics[k];
            const size_t n = std::strlen(side);
            std::vector<uint8_t> s{uint8_t(n & 0xff), uint8_t(n >> 8)};
            s.insert(s.end(), side, side + n);
            s.insert(s.end(), pic.begin(), pic.end());
            seeds.push_back(std::move(s));
        }
    return seeds;
}

Seeds lineCompressTextSeeds()
{
    const char* text = "line compress image format\n0.5 3 0.1 2\n1 2 3\n4 5 6.5\n";
    return {std::vector<uint8_t>(text, text + std::strlen(text))};
}

Seeds textImageSeeds()
{
    const char* text = "2,1,2 0.25,7,0.5,\num,um,S\n1, 2,\n3 4\n1,1,1 1,1,1,\nx,y,ms\n9\n";
    return {std::vector<uint8_t>(text, text + std::strlen(text))};
}

// Pages of 8 and 16 bits as the tracer's writer makes them.
Seeds nsTiffSeeds()
{
    Seeds seeds;
    for (const uint32_t code : {uint32_t(TIFF_PIXEL_LUM_U8), uint32_t(TIFF_PIXEL_LUM_U16)})
        if (std::vector<uint8_t> tiff = qvfuzz::smallTiff(code, 5, 3, 2); !tiff.empty())
            seeds.push_back(std::move(tiff));
    return seeds;
}

// A classifier of three classes and two samples, as the tracer saves one.
Seeds nsClassifierSeeds()
{
    qvfuzz::startNeuronLibrary();
    NsSpinesClassifier* sc = nullptr;
    if (ns_error_is_failure(ns_spines_classifier_new(&sc, "fuzz classes")))
        return {};
    ns_spines_classifier_add_class(sc, "thin", 1);
    ns_spines_classifier_add_class(sc, "stubby", 2);
    ns_spines_classifier_add_class(sc, "mushroom", 3);
    const float in[7] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    const float out1[3] = {1, 0, 0}, out2[3] = {0, 0, 1};
    ns_spines_classifier_add_sample(sc, in, 7, out1, 3);
    ns_spines_classifier_add_sample(sc, in, 7, out2, 3);
    Seeds seeds;
    const std::string path = qvfuzz::temporaryPath("seed.nssc");
    if (!ns_error_is_failure(ns_spines_classifier_write(sc, path.c_str())))
        seeds.push_back(takeSeedFile("seed.nssc"));
    ns_spines_classifier_delete(&sc);
    return seeds;
}

// NeuronJ's own layout: its header, a cell body outline and two processes of two segments.
Seeds neuronJSeeds()
{
    const char* text = "// NeuronJ Data File - DO NOT CHANGE\n1.4.3\n// Parameters\n1\n2.0\n0.7\n5\n4\n5\n"
                       "// Type names and colors\nDefault\n4\nAxon\n8\nDendrite\n1\nPrimary\n7\nSecondary\n3\n"
                       "Tertiary\n5\nCell body\n2\n// Cluster names\nDefault\n"
                       "// Tracing N1\n1\n6\n0\nDefault\n// Segment 1 of Tracing N1\n8\n8\n12\n8\n12\n12\n8\n12\n"
                       "// Tracing N2\n2\n2\n0\nDefault\n// Segment 1 of Tracing N2\n14\n10\n20\n10\n"
                       "// Segment 2 of Tracing N2\n20\n10\n30\n10\n"
                       "// Tracing N3\n3\n3\n0\nDefault\n// Segment 1 of Tracing N3\n30\n11\n40\n20\n"
                       "// End of NeuronJ Data File\n";
    return {std::vector<uint8_t>(text, text + std::strlen(text))};
}

Seeds tiffFamilySeeds()
{
    Seeds seeds;
    for (const uint8_t selector : {uint8_t(0), uint8_t(1)}) {
        std::vector<uint8_t> s{selector};
        const std::vector<uint8_t> t = qvfuzz::smallTiff(selector ? TIFF_PIXEL_LUM_U16 : TIFF_PIXEL_LUM_U8, 5, 3, 2);
        s.insert(s.end(), t.begin(), t.end());
        if (!t.empty())
            seeds.push_back(s);
    }
    return seeds;
}

// Three numbered slices (the last of another size) with their condition file, and two slices
// of two pages each with a condition file that names no sizes.
Seeds tiffSeriesSeeds()
{
    const std::vector<uint8_t> slice = qvfuzz::smallTiff(TIFF_PIXEL_LUM_U16, 5, 3, 1);
    const std::vector<uint8_t> pages = qvfuzz::smallTiff(TIFF_PIXEL_LUM_U8, 4, 2, 2);
    const char* condition = "Objective 60x\r\nPixel size 215 nm\r\nStep size 0.5 um\r\n";
    std::vector<uint8_t> stack, other;
    qvfuzz::appendFolderEntry(&stack, "cell-condition.txt", std::vector<uint8_t>(condition, condition + std::strlen(condition)));
    qvfuzz::appendFolderEntry(&stack, "cell0001.tif", slice);
    qvfuzz::appendFolderEntry(&stack, "cell0002.tif", slice);
    qvfuzz::appendFolderEntry(&stack, "cell0003.tif", pages);
    qvfuzz::appendFolderEntry(&other, "cell0001.tif", pages);
    qvfuzz::appendFolderEntry(&other, "cell0002.tif", pages);
    qvfuzz::appendFolderEntry(&other, "x-condition.txt", {'s', 't', 'e', 'p'});
    return {stack, other};
}

// A time series of two frames of the page beside it, with their scanner state.
Seeds prairieSeeds()
{
    const char* text = "<?xml version=\"1.0\"?>\n<PVScan><Sequence type=\"TSeries\">"
                       "<Frame absoluteTime=\"0\"><File filename=\"a.tif\"/><PVStateShard>"
                       "<Key key=\"micronsPerPixel_XAxis\" value=\"0.25\"/><Key key=\"framePeriod\" value=\"0.1\"/>"
                       "<Key key=\"positionCurrent_ZAxis\" value=\"10\"/></PVStateShard></Frame>"
                       "<Frame absoluteTime=\"0.1\"><File filename=\"a.tif\"/></Frame></Sequence></PVScan>";
    return {std::vector<uint8_t>(text, text + std::strlen(text))};
}

std::vector<uint8_t> utf16Bytes(const char* text, bool bom)
{
    std::vector<uint8_t> b;
    if (bom)
        b = {0xff, 0xfe};
    for (const char* c = text; *c; ++c) {
        b.push_back(uint8_t(*c));
        b.push_back(0);
    }
    return b;
}

Seeds oifSeeds()
{
    std::vector<uint8_t> header{0};
    const std::vector<uint8_t> h = utf16Bytes("[Acquisition Parameters Common]\r\nImageCaputreDate='2012-05-06 07:08:09'\r\n"
                                              "ImageCaputreDate+MilliSec=500\r\nZoomValue=2\r\n[Axis 0 Parameters Common]\r\n"
                                              "AxisCode=\"X\"\r\nStartPosition=0\r\nEndPosition=100\r\nMaxSize=400\r\n"
                                              "PixUnit=\"um\"\r\n[Axis 4 Parameters Common]\r\nAxisCode=\"T\"\r\n"
                                              "Interval=250\r\nPixUnit=\"ms\"\r\n",
                                              true);
    header.insert(header.end(), h.begin(), h.end());
    std::vector<uint8_t> lut{3};
    const std::vector<uint8_t> l = utf16Bytes("[Red]\r\nBrightness=0\r\nContrast=65535\r\nHiLight=100\r\nShadow=0\r\n"
                                              "[Blue]\r\nBrightness=5\r\nContrast=7\r\nHiLight=1\r\nShadow=0\r\n"
                                              "[ColorLUTData]\r\n",
                                              false);
    lut.insert(lut.end(), l.begin(), l.end());
    for (int i = 0; i < 65536; ++i)
        for (const uint8_t b : {uint8_t(0x11), uint8_t(255 - (i >> 8)), uint8_t(i >> 8), uint8_t(0)})
            lut.push_back(b);
    return {header, lut};
}

// The header of the FV1000 seed with two channels of two time points (4 x 3 frames), their time
// positions, a colour table and a region.
Seeds fv1000FolderSeeds()
{
    const std::vector<uint8_t> header = utf16Bytes("[Acquisition Parameters Common]\r\nZoomValue=2\r\n"
                                                   "[Axis 0 Parameters Common]\r\nAxisCode=\"X\"\r\nStartPosition=0\r\n"
                                                   "EndPosition=100\r\nMaxSize=4\r\nPixUnit=\"um\"\r\n",
                                                   true);
    std::vector<uint8_t> s{uint8_t(header.size() & 0xff), uint8_t(header.size() >> 8)};
    s.insert(s.end(), header.begin(), header.end());
    const std::vector<uint8_t> frame = qvfuzz::smallTiff(TIFF_PIXEL_LUM_U8, 4, 3, 1);
    const std::vector<uint8_t> wide = qvfuzz::smallTiff(TIFF_PIXEL_LUM_U16, 4, 3, 1);
    qvfuzz::appendFolderEntry(&s, "s_C001T001.tif", frame);
    qvfuzz::appendFolderEntry(&s, "s_C001T002.tif", frame);
    qvfuzz::appendFolderEntry(&s, "s_C002T001.tif", wide);
    qvfuzz::appendFolderEntry(&s, "s_C002T002.tif", frame);
    qvfuzz::appendFolderEntry(&s, "s_C001T002.pty", utf16Bytes("[Acquisition Parameters Common]\r\n"
                                                                "AbsPositionUnitName=\"ms\"\r\nAbsPositionValue=250.5\r\n", true));
    qvfuzz::appendFolderEntry(&s, "s_C001T001-R001.tif", frame);
    qvfuzz::appendFolderEntry(&s, "s.roi", utf16Bytes("[ROIBase FileInformation]\r\nX=1,3\r\nY=0,2\r\n", true));
    qvfuzz::appendFolderEntry(&s, "s_LUT1.lut", utf16Bytes("[Red]\r\nBrightness=0\r\nContrast=65535\r\n", true));
    return {s};
}

Seeds dovekSetSeeds()
{
    Seeds seeds;
    std::vector<uint8_t> header{0};
    const std::vector<uint8_t> pic = dovekSeeds().front();
    header.insert(header.end(), pic.begin(), pic.end());
    seeds.push_back(header);
    // Two channels (first word 2) of 6 samples a run, two runs, a trailer word.
    std::vector<uint8_t> elc{uint8_t(1 | 1 << 2 | 1 << 4 | 0x80), 2, 0};
    for (int i = 0; i < 24; ++i) {
        elc.push_back(uint8_t(i * 11));
        elc.push_back(uint8_t(i));
    }
    elc.push_back('@');
    elc.push_back(0);
    seeds.push_back(elc);
    std::vector<uint8_t> settings(291, 0);
    settings[0] = 2;
    DovekSettings().write(settings.data() + 1);
    seeds.push_back(settings);
    return seeds;
}

// A set of two runs (the second without its ".elc"), then the same with the stored settings in
// the first run's companion.
Seeds dovekFolderSeeds()
{
    const Seeds parts = dovekSetSeeds();
    const std::vector<uint8_t> pic(parts[0].begin() + 1, parts[0].end());
    const std::vector<uint8_t> elc(parts[1].begin() + 1, parts[1].end());
    std::vector<uint8_t> plain;
    qvfuzz::appendFolderEntry(&plain, "run001.pic", pic);
    qvfuzz::appendFolderEntry(&plain, "run001.elc", elc);
    qvfuzz::appendFolderEntry(&plain, "run002.pic", pic);
    qvfuzz::appendFolderEntry(&plain, "run003.pic", pic);
    qvfuzz::appendFolderEntry(&plain, "run003.elc", elc);
    std::vector<uint8_t> stored = plain;
    std::vector<uint8_t> record(DovekSettings::kBytes + 12, 0);
    DovekSettings settings;
    settings.f0Count = 2;
    settings.write(record.data());
    ResourceFork fork;
    fork.add(fourCharCode("qvhd"), 2000, record);
    std::vector<uint8_t> resources;
    fork.serialize(resources);
    AppleDouble companion;
    companion.setResourceFork(resources);
    qvfuzz::appendFolderEntry(&stored, "._run001.pic", companion.serialize());
    return {plain, stored};
}

// The factory record in both byte orders and the shining-dot archive of a new window.
Seeds view3dRecordSeeds()
{
    Seeds seeds;
    for (const bool swapped : {false, true}) {
        view3d::Record r = view3d::factoryDefaultRecord();
        if (swapped)
            view3d::swapRecordFields(r.data());
        std::vector<uint8_t> s{uint8_t(swapped ? 2 : 0)};
        s.insert(s.end(), r.begin(), r.end());
        seeds.push_back(std::move(s));
    }
    shiningdot::ShiningDotParameters p;
    p.windowFrame = rectT<double>(10, 20, 300, 200);
    std::vector<uint8_t> archived{1};
    const QByteArray a = p.archive();
    archived.insert(archived.end(), a.begin(), a.end());
    seeds.push_back(std::move(archived));
    return seeds;
}

// The factory record in both byte orders, with the camera's eye moved and the surface analysis
// set to SDs along time in a window of 3 frames.
Seeds view3dCameraSeeds()
{
    Seeds seeds;
    for (const bool swapped : {false, true}) {
        view3d::Record r = view3d::factoryDefaultRecord();
        view3d::View3DCamera camera;
        camera.eye[0] = 0.5f;
        camera.eye[2] = 3.0f;
        camera.rotationY = 45;
        camera.write(r.data());
        view3d::StackSurfaceAnalysisParam param;
        param.backgroundMode = 1;
        param.timeWindowLineRegression = true;
        param.timeWindowFrames = 3;
        param.write(r.data());
        if (swapped)
            view3d::swapRecordFields(r.data());
        std::vector<uint8_t> s{uint8_t(swapped ? 1 : 0)};
        s.insert(s.end(), r.begin(), r.end());
        seeds.push_back(std::move(s));
    }
    return seeds;
}

// An 8-bit page as an LSM file and into a buffer, and a series of two 16-bit pages.
Seeds nsImageFileSeeds()
{
    const std::vector<uint8_t> narrow = qvfuzz::smallTiff(TIFF_PIXEL_LUM_U8, 4, 3, 1);
    const std::vector<uint8_t> wide = qvfuzz::smallTiff(TIFF_PIXEL_LUM_U16, 4, 3, 1);
    Seeds seeds;
    for (const uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        std::vector<uint8_t> s{mode};
        s.insert(s.end(), narrow.begin(), narrow.end());
        seeds.push_back(std::move(s));
    }
    std::vector<uint8_t> series{2};
    qvfuzz::appendFolderEntry(&series, "cell0001.tif", wide);
    qvfuzz::appendFolderEntry(&series, "cell0002.tif", wide);
    seeds.push_back(std::move(series));
    return seeds;
}

// Two files sent in two pieces, and an empty list.
Seeds laterStartSeeds()
{
    const char* two = "/data/cell 1.tif\n/data/r\xc3\xa9sum\xc3\xa9.dts\n\xff\n";
    return {std::vector<uint8_t>(two, two + std::strlen(two)), std::vector<uint8_t>{'\n'}};
}

// Two of the program's own items on a layout of three frames (the first a native image packet),
// and a dropped file name on row 1.
Seeds configuredDropSeeds()
{
    Seeds seeds;
    const Seeds images = nativeSeeds();
    const char* lines = "u\t 0\tcell 7\t1 0 0 0 0 0]\nu\t0\tcell 8\t1 0 1 0 0 0]";
    std::vector<uint8_t> own{2};
    own.insert(own.end(), lines, lines + std::strlen(lines));
    own.push_back(0);
    if (!images.empty())
        own.insert(own.end(), images.front().begin(), images.front().end());
    seeds.push_back(std::move(own));
    std::vector<uint8_t> named{uint8_t(1 | 1 << 4), 'f', 0};
    if (!images.empty())
        named.insert(named.end(), images.front().begin(), images.front().end());
    seeds.push_back(std::move(named));
    return seeds;
}

Seeds sweepElementSeeds()
{
    SweepElement e;
    e.dataAveraged = {SweepRef{"/data/run1.dts", 3, "run1"}, SweepRef{"/data/run2.dts", 0, "run2"}};
    e.baseline.sweep = SweepRef{"/data/base.dts", 1, "base"};
    e.autofl.sweep = SweepRef{"/data/af.dts", 2, "af"};
    e.autofl.averaged = {SweepRef{"/data/af2.dts", 4, "af2"}};
    e.autoflImageFrame0 = 2;
    e.autoflImageFrameN = 5;
    return {bytesOf(writeSweepElement(e))};
}

Seeds ratioArchiveSeeds()
{
    BioImage::Ratio ratio;
    return {bytesOf(ratioSettingsArchive(ratio).toUtf8())};
}

// Spine lists as the tracer writes them (a header of column names, then a row per spine).
Seeds nsSpinesSeeds()
{
    Seeds seeds;
    for (const char* text : {"ID TYPE X XYPLANE-ANGLE\n3 stubby 0 5\n8 thin 0 5\n10 mushroom 0 N/A\n",
                             "ID X Y Z AUTO HEAD-DIAMETER\n0 1.5 2 3 yes 0.5\n1 4 5 6 no N/A\n"})
        seeds.emplace_back(text, text + std::strlen(text));
    return seeds;
}

Seeds shollSeeds()
{
    const char* text = "# a soma and a branch\n1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n3 3 20 5 0 1 2\n4 3 20 -5 0 1 2\n"
                       "5 3 30 8 0 1 3\n";
    return {std::vector<uint8_t>(text, text + std::strlen(text))};
}

// Each record as its owner writes it for a save, after its selector byte.
Seeds prefRecordSeeds()
{
    std::vector<std::vector<uint8_t>> records(16);
    records[0] = writeSequenceSettings();
    saveTrackerPrefs(records[1]);
    records[2].assign(kImageOptionsRecordSize, 0);
    writeImageOptions(records[2].data());
    records[3].assign(kFilterSettingsRecordSize, 0);
    writeFilterSettings(records[3].data());
    records[4].assign(AdWindowSettings::kRecordSize, 0);
    adWindowSettings().save(records[4].data());
    records[5].assign(AdWindowSettings::kIgorRecordSize, 0);
    adWindowSettings().saveIgor(records[5].data());
    records[6].assign(size_t(AdPeakGlobals::kRecordSize), 0);
    saveGlobalSettings(records[6].data());
    records[7] = prefrec::encodeRecord2116({10, 20, 300, 400, true});
    view3d::fillPrefRecord(records[8]);
    saveCorrelationPrefRecord(records[9]);
    records[10] = makeEventDetectPrefRecord();
    records[11].assign(782, 0);
    LinkCCDAD::shared().storeParam(records[11].data());
    records[12] = writeRoiColorTableRecord(globalRoiColorTable());
    {
        // The record Copy keeps of a small sequence, and choices as a user sets them.
        SeqImageOffline image;
        image.setupNewImage(vec2<int>(4, 3), BioImage::kPixelU16, 16, 12, 2, 2, 1, nullptr, nullptr, 0);
        image.pixelSizeUm = 0.5f;
        image.setMagnification(2, false);
        CopiedImageSettings kept;
        image.getParamRecord(kept.param, true);
        records[13] = writeCopiedImageParamRecord(kept);
        PasteSpecialChoices choices;
        for (int k : {PasteSpecialChoices::kBackground, PasteSpecialChoices::kMagnification,
                      PasteSpecialChoices::kPixelSize, PasteSpecialChoices::kRoiColors, PasteSpecialChoices::kTimeRange})
            choices.setWord(k, true);
        records[14] = writePasteSpecialChoicesRecord(choices);
    }
    AdMeanWindowSettings average;
    average.frame = rectT<double>(40, 60, 320, 180);
    average.clearAfterLog = true;
    records[15] = average.encode();
    Seeds seeds;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].empty())
            continue;
        std::vector<uint8_t> s{uint8_t(i)};
        s.insert(s.end(), records[i].begin(), records[i].end());
        seeds.push_back(s);
    }
    return seeds;
}

// The native image and A/D files of the program's writers, behind their selector bytes.
Seeds packetWalkSeeds()
{
    Seeds seeds;
    for (const std::vector<uint8_t>& file : nativeSeeds()) {
        std::vector<uint8_t> s{0};
        s.insert(s.end(), file.begin(), file.end());
        seeds.push_back(s);
    }
    for (const std::vector<uint8_t>& file : adConvSeeds()) {
        std::vector<uint8_t> s{1};
        s.insert(s.end(), file.begin(), file.end());
        seeds.push_back(s);
    }
    return seeds;
}

// The A/D files of the program's writers with every summary item shown, without and with the
// kinetics of the peaks.
Seeds adSummarySeeds()
{
    Seeds seeds;
    for (const std::vector<uint8_t>& file : adConvSeeds())
        for (const uint8_t kinetics : {uint8_t(0), uint8_t(1)}) {
            std::vector<uint8_t> s{0xff, 0xff, kinetics};
            s.insert(s.end(), file.begin(), file.end());
            seeds.push_back(s);
        }
    return seeds;
}

} // namespace

const std::vector<QvFuzzHarness>& qvFuzzHarnesses()
{
    static const std::vector<QvFuzzHarness> table = {
        {"adconv", qvFuzzAdConv, adConvSeeds, ""},
        {"adcodec", qvFuzzAdCodec, adCodecSeeds, ""},
        {"edf", qvFuzzEdf, none, ".edf .bdf"},
        {"igor", qvFuzzIgor, igorSeeds, ".ibw"},
        {"nihonkohden", qvFuzzNihonKohden, none, ""},
        {"nk_m00", qvFuzzNihonKohdenM00, m00Seeds, ".m00"},
        {"tiff", qvFuzzTiff, none, ".tif .tiff .lsm"},
        {"native", qvFuzzNativeImage, nativeSeeds, ".dts"},
        {"iplab", qvFuzzIPLab, ipLabSeeds, ".ipl"},
        {"deformentry", qvFuzzDeformEntry, deformEntrySeeds, ""},
        {"maskentry", qvFuzzMaskEntry, maskEntrySeeds, ""},
        {"seqentry", qvFuzzSeqEntry, seqEntrySeeds, ""},
        {"imageparams", qvFuzzImageParams, imageParamSeeds, ".qvprm"},
        {"dovek", qvFuzzDovek, dovekSeeds, ""},
        {"pcx", qvFuzzPcx, none, ".pcx"},
        {"tim", qvFuzzTim, timSeeds, ""},
        {"argus", qvFuzzArgus, argusSeeds, ""},
        {"oir", qvFuzzOir, oirSeeds, ".oir"},
        {"image_misc", qvFuzzImageMisc, none, ""},
        {"office", qvFuzzOffice, none, ".pptx .docx .xlsx"},
        {"layout", qvFuzzLayout, layoutSeeds, ""},
        {"keyedarchive", qvFuzzKeyedArchive, keyedArchiveSeeds, ""},
        {"webarchive", qvFuzzWebArchive, webArchiveSeeds, ".webarchive"},
        {"pref", qvFuzzAppleDouble, appleDoubleSeeds, ""},
        {"resourcemap", qvFuzzResourceMap, resourceMapSeeds, ""},
        {"externalpref", qvFuzzExternalPref, externalPrefSeeds, ""},
        {"rtf", qvFuzzRtf, rtfSeeds, ".rtf"},
        {"swc", qvFuzzSwc, none, ".swc"},
        {"spike", qvFuzzSpike, spikeSeeds, ""},
        {"events", qvFuzzEventEnsemble, eventEnsembleSeeds, ""},
        {"eventdetectfile", qvFuzzEventDetectFile, eventDetectFileSeeds, ""},
        {"correlation", qvFuzzCorrelation, correlationSeeds, ""},
        {"adcorrelationentry", qvFuzzAdCorrelationEntry, adCorrelationEntrySeeds, ""},
        {"eventcounter", qvFuzzEventCounter, eventCounterSeeds, ""},
        {"configured", qvFuzzConfiguredImage, configuredImageSeeds, ""},
        {"configureddrop", qvFuzzConfiguredDrop, configuredDropSeeds, ""},
        {"stimvalues", qvFuzzStimValues, stimValueSeeds, ""},
        {"onlineparam", qvFuzzOnlineParam, onlineParamSeeds, ""},
        {"plotstate", qvFuzzPlotState, plotStateSeeds, ""},
        {"analyzeparam", qvFuzzAnalyzeParam, analyzeParamSeeds, ""},
        {"correlationkernel", qvFuzzCorrelationKernel, correlationKernelSeeds, ""},
        {"correlationplotstate", qvFuzzCorrelationPlotState, correlationPlotStateSeeds, ""},
        {"camerapanel", qvFuzzCameraPanel, cameraPanelSeeds, ""},
        {"cellposeoutlines", qvFuzzCellposeOutlines, cellposeOutlineSeeds, ""},
        {"biorad", qvFuzzBioRad, bioRadSeeds, ".pic"},
        {"bioradside", qvFuzzBioRadSide, bioRadSideSeeds, ""},
        {"linecompress", qvFuzzLineCompressText, lineCompressTextSeeds, ""},
        {"textimages", qvFuzzTextImages, textImageSeeds, ""},
        {"laterstart", qvFuzzLaterStart, laterStartSeeds, ""},
        {"nstiff", qvFuzzNsTiff, nsTiffSeeds, ".tif"},
        {"nsclassifier", qvFuzzNsClassifier, nsClassifierSeeds, ""},
        {"nsimagefiles", qvFuzzNsImageFiles, nsImageFileSeeds, ".lsm"},
        {"neuronj", qvFuzzNeuronJ, neuronJSeeds, ".ndf"},
        {"tifffamily", qvFuzzTiffFamily, tiffFamilySeeds, ""},
        {"prairie", qvFuzzPrairie, prairieSeeds, ""},
        {"oif", qvFuzzOif, oifSeeds, ""},
        {"fv1000folder", qvFuzzFv1000Folder, fv1000FolderSeeds, ""},
        {"tiffseries", qvFuzzTiffSeries, tiffSeriesSeeds, ""},
        {"dovekset", qvFuzzDovekSet, dovekSetSeeds, ""},
        {"dovekfolder", qvFuzzDovekFolder, dovekFolderSeeds, ""},
        {"sweepelement", qvFuzzSweepElement, sweepElementSeeds, ""},
        {"ratioarchive", qvFuzzRatioArchive, ratioArchiveSeeds, ""},
        {"qdotresults", qvFuzzQDotResults, [] { return Seeds{qvFuzzQDotResultsSeed()}; }, ""},
        {"nssettings", qvFuzzNsSettings, [] { return Seeds{qvFuzzNsSettingsSeed()}; }, ""},
        {"nsgrafting", qvFuzzNsGrafting, [] { return Seeds{qvFuzzNsGraftingSeed()}; }, ""},
        {"nsspines", qvFuzzNsSpines, nsSpinesSeeds, ""},
        {"sholl", qvFuzzSholl, shollSeeds, ".swc"},
        {"tracerview", qvFuzzTracerView, [] { return Seeds{qvFuzzTracerViewSeed()}; }, ""},
        {"admetaindex", qvFuzzAdMetaIndex, [] { return Seeds{qvFuzzAdMetaIndexSeed()}; }, ""},
        {"view3drecord", qvFuzzView3DRecord, view3dRecordSeeds, ""},
        {"view3dcamera", qvFuzzView3DCamera, view3dCameraSeeds, ""},
        {"movie", qvFuzzMovie, none, ".mp4 .mov .avi .m4v"},
        {"alias", qvFuzzAlias, qvFuzzAliasSeeds, ""},
        {"preffile", qvFuzzPrefFile, [] { return Seeds{qvFuzzPrefFileSeed()}; }, ""},
        {"prefrecord", qvFuzzPrefRecord, prefRecordSeeds, ""},
        {"packetwalk", qvFuzzPacketWalk, packetWalkSeeds, ""},
        {"serialreplies", qvFuzzSerialReplies, qvFuzzSerialRepliesSeeds, ""},
        {"socketreplies", qvFuzzSocketReplies, qvFuzzSocketRepliesSeeds, ""},
        {"v4l2frame", qvFuzzV4l2Frame, qvFuzzV4l2FrameSeeds, ""},
        {"picture", qvFuzzPicture, qvFuzzPictureSeeds, ""},
        {"clipboard", qvFuzzClipboard, qvFuzzClipboardSeeds, ""},
        {"layoutpicture", qvFuzzLayoutPicture, qvFuzzLayoutPictureSeeds, ".pdf .png .jpg"},
        {"scriptrequest", qvFuzzScriptRequest, qvFuzzScriptRequestSeeds, ""},
        {"discovery", qvFuzzDiscoveryAnswers, qvFuzzDiscoveryAnswersSeeds, ""},
        {"adsummary", qvFuzzAdSummary, adSummarySeeds, ""},
        {"nsinikeys", qvFuzzNsIniKeys, qvFuzzNsIniKeysSeeds, ""},
        {"layoutpaste", qvFuzzLayoutPaste, qvFuzzLayoutPasteSeeds, ""},
    };
    return table;
}

const QvFuzzHarness* qvFuzzHarness(const std::string& name)
{
    for (const QvFuzzHarness& h : qvFuzzHarnesses())
        if (name == h.name)
            return &h;
    return nullptr;
}

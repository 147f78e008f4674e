// Documents and records: layouts, keyed archives, the preference file's companion and resource
// map, parameter files, RTF, SWC, spike timing, event ensembles, correlations, event counters and
// configured images.

#include "fuzz/harnesses/qvFuzz.h"

#include "sequence/core/ConfiguredImage.h"
#include "ephys/data/ElOp.h"
#include "ephys/data/ExternalPrefFile.h"
#include "fcs/AdDialogCorrelation.h"
#include "fcs/ExtractedCorrelation.h"
#include "layout/LayoutController.h"
#include "layout/layoutWebArchive.h"
#include "importer/layoutTextCollect.h"
#include "platform/resources/ResourceFork.h"
#include "sequence/plots/SeqPlotAnalyze.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotCorrelation.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"
#include "platform/files/appleDouble.h"
#include "devices/eventCounterFile.h"
#include "events/eventDetectFile.h"
#include "events/eventEnsemble.h"
#include "core/keyValueCoding.h"
#include "platform/archive/keyedArchive.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/rtfCodec.h"
#include "events/spikeTimingFile.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>

namespace {

QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace

int qvFuzzLayout(const uint8_t* data, size_t size)
{
    // The program's delegate is in place whenever a layout loads.
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    statusT st = 0;
    {
        LayoutController layout;
        st = layout.load(qvfuzz::temporaryUrl("parameters", data, size), true);
        layout.waitUntilLoaded(30);
        qvDrainMainQueue();
    }
    qvDrainMainQueue();
    // The desktop search extractor reads the same streams unattended, in text mode.
    QString text;
    CollectTextForSpotlight(qvfuzz::temporaryUrl("parameters", data, size).toLocalFile(), &text);
    ApplicationObject::shared().setDelegate(nullptr);
    return st;
}

// The ".webarchive" of a web page in a layout package (a stored layout's file, from anywhere);
// what is read must write and read back the same.
int qvFuzzWebArchive(const uint8_t* data, size_t size)
{
    WebArchive archive;
    if (readWebArchive(bytesOf(data, size), &archive) != 0)
        return 260;
    WebArchive again;
    if (readWebArchive(webArchiveData(archive), &again) != 0 || again.mainResource.data != archive.mainResource.data ||
        again.subresources.size() != archive.subresources.size())
        __builtin_trap();
    return 0;
}

int qvFuzzKeyedArchive(const uint8_t* data, size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    QVariant root;
    QVariantMap top;
    const bool rootRead = keyedUnarchive(bytes, &root);
    const bool topRead = keyedUnarchiveTop(bytes, &top);
    return rootRead && topRead ? 0 : 256;
}

// The companion, then the resource fork it holds, as the preference file is opened.
int qvFuzzAppleDouble(const uint8_t* data, size_t size)
{
    AppleDouble companion;
    if (!companion.parse(data, size))
        return 256;
    uint8_t finderInfo[AppleDouble::kFinderInfoSize];
    companion.finderInfo(finderInfo);
    const std::vector<uint8_t> fork = companion.resourceFork();
    if (fork.empty())
        return 0;
    ResourceFork map;
    return map.parse(fork);
}

int qvFuzzResourceMap(const uint8_t* data, size_t size)
{
    ResourceFork map;
    return map.parse(data, size);
}

int qvFuzzExternalPref(const uint8_t* data, size_t size)
{
    ExternalPrefFile prefs;
    const int st = int(prefs.parse(data, size));
    // Applying the entries reads the event-mark blocks inside them.
    ElOp record;
    for (auto& p : prefs.params)
        record.applyExternalParam(&p, true);
    return st;
}

int qvFuzzRtf(const uint8_t* data, size_t size)
{
    RtfDocument document;
    return int(rtfRead(bytesOf(data, size), &document));
}

int qvFuzzSwc(const uint8_t* data, size_t size)
{
    NsModel model;
    NsSwcHeader header;
    int64_t line = 0;
    return int(ns_error_code(ns_model_read_swc_buffer(&model, &header, reinterpret_cast<const char*>(data), size, 0,
                                                      &line)));
}

int qvFuzzSpike(const uint8_t* data, size_t size)
{
    SpikeTimingSumListT sums;
    return readSpikeFileBytes(sums, data, int64_t(size));
}

int qvFuzzEventEnsemble(const uint8_t* data, size_t size)
{
    std::unique_ptr<EventEnsemble> ensemble;
    return EventEnsemble::readFile(qvfuzz::temporaryUrl("fuzz.qvev", data, size), &ensemble);
}

// A "Detected Events (binary)" file as the A/D window's import reads it; what was read is
// written back to a second file.
int qvFuzzEventDetectFile(const uint8_t* data, size_t size)
{
    EventDetect detector;
    const QUrl url = qvfuzz::temporaryUrl("fuzz.evd", data, size);
    const statusT st = eventDetectReadFile(&detector, url.toLocalFile());
    eventDetectWriteFile(detector, url.toLocalFile());
    return st;
}

int qvFuzzCorrelation(const uint8_t* data, size_t size)
{
    qv::ExtractedCorrelation document;
    return document.readBytes(data, size);
}

int qvFuzzAdCorrelationEntry(const uint8_t* data, size_t size)
{
    AdDialogCorrelation correlation;
    return correlation.restoreWithSettings(data, size);
}

int qvFuzzEventCounter(const uint8_t* data, size_t size)
{
    EventCounterRecording recording;
    return parseEventCounter(data, int64_t(size), &recording);
}

// The document itself; the images its elements name are other readers' files.
int qvFuzzConfiguredImage(const uint8_t* data, size_t size)
{
    ConfiguredImage image;
    image.file.setURL(qvfuzz::temporaryUrl("fuzz.cimg", data, size));
    return image.loadConfiguredImageFile();
}

// A drop onto the configured image's outline: the first byte sets the frame count (low nibble +
// 1) and picks the target row (high nibble); then, up to a NUL, the dropped items one a line:
// "u<TAB>fpos<TAB>dataid<TAB>element location" an item of the program's own (its URL the file
// below), "f" a file name (the file below), anything else an item that stands for nothing. The
// bytes after the NUL are that file, opened as the first element's image when it becomes the
// key. Every row is then shown as the outline shows it.
int qvFuzzConfiguredDrop(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    const uint8_t* end = data + size;
    const uint8_t* nul = std::find(data + 1, end, uint8_t(0));
    const QUrl file = qvfuzz::temporaryUrl("fuzz-drop.dts", nul == end ? end : nul + 1, nul == end ? 0 : size_t(end - nul - 1));
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(nul - data - 1)).split('\n');
    std::vector<ConfiguredImageDropItem> items;
    QStringList fileNames;
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 16); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        const QByteArray kind = fields.value(0);
        ConfiguredImageDropItem item;
        if (kind == "u") {
            item.url = file;
            item.fposText = QString::fromUtf8(fields.value(1));
            item.dataid = QString::fromUtf8(fields.value(2));
            item.elementLoc = QString::fromUtf8(fields.value(3));
        }
        items.push_back(item);
        fileNames << (kind == "f" ? file.toLocalFile() : QString());
    }
    ConfiguredImage image;
    ConfiguredImageNS& outline = *image.controller;
    const int frames = (data[0] & 15) + 1;
    outline.setCounts(frames, 1, 1, 1);
    std::optional<double> frameMs, zUm;
    const bool taken = outline.acceptDrop(outline.element(data[0] >> 4, 0, 0, 0), items, fileNames, &frameMs, &zUm);
    for (ConfiguredImageElement* row : outline.planeElements())
        for (const char* column : {"level", "description", "keyElement", "roiElement"}) {
            volatile bool shown = outline.outlineValue(QString::fromLatin1(column), row).isValid();
            (void)shown;
        }
    return taken ? 0 : 256;
}

namespace {

// A plot of the owner's first raw kind, without values: restoring state needs none.
class FuzzStatePlot : public SeqPlotBase {
public:
    FuzzStatePlot() { kind = 1001; }
    int64_t pointCount() const override { return 0; }
    int64_t unitCount() const override { return 0; }
    double timeOfPoint(int64_t) const override { return 0; }
    float value(int32_t, int64_t, int) const override { return 0; }
    std::pair<double, double> yDataExtent() override { return {0, 0}; }
};

} // namespace

// A stored plot element's data (block tag, payload length, the state record) as the owner hands
// it to the raw plot 1001, then the same bytes read as a bare record; what was restored is
// written back.
int qvFuzzPlotState(const uint8_t* data, size_t size)
{
    FuzzStatePlot plot;
    bool handled = false;
    const statusT st = plot.restorePlotStateElement(1001, data, int64_t(size), &handled);
    FuzzStatePlot bare;
    const uint8_t* pos = data;
    bare.readPlotState(&pos, data + size);
    const std::vector<uint8_t> again = bare.plotStateElement();
    return again.size() > size + (1u << 30) ? 256 : st;
}

std::vector<uint8_t> qvFuzzPlotStateSeed()
{
    FuzzStatePlot plot;
    plot.filter[0] = DigitalFilter{3, 0, {4, 20, 0, 0, 0}, 0};
    plot.filter[1] = DigitalFilter{7, 5, {0, 0, 0, 0, 0}, 0};
    for (int u = 0; u < 2; ++u) {
        plot.detectors.push_back(std::make_unique<EventDetect>());
        EventDetectUnit e;
        e.peakPos = 10 * (u + 1);
        plot.detectors.back()->sets[u].events.resize(1);
        *plot.detectors.back()->sets[u].events.elementAt(0) = e;
    }
    const std::vector<uint8_t> element = plot.plotStateElement();
    return std::vector<uint8_t>(element.begin() + 8, element.end());
}

// The analysis settings record of the preference file, read and written back.
int qvFuzzAnalyzeParam(const uint8_t* data, size_t size)
{
    SeqPlotAnalyzeParam param;
    readAnalyzeParamRecord(&param, data, int64_t(size));
    uint8_t again[kSeqPlotAnalyzeRecordSize];
    writeAnalyzeParamRecord(param, again);
    return size >= size_t(kSeqPlotAnalyzeRecordSize) ? 0 : 270;
}

std::vector<uint8_t> qvFuzzAnalyzeParamSeed()
{
    SeqPlotAnalyzeParam param;
    param.durationOn = param.slopeOn = param.fitOn = true;
    param.stats[0].averageOn = true;
    std::vector<uint8_t> record(static_cast<size_t>(kSeqPlotAnalyzeRecordSize));
    writeAnalyzeParamRecord(param, record.data());
    return record;
}

// A correlation kernel's text, resampled at one step and correlated with a short curve.
int qvFuzzCorrelationKernel(const uint8_t* data, size_t size)
{
    std::vector<CorrelationKernelUnit> units;
    const statusT st = readCorrelationKernelText(
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 1 << 20))), &units);
    if (st != 0)
        return st;
    int64_t a = 0, b = 0;
    const std::vector<double> k = correlationKernelSamples(units, 1.0, 20, 20, &a, &b);
    const float curve[64] = {1, 3, 2, 7, 7, 7, 0, -1};
    float out[64];
    correlationCoefficientTrace(curve, 64, k, a, b, out);
    return 0;
}

// A sparse plot's child record (tag 2002, kind 1014, the coefficient plot's state) read by a
// plot without an image, then written back.
int qvFuzzCorrelationPlotState(const uint8_t* data, size_t size)
{
    SparseImagePlot source(nullptr);
    const uint8_t* pos = data;
    bool handled = false;
    const statusT st = source.readChildState(&pos, data + size, &handled);
    for (const auto& child : source.childPlots)
        if (auto* c = dynamic_cast<SparseImageCorrelationPlot*>(child.get()))
            c->stateRecord();
    return st;
}

std::vector<uint8_t> qvFuzzCorrelationPlotStateSeed()
{
    SparseImagePlot source(nullptr);
    SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
    readCorrelationKernel(QStringLiteral("-2 0 0 1 2 0"), QStringLiteral("tri.txt"), &plot->sharedKernel);
    std::vector<uint8_t> out(8);
    const int32_t head[2] = {SeqPlotBase::kChildStateTag, SparseImageCorrelationPlot::kKind};
    std::memcpy(out.data(), head, 8);
    const std::vector<uint8_t> state = plot->stateRecord();
    out.insert(out.end(), state.begin(), state.end());
    return out;
}

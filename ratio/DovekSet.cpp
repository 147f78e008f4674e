#include "ratio/DovekSet.h"

#include "core/sprintfNS.h"
#include "ephys/data/AdConv.h"
#include "ephys/data/PacketLocation.h"
#include "ephys/data/aliasRecord.h"
#include "image/formats/DovekImage.h"
#include "platform/files/appleDouble.h"
#include "platform/files/commandPeriod.h"
#include "platform/resources/ResourceFork.h"
#include "ratio/DovekSettingsForm.h"
#include "ratio/HighImageBaseline.h"
#include "image/core/UtilPanelControls.h"
#include "image/core/memoOut.h"
#include "sequence/core/pixelValue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace {

constexpr size_t kDovekHeadBytes = 161;

int dovekWorkers() { return int(std::max(1u, std::thread::hardware_concurrency())); }

template <class T>
void dovekPut(uint8_t* at, T v) { std::memcpy(at, &v, sizeof v); }
template <class T>
T dovekGet(const uint8_t* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

QString dovekFilePath(const fileT& f)
{
    fileT copy(f);
    copy.setupURL();
    return copy.url.toLocalFile();
}

QString resolveDovekAlias(const QByteArray& alias, const fileT& base)
{
    if (alias.isEmpty())
        return QString();
    fileT from(base), found;
    if (found.resolveAlias(alias, &from) != 0)
        return QString();
    return dovekFilePath(found);
}

bool isBioRadPicHeader(const uint8_t* bytes, size_t size)
{
    return bytes && size >= 76 && (int(bytes[54]) | int(bytes[55]) << 8) == 12345;
}

statusT readDovekHeader(const QString& path, DovekHeader* out)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return kErrGeneral;
    const QByteArray head = in.read(qint64(kDovekHeadBytes));
    const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
    if (size_t(head.size()) < kDovekHeadBytes || isBioRadPicHeader(b, size_t(head.size())))
        return kErrGeneral;
    DovekHeaderRecord r;
    if (const statusT st = readDovekHeaderRecord(&r, b, size_t(head.size())); st != 0)
        return st;
    DovekHeader h;
    h.comment = QString::fromLatin1(r.title, int(qstrnlen(r.title, 100)));
    h.frameIntervalMs = r.frameInterval;
    h.shutterDelayMs = r.shutterInterval;
    h.runs = r.sweeps;
    h.runIntervalSec = r.sweepInterval;
    h.frameCount = r.frames;
    h.littleEndian = r.littleEndian ? 1 : 0;
    h.gainCode = r.littleEndian ? r.pixelType : 2;
    h.originX = r.x0;
    h.originY = r.y0;
    h.binX = std::max(1, r.binX);
    h.binY = std::max(1, r.binY);
    h.width = r.width;
    h.height = r.rowsPerFrame - 1;   // every frame begins with a row that is not image
    h.shutterFrame = r.shutterFrames;
    h.firstFrame = r.baselineWindow;
    // Sizes, interval and run count are checked before anything is computed from them; the
    // frames must lie within the file.
    const int64_t frameBytes = 2 * int64_t(h.width) * (int64_t(h.height) + 1);
    if (h.width < 1 || h.height < 1 || h.frameCount < 1 || h.frameIntervalMs < 1 || h.runs < 1 ||
        160 + frameBytes * h.frameCount > in.size())
        return kErrGeneral;
    h.firstFrame = std::clamp(h.firstFrame, 0, h.frameCount - 1);
    *out = h;
    return 0;
}

int compareDovekHeaders(const DovekHeader& a, const DovekHeader& b)
{
    if (a.binX != b.binX || a.binY != b.binY || a.frameIntervalMs != b.frameIntervalMs || a.frameCount != b.frameCount)
        return 2;
    if (a.originX != b.originX || a.originY != b.originY || a.width != b.width || a.height != b.height)
        return 1;
    return 0;
}

int classifyDovekFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.suffix() != QLatin1String("pic"))
        return 0;
    return QFileInfo(elcPathOf(path)).isFile() ? 2 : 1;
}

QString elcPathOf(const QString& picPath)
{
    const QFileInfo info(picPath);
    if (info.suffix() != QLatin1String("pic"))
        return QString();
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".elc");
}

void normaliseChannelRange(int16_t* low, int16_t* high, uint16_t* span, int16_t* offset)
{
    if (*low < -32766)
        *low = -32767;
    if (*high < -32766)
        *high = -32767;
    if (*low > *high)
        std::swap(*low, *high);
    *span = uint16_t(int32_t(*high) - int32_t(*low));
    *offset = *low;
}

statusT readElcFile(AdConv* record, const QString& elcPath, const DovekHeader& header)
{
    if (!record || elcPath.isEmpty())
        return kErrGeneral;
    QFile in(elcPath);
    if (!QFileInfo(elcPath).isFile())
        return kErrGeneral;
    if (!in.open(QIODevice::ReadOnly))
        return kErrFileIO;
    const int64_t length = in.size();
    // The channel mark is the first word and the trailer mark lies at length - 2: a file
    // shorter than a word has neither; a set without a run divides nothing.
    if (length < 2 || header.runs < 1)
        return kErrGeneral;
    char word[2] = {0, 0};
    if (in.read(word, 2) != 2)
        return kErrFileIO;
    const int channels = (uint8_t(word[0]) | uint8_t(word[1]) << 8) == 2 ? 2 : 1;
    char mark = 0;
    if (!in.seek(length - 2) || in.read(&mark, 1) != 1 || !in.seek(0))
        return kErrFileIO;
    const int64_t perRun = (length / 2) / int64_t(header.runs);
    const int64_t samples = perRun - (mark == '@' ? 1 : 0);
    if (samples < 1 || samples > std::numeric_limits<int32_t>::max())
        return kErrGeneral;
    // The run's duration in 64 bits: interval times frames may pass the int32 range.
    const int64_t durationMs = int64_t(header.frameIntervalMs) * int64_t(header.frameCount);
    const int64_t interval = std::clamp<int64_t>(durationMs * 1000 / samples, 1, std::numeric_limits<int32_t>::max());
    if (record->board != 5) {
        record->clear();
        record->board = 5;
    }
    (void)record->setChannelNum(channels);
    (void)record->setIntervalUnits(int32_t(interval));
    // A board that refuses the file's sample count (or no duration that gives it) keeps the
    // count the interval gave: the read goes on with that count.
    (void)record->setSampleCount(samples);
    const int64_t points = record->sampling_num;
    const double s = double(float(header.littleEndian % 10 != 0 ? header.gainCode * 100 * 3.0517578125e-5 : 0.48828125));
    if (channels == 2) {
        record->channels[0].scale = s / 3.1623;
        record->channels[1].scale = s;
    } else {
        record->channels[0].scale = header.littleEndian % 10 == 1 ? s : s / 3.1623;
    }
    // Channel 1 lies behind channel 0; a file without room for both rows is short, known before
    // any buffer is taken for them. Read in pieces of at most 16 MiB, Command-period heard
    // between them.
    const qint64 bytes = qint64(points) * 2 * channels;
    statusT readStatus = bytes > length ? kErrFileIO : 0;
    if (readStatus == 0 && record->samples.setShape(points, channels) != 0)
        readStatus = kErrNoMemory;
    auto* to = reinterpret_cast<char*>(record->samples.data());
    for (qint64 done = 0; done < bytes && readStatus == 0;) {
        if (commandPeriodDown()) {
            readStatus = kErrCancel;
            break;
        }
        const qint64 piece = std::min<qint64>(bytes - done, qint64(16) << 20);
        if (in.read(to + done, piece) != piece)
            readStatus = kErrFileIO;
        done += piece;
    }
    if (readStatus != 0) {
        record->samples.setShape(0, 0);
        record->setDataLoaded(false);
        return readStatus;
    }
    record->setDataLoaded(true);
    for (int c = 0; c < channels; ++c)
        record->channels[c].autoRange();
    record->setDisplayRange(0, record->duration);
    AdConvChannel& ch = record->channels[0];
    int16_t lo = ch.dmin, hi = ch.dmax, offset = 0;
    uint16_t span = 0;
    normaliseChannelRange(&lo, &hi, &span, &offset);
    ch.dispmin = lo;
    ch.dispmax = hi;
    ch.gain = span;
    ch.offset = offset;
    record->setFile(fileT(QUrl::fromLocalFile(elcPath)));
    const QFileInfo info(elcPath);
    record->setDataID(info.completeBaseName().left(10).toLatin1().constData(), true);
    const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    record->exp_time = int32_t(std::clamp<qint64>(born.toSecsSinceEpoch(), 0, std::numeric_limits<int32_t>::max()));
    record->exp_time_subsec = 0;
    return 0;
}

void DovekSettings::write(uint8_t* out) const
{
    const int16_t a[9] = {baselineMode, f0First, f0Count, useF0Range2, showDifference, f0Range2First, f0Range2Count,
                          autoflSource, autoflFitted};
    for (int i = 0; i < 9; ++i)
        dovekPut(out + 2 * i, a[i]);
    dovekPut(out + 18, autoflFactor);
    dovekPut(out + 22, autoflFixedValue);
    dovekPut(out + 26, markFailedBaselinePixels);
    dovekPut(out + 28, markUnfittedAutoflPixels);
    dovekPut(out + 30, base1stLastSqFr0);
    dovekPut(out + 32, base1stLastSqFr1);
    std::memcpy(out + 34, reserved, sizeof reserved);
}

void DovekSettings::read(const uint8_t* in)
{
    int16_t* a[9] = {&baselineMode, &f0First, &f0Count, &useF0Range2, &showDifference, &f0Range2First, &f0Range2Count,
                     &autoflSource, &autoflFitted};
    for (int i = 0; i < 9; ++i)
        *a[i] = dovekGet<int16_t>(in + 2 * i);
    autoflFactor = dovekGet<float>(in + 18);
    autoflFixedValue = dovekGet<float>(in + 22);
    markFailedBaselinePixels = dovekGet<int16_t>(in + 26);
    markUnfittedAutoflPixels = dovekGet<int16_t>(in + 28);
    base1stLastSqFr0 = dovekGet<int16_t>(in + 30);
    base1stLastSqFr1 = dovekGet<int16_t>(in + 32);
    std::memcpy(reserved, in + 34, sizeof reserved);
}

DovekSettings& DovekSettings::last()
{
    static DovekSettings s;
    return s;
}

DovekImageSimple::~DovekImageSimple() = default;

DovekImageBaseline::DovekImageBaseline()
{
    const uint8_t zeros[DovekSettings::kBytes] = {};
    fittedSettings.read(zeros);
}

DovekImageBaseline::~DovekImageBaseline() = default;

namespace {

// Two names of one file: equal after links and relative parts are resolved.
bool sameDovekFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty() ? QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath() : ca == cb;
}

} // namespace

bool DovekImageBaseline::fitMadeWith(const DovekSettings& s, const QString& autoflFile) const
{
    const DovekSettings& f = fittedSettings;
    if (fitModel != s.baselineMode || f.baselineMode != s.baselineMode || f.autoflSource != s.autoflSource)
        return false;
    if (s.autoflSource == 2)
        return f.autoflFixedValue == s.autoflFixedValue;
    if (s.autoflSource == 1)
        return sameDovekFile(fittedAutoflFile, autoflFile) && f.autoflFitted == s.autoflFitted &&
               f.autoflFactor == s.autoflFactor && f.markUnfittedAutoflPixels == s.markUnfittedAutoflPixels;
    return true;
}

statusT DovekImageSimple::loadPic(const QString& path)
{
    fitModel = 0;
    if (const statusT st = readDovekHeader(path, &header); st != 0)
        return st;
    PacketLocation at(QUrl::fromLocalFile(path), 0);
    return readDovekLabFile(this, &at, false, false);
}

std::function<AdConv*()>& DovekImage::adRecordMaker()
{
    static std::function<AdConv*()> maker;
    return maker;
}

std::function<void(AdConv*)>& DovekImage::adRecordShower()
{
    static std::function<void(AdConv*)> shower;
    return shower;
}

DovekImage::DovekImage() : settings(DovekSettings::last())
{
    formatCode = 6;
    // A new set shows minus the relative change against its F0 image, in percent.
    ratio.ratioMode = 2;
    ratio.calcium = 0;
    ratio.minusDisp = true;
    ratio.logOrPercent = 2;
    ratio.f0mode = 3;
}

DovekImage::~DovekImage()
{
    BioImage::f0Image = nullptr;
}

statusT DovekImage::openDataFile(PacketLocation* request, bool show)
{
    if (!request)
        return kErrGeneral;
    fileT f(request->file);
    f.setupURL();
    const QString path = f.url.toLocalFile();
    DovekHeader h;
    // A Bio-Rad file, another format or a lone picture is left to the opener's other readers.
    if (classifyDovekFile(path) != 2 || readDovekHeader(path, &h) != 0)
        return kErrGeneral;
    if (const statusT st = loadSeries(path); st != 0)
        return st;
    // What the set's own parameter file keeps (ROIs, display settings, event marks); a run
    // without one is normal.
    (void)loadExternalPrefFile(-1);
    if (readStoredSettings() == 0) {
        if (const statusT st = loadCompanions(); st != 0)
            alertErrorCode(st);
        if (const statusT st = fitAutofluorescence(); st != 0)
            return st;
    }
    if (const statusT st = correctBaseline(); st != 0)
        return st;
    finishLoading();
    if (show)
        return openWindow(1, dataIDString(), nullptr, 1, -1, 0);
    return 0;
}

statusT DovekImage::loadSeries(const QString& picPath)
{
    formatCode = 6;
    averagedFiles.clear();
    if (raw.loadPic(picPath) != 0)
        return errorMessage("Failed loading seq file \"%@\"!", QFileInfo(picPath).fileName());
    if (!adRecord)
        adRecord.reset(adRecordMaker() ? adRecordMaker()() : new AdConv(5));
    if (readElcFile(adRecord.get(), elcPathOf(picPath), raw.header) != 0) {
        adRecord.reset();
        return errorMessageText(QStringLiteral("Failed loading an .ELC file."));
    }
    if (adRecordShower())
        adRecordShower()(adRecord.get());
    const int w = raw.header.width, h = raw.header.height;
    if (const statusT st = setupNewImage(raw.binning, 6, w, h, 1, raw.frameCount, 1, nullptr, nullptr, 0); st != 0)
        return st;
    resetImageArea(raw.fullRect, raw.fullRect, raw.binning);
    if (const statusT st = clearData(); st != 0)
        return st;
    timeStamps = raw.timeStamps;
    setFile(raw.file);
    setDataID(raw.dataIDString().left(10).toLatin1().constData(), false);
    setComment(raw.comment);
    recordTimeSec = uint32_t(std::max<int32_t>(0, adRecord->exp_time));
    timeUnitMs = raw.timeUnitMs;
    setLapseInterval(raw.lapseInterval);
    selectLut(8025, 0);
    return 0;
}

namespace {

// The run of the series `step` numbers away that has its ".elc": its path, else "" (and the
// status: 256 for a name without a number, 261 past the series).
QString dovekNeighbour(const QString& picPath, long step, statusT* status)
{
    const QFileInfo info(picPath);
    QString name = info.fileName();
    // Lone pictures between runs are passed over; the numbers of a name are finite.
    for (int tries = 0; tries < 100000; ++tries) {
        if (const statusT st = fileT::incrementNameNumber(name, step, true); st != 0) {
            *status = st;
            return QString();
        }
        const QString path = info.dir().filePath(name);
        const int kind = classifyDovekFile(path);
        if (kind == 2)
            return path;
        if (kind != 1)
            break;
    }
    *status = 261;
    return QString();
}

int64_t dovekNameNumber(const QString& picPath)
{
    const QString base = QFileInfo(picPath).completeBaseName();
    qsizetype i = base.size();
    while (i > 0 && base[i - 1].isDigit())
        --i;
    bool ok = false;
    const int64_t n = base.mid(i).toLongLong(&ok);
    return ok ? n : -1;
}

} // namespace

QString DovekImage::infoText(const MemoOutOption* options)
{
    QString s = SeqImageOfflineHeaderInResource::infoText(options);
    if (formatCode == 7)
        return s;
    const MemoOutOption o = options ? *options : MemoOutOption();
    const char c = o.delimiter == 1 ? ' ' : o.delimiter == 2 ? '\t' : o.delimiter == 3 ? '\n' : o.delimiter == 0 ? ',' : '.';
    const DovekHeader& h = raw.header;
    auto base = [](const QString& path) { return QFileInfo(path).completeBaseName(); };
    s += sprintfNS("%cratio plot(%s) image", c, ratio.ratioMode == 3 ? "F-F0" : "F/F0");
    s += dispMode == 3 ? sprintfNS("(ratio:%s)", settings.useF0Range2 && settings.showDifference ? "F-F0" : "F/F0")
                       : QStringLiteral("(raw)");
    fileT own(raw.file);
    own.setupURL();
    if (!averagedFiles.isEmpty()) {
        s += sprintfNS("%caveraging %d runs %d files: %@", c, int(runCount), int(averagedFiles.size() + 1),
                       base(own.url.toLocalFile()));
        for (qsizetype k = 0; k < averagedFiles.size(); ++k)
            s += (k % 6 == 3 ? sprintfNS("%c", c) : QString()) + sprintfNS(" %@", base(averagedFiles[k]));
    } else if (h.runs >= 2) {
        s += sprintfNS("%c%d runs (interval %dsec)", c, int(runCount), int(h.runIntervalSec));
    } else {
        s += QStringLiteral("single run");
    }
    s += sprintfNS("%cshutter interval %d[ms]%cbaseline:", c, int(h.shutterDelayMs), c);
    const int m = settings.baselineMode;
    if (m == 1)
        s += QStringLiteral("1stLast(linear)");
    else if (m == 2 || m == 3)
        s += sprintfNS(m == 2 ? "1stLast(sq;%d-%d,%d-%d)" : "1stLast(exp;%d-%d,%d-%d)", int(h.firstFrame),
                       int(settings.base1stLastSqFr0) - 1, int(settings.base1stLastSqFr1) + 1, int(frameCount - 1));
    else if (m >= 4 && m <= 6)
        s += baselineImage ? sprintfNS(m == 4 ? "fit line(%@)" : m == 5 ? "fit square(%@)" : "fit exp(%@)",
                                       base(dovekFilePath(baselineImage->file)))
                           : QStringLiteral("none");
    else
        s += QStringLiteral("none");
    s += sprintfNS("%cautofluorescence:", c);
    if (settings.autoflSource == 2)
        s += sprintfNS("fix val(%.3f)", double(settings.autoflFixedValue));
    else if (settings.autoflSource == 1 && autoflImage)
        s += sprintfNS("%@(factor:%.2f)", base(dovekFilePath(autoflImage->file)),
                       double(settings.autoflFactor));
    else if (settings.autoflSource == 0)
        s += QStringLiteral("none");
    return s;
}

statusT DovekImage::renderDisplayBuffer(int mode, int64_t frame, int region, int plane, heapT<float>& out,
                                        const int* point, float* valueOut)
{
    if (!settings.useF0Range2 || formatCode != 6 || !raw.dataLoaded)
        return SeqImageOfflineHeaderInResource::renderDisplayBuffer(mode, frame, region, plane, out, point, valueOut);
    (void)makeF0Image(true);
    const int32_t savedMode = ratio.ratioMode;
    if (settings.showDifference)
        ratio.ratioMode = 3;
    const statusT st = SeqImageOfflineHeaderInResource::renderDisplayBuffer(mode, frame, region, plane, out, point, valueOut);
    ratio.ratioMode = savedMode;
    (void)makeF0Image(false);
    return st;
}

void DovekImage::fillUtilPanel(UtilPanelControls& panel)
{
    SeqImageOfflineHeaderInResource::fillUtilPanel(panel);
    panel.setControlShown(16, formatCode == 6);
}

bool DovekImage::doUtilDialogEvent(int64_t tag, UtilPanelControls& panel)
{
    if (tag != 16)
        return SeqImageOfflineHeaderInResource::doUtilDialogEvent(tag, panel);
    if (const statusT st = runDovekSettings(this, false); st != 0 && st != kErrCancel)
        alertErrorCode(st);
    return true;
}

int64_t DovekImage::packetIndex()
{
    fileT own(raw.file);
    own.setupURL();
    const int64_t n = dovekNameNumber(own.url.toLocalFile());
    return n < 0 ? -1 : n - 1;
}

int64_t DovekImage::packetCount()
{
    fileT own(raw.file);
    own.setupURL();
    statusT st = 0;
    const int64_t index = packetIndex();
    return index < 0 ? 1 : index + 1 + (dovekNeighbour(own.url.toLocalFile(), 1, &st).isEmpty() ? 0 : 1);
}

statusT DovekImage::stepPacket(bool forward, bool show)
{
    if (formatCode != 6)
        return kErrGeneral;
    fileT own(raw.file);
    own.setupURL();
    statusT st = 0;
    const QString next = dovekNeighbour(own.url.toLocalFile(), forward ? 1 : -1, &st);
    if (next.isEmpty())
        return st;
    if (const statusT loaded = loadSeries(next); loaded != 0)
        return loaded;
    // Averaging belongs to one run; the companions follow the series. A run that stores its
    // own settings brings them, unless every parameter is kept among segments; one without
    // keeps those in use.
    averagedFiles.clear();
    if (!(keepParams.master && keepParams.all)) {
        (void)loadExternalPrefFile(-1);
        (void)readStoredSettings();
    }
    if (const statusT dropped = loadCompanions(); dropped != 0)
        return dropped;
    if (const statusT fitted = fitAutofluorescence(); fitted != 0)
        return fitted;
    if (const statusT computed = correctBaseline(); computed != 0)
        return computed;
    finishLoading();
    if (show) {
        dispBufferStale = true;
        setNeedsRedisplay();
    }
    return 0;
}

std::function<void(const QString& text)>& DovekImage::logWriter()
{
    static std::function<void(const QString&)> writer;
    return writer;
}

int64_t DovekImage::firstPlotRangeFrame(int series) const
{
    if (series != 0 && series != 1)
        return 0;
    return std::clamp<int64_t>(settings.f0First, 0, std::max<int64_t>(0, frameCount - 1));
}

void DovekImage::finishLoading()
{
    QByteArray id = raw.dataIDString().left(10).toLatin1();
    if (!averagedFiles.isEmpty())
        id += "av";
    setDataID(id.left(10).constData(), false);
    if (adRecord)
        adRecord->setDataID(id.left(10).constData(), false);
    // The run's own A/D record is the set's linked A/D record: the plots draw its sweep under
    // their curves and the memo closes with its comment, found by this data id.
    std::memset(stored.linkedAdDataId, 0, sizeof stored.linkedAdDataId);
    if (adRecord)
        std::memcpy(stored.linkedAdDataId, adRecord->data_id, strnlen(adRecord->data_id, sizeof stored.linkedAdDataId - 1));
    // The companions' windows are named after the run.
    const QString run = QFileInfo(dovekFilePath(raw.file)).completeBaseName();
    raw.setWindowTitle(run + QStringLiteral(" raw image"));
    if (SeqImageOffline::RefImage* full = referenceImageIfMade(); full && full->dataLoaded)
        full->setWindowTitle(run + QStringLiteral(" full frame"));
    if (baselineImage)
        baselineImage->setWindowTitle(run + QStringLiteral(" baseline image"));
    if (autoflImage)
        autoflImage->setWindowTitle(run + QStringLiteral(" autofluorescence image"));
    // The frames are new (another run, or computed again): the ROI time courses are measured
    // anew and the plots drawn again, or they would keep showing the frames of before.
    (void)roisChanged();
    sendToChildWindows(kFrameDataChangedCommand);
    timeCoursesStale = true;
}

QString DovekImage::seriesListing() const
{
    QString text;
    QString name = QFileInfo(dovekFilePath(raw.file)).fileName();
    const QDir folder = QFileInfo(dovekFilePath(raw.file)).dir();
    // The trailing number set to 1 first.
    const int64_t n = dovekNameNumber(name);
    if (n < 0 || fileT::incrementNameNumber(name, long(1 - n), true) != 0)
        return text;
    for (int k = 0; k < 100000; ++k) {
        const QString path = folder.filePath(name);
        const int kind = classifyDovekFile(path);
        if (kind == 0)
            break;
        if (kind == 2) {
            DovekHeader h;
            if (readDovekHeader(path, &h) != 0)
                break;
            text += sprintfNS("%@ : %s\n", QFileInfo(path).completeBaseName(), h.comment.toLatin1().constData());
        }
        if (fileT::incrementNameNumber(name, 1, true) != 0)
            break;
    }
    return text;
}

statusT DovekImage::readStoredSettings()
{
    fileT own(raw.file);
    own.setupURL();
    AppleDouble companion;
    bool exists = false;
    if (readAppleDoubleCompanion(own.url.toLocalFile().toStdString(), &companion, &exists) != 0 || !exists)
        return kErrGeneral;
    ResourceFork fork;
    if (fork.parse(companion.resourceFork()) != 0)
        return kErrGeneral;
    const ResourceEntry* r = fork.get(fourCharCode("qvhd"), 2000);
    if (!r || r->data.size() < DovekSettings::kBytes)
        return kErrGeneral;
    settings.read(r->data.data());
    DovekSettings::last() = settings;
    // The alias blocks, each read only while it lies wholly inside the resource.
    QByteArray* aliases[3] = {&fullFrameAlias, &baselineAlias, &autoflAlias};
    size_t at = DovekSettings::kBytes;
    for (QByteArray* alias : aliases) {
        if (r->data.size() - at < 4)
            break;
        int32_t n = 0;
        std::memcpy(&n, r->data.data() + at, 4);
        at += 4;
        if (n >= 1 && size_t(n) > r->data.size() - at)
            break;
        if (n >= 1) {
            *alias = QByteArray(reinterpret_cast<const char*>(r->data.data() + at), qsizetype(n));
            at += size_t(n);
        }
    }
    return 0;
}

statusT DovekImage::loadCompanions()
{
    bool dropped = false;
    auto resolved = [this](const QByteArray& alias) { return resolveDovekAlias(alias, raw.file); };
    if (const QString full = resolved(fullFrameAlias); !full.isEmpty())
        (void)loadFullFrame(full);
    // What the set goes on with is checked against this run, whether it was found again by its
    // stored name or kept from the run before (its name not found): a baseline of another part
    // of the chip would correct with another pixel's bleach.
    if (settings.baselineMode >= 4 && settings.baselineMode <= 6) {
        if (const QString path = resolved(baselineAlias); !path.isEmpty())
            (void)loadBaselineImage(path);
        if (baselineImage && compareDovekHeaders(baselineImage->header, raw.header) != 0) {
            baselineImage.reset();
            settings.baselineMode = 0;
            dropped = true;
        }
    } else {
        baselineImage.reset();
    }
    if (settings.autoflSource == 1) {
        if (const QString path = resolved(autoflAlias); !path.isEmpty())
            (void)loadAutoflImage(path);
        if (autoflImage && compareDovekHeaders(autoflImage->header, raw.header) == 2) {
            autoflImage.reset();
            settings.autoflSource = 0;
            dropped = true;
        }
    } else {
        autoflImage.reset();
    }
    return dropped ? errorMessageText(QStringLiteral("Format incompatible. Baseline and/or autofluorescence information was detouched."))
                   : statusT(0);
}

statusT DovekImage::loadFullFrame(const QString& path)
{
    SeqImageOffline::RefImage* full = referenceImage();
    if (!full)
        return kErrGeneral;
    if (full->dataLoaded && dovekFilePath(full->file) == path)
        return 0;
    PacketLocation at(QUrl::fromLocalFile(path), 0);
    if (readDovekLabFile(full, &at, true, false) != 0)
        return errorMessage("Failed loading the full frame image file \"%@\".", QFileInfo(path).fileName());
    // The display settings the picture's own parameter file keeps (saved when it was looked at
    // alone): read into a copy of the picture, whose display parameters the full frame takes.
    // Only its display: ROIs and marks of that file belong to the picture opened on its own.
    {
        SeqImageOffline alone(1);
        PacketLocation again(QUrl::fromLocalFile(path), 0);
        uint8_t record[kParamRecordSize] = {};
        if (readDovekLabFile(&alone, &again, true, false) == 0 && alone.loadExternalPrefFile(-1) == 0 &&
            alone.getParamRecord(record, true) == 0 && full->setParamRecord(record, true, true) == 0)
            full->dispBufferStale = true;
    }
    fullFrameAlias = aliasRecordOf(path, dovekFilePath(raw.file));
    return full->openWindow(1, QFileInfo(path).fileName(), nullptr, 1, -1, 0);
}

statusT DovekImage::loadBaselineImage(const QString& path)
{
    if (baselineImage && baselineImage->dataLoaded && sameDovekFile(dovekFilePath(baselineImage->file), path))
        return 0;
    auto im = std::make_unique<DovekImageBaseline>();
    baselineImage.reset();
    if (im->loadPic(path) != 0)
        return errorMessage("Failed loading the baseline image file \"%@\".", QFileInfo(path).fileName());
    baselineImage = std::move(im);
    return 0;
}

statusT DovekImage::loadAutoflImage(const QString& path)
{
    if (autoflImage && autoflImage->dataLoaded && sameDovekFile(dovekFilePath(autoflImage->file), path))
        return 0;
    auto im = std::make_unique<DovekImageSimple>();
    autoflImage.reset();
    if (im->loadPic(path) != 0)
        return errorMessage("Failed loading the autofluorescent file \"%@\".", QFileInfo(path).fileName());
    autoflImage = std::move(im);
    return 0;
}

std::vector<float> DovekImage::meanFrames(SeqImageOnDisk& im, int64_t first, int64_t count)
{
    const int64_t pixels = im.pixelsPerFrame();
    std::vector<float> mean(static_cast<size_t>(pixels), 0.0f);
    const int64_t f0 = std::clamp<int64_t>(first, 0, im.frameCount - 1);
    const int64_t f1 = std::clamp<int64_t>(first + std::max<int64_t>(count, 1), f0 + 1, im.frameCount);
    std::vector<double> sum(static_cast<size_t>(pixels), 0.0);
    for (int64_t f = f0; f < f1; ++f)
        if (const void* p = im.rawDataPtr(f, 0, 0))
            for (int64_t i = 0; i < pixels; ++i)
                sum[size_t(i)] += storedPixelValue(p, im.pixelType, i);
    for (int64_t i = 0; i < pixels; ++i)
        mean[size_t(i)] = float(sum[size_t(i)] / double(f1 - f0));
    return mean;
}

statusT DovekImage::assembleData(bool useBaseline)
{
    DovekImageSimple* source = useBaseline ? baselineImage.get() : &raw;
    if (!source || !source->dataLoaded || !raw.dataLoaded)
        return kErrGeneral;
    const DovekHeader& rh = raw.header;
    if (compareDovekHeaders(source->header, rh) != 0 || !frame(0) || source->pixelsPerFrame() != pixelsPerFrame())
        return kErrGeneral;
    const int64_t N = frameCount, pixels = pixelsPerFrame();
    auto background = [](DovekImageSimple& im, int32_t shutterFrame) {
        return meanFrames(im, 1, std::max(3, shutterFrame) - 2);
    };
    if (useBaseline || averagedFiles.isEmpty()) {
        const std::vector<float> bg = background(*source, source->header.shutterFrame);
        const float runs = float(std::max(1, source->header.runs));
        for (int64_t f = 0; f < N; ++f) {
            const void* from = source->rawDataPtr(f, 0, 0);
            float* to = frame(f);
            for (int64_t i = 0; i < pixels; ++i)
                to[i] = (float(storedPixelValue(from, source->pixelType, i)) - bg[size_t(i)]) / runs;
        }
        if (!useBaseline)
            runCount = rh.runs;
    } else {
        for (int64_t f = 0; f < N; ++f) {
            const void* from = raw.rawDataPtr(f, 0, 0);
            float* to = frame(f);
            for (int64_t i = 0; i < pixels; ++i)
                to[i] = float(storedPixelValue(from, raw.pixelType, i));
        }
        runCount = rh.runs;
        for (const QString& file : averagedFiles) {
            DovekImageSimple other;
            if (const statusT st = other.loadPic(file); st != 0)
                return st;
            if (compareDovekHeaders(other.header, rh) != 0)
                return errorMessage("Format incompatible (\"%@\")!", QFileInfo(file).fileName());
            for (int64_t f = 0; f < N; ++f) {
                const void* from = other.rawDataPtr(f, 0, 0);
                float* to = frame(f);
                for (int64_t i = 0; i < pixels; ++i)
                    to[i] += float(storedPixelValue(from, other.pixelType, i));
            }
            runCount += other.header.runs;
        }
        // The background of the sums: this image's own frames before the shutter.
        const std::vector<float> bg = meanFrames(*this, 1, std::max(3, rh.shutterFrame) - 2);
        const float runs = float(std::max(1, runCount));
        for (int64_t f = 0; f < N; ++f) {
            float* to = frame(f);
            for (int64_t i = 0; i < pixels; ++i)
                to[i] = (to[i] - bg[size_t(i)]) / runs;
        }
    }
    return subtractAutofluorescence();
}

statusT DovekImage::fitAutofluorescence()
{
    DovekImageSimple* af = autoflImage.get();
    if (settings.autoflSource != 1 || !af || !settings.autoflFitted || af->fitModel == 5)
        return 0;
    std::vector<std::vector<float>> planes(static_cast<size_t>(af->frameCount));
    std::vector<const float*> framesOf;
    std::vector<double> times;
    for (int64_t f = 0; f < af->frameCount; ++f) {
        planes[size_t(f)] = meanFrames(*af, f, 1);
        framesOf.push_back(planes[size_t(f)].data());
        times.push_back(af->frameTimeSec(f) * 0.001);
    }
    std::vector<int64_t> ref;
    for (int64_t f = af->header.firstFrame; f < af->frameCount; ++f)
        ref.push_back(f);
    PixelFitChannel fit;
    if (const statusT st = fitBaselinePerPixel(framesOf, ref, times, af->pixelsPerFrame(), 5, dovekWorkers(), nullptr, &fit);
        st != 0)
        return st;
    af->fitValid = std::move(fit.valid);
    af->fitA = std::move(fit.a);
    af->fitB = std::move(fit.b);
    af->fitC = std::move(fit.c);
    af->fitModel = 5;
    return 0;
}

namespace {

// Where the first pixel of an image's frame lay on the camera chip, in binned pixels. A lab
// file's region keeps its place on the chip in the image's full rectangle (sensor pixels), from
// which its one sub-region counts; listed sub-rectangles are placed on the chip themselves.
vec2<int64_t> dovekChipOrigin(const SeqImageOnDisk& im)
{
    const rectT<int> r = im.subregionRect(0);
    vec2<int64_t> o(r.minX(), r.minY());
    if (!im.usesSubRectList()) {
        o.x += im.fullRect.minX() / std::max(1, im.binning.x);
        o.y += im.fullRect.minY() / std::max(1, im.binning.y);
    }
    return o;
}

} // namespace

statusT DovekImage::subtractAutofluorescence()
{
    if (!frame(0))
        return kErrGeneral;
    const int64_t N = frameCount, pixels = pixelsPerFrame();
    if (settings.autoflSource == 2) {
        for (int64_t f = 0; f < N; ++f) {
            float* to = frame(f);
            for (int64_t i = 0; i < pixels; ++i)
                to[i] -= settings.autoflFixedValue;
        }
        return 0;
    }
    DovekImageSimple* af = autoflImage.get();
    if (settings.autoflSource != 1 || !af)
        return 0;
    const DovekHeader &ah = af->header, &rh = raw.header;
    if (!af->dataLoaded || ah.binX != rh.binX || ah.binY != rh.binY || ah.frameIntervalMs != rh.frameIntervalMs ||
        ah.frameCount != rh.frameCount)
        return kErrGeneral;
    const std::vector<float> bgA = meanFrames(*af, 1, std::max(3, ah.shutterFrame) - 2);
    const float k = settings.autoflFactor / float(std::max(1, ah.runs));
    // The pixel at the same place on the chip, clamped into the autofluorescence image.
    const rectT<int> a = subregionRect(0), b = af->subregionRect(0);
    const int64_t aw = std::abs(int64_t(a.s.x)), bw = std::max<int64_t>(1, std::abs(int64_t(b.s.x)));
    const int64_t bh = std::max<int64_t>(1, std::abs(int64_t(b.s.y)));
    const bool fitted = settings.autoflFitted && af->fitModel == 5 && int64_t(af->fitValid.size()) == bw * bh;
    const vec2<int64_t> ao = dovekChipOrigin(*this), bo = dovekChipOrigin(*af);
    std::vector<size_t> match(static_cast<size_t>(pixels));
    for (int64_t p = 0; p < pixels; ++p) {
        const int64_t x = std::clamp<int64_t>(ao.x + p % aw - bo.x, 0, bw - 1);
        const int64_t y = std::clamp<int64_t>(ao.y + p / aw - bo.y, 0, bh - 1);
        match[size_t(p)] = size_t(y * bw + x);
    }
    // Frame by frame, so each frame is walked in order; every sample gets the arithmetic of the
    // pixel-by-pixel walk.
    for (int64_t f = 0; f < N; ++f) {
        float* to = frame(f);
        const void* from = af->rawDataPtr(f, 0, 0);
        const double t = frameTimeSec(f) * 0.001;
        for (int64_t p = 0; p < pixels; ++p) {
            const size_t q = match[size_t(p)];
            const bool valid = fitted && af->fitValid[q];
            float& v = to[p];
            if (!settings.autoflFitted || (!valid && !settings.markUnfittedAutoflPixels)) {
                v -= (float(storedPixelValue(from, af->pixelType, int64_t(q))) - bgA[q]) * k;
            } else if (valid) {
                v = float(double(v) - ((double(af->fitC[q]) * t * t + double(af->fitB[q]) * t + double(af->fitA[q])) -
                                       double(bgA[q])) * double(k));
            } else {
                v = -1.0f;
            }
        }
    }
    return 0;
}

statusT DovekImage::correctBaseline()
{
    if (!raw.dataLoaded || !frame(0))
        return kErrGeneral;
    const int mode = settings.baselineMode;
    const int64_t N = frameCount, pixels = pixelsPerFrame(), s0 = raw.header.firstFrame;
    const bool markFailed = settings.markFailedBaselinePixels != 0;
    std::vector<double> times(static_cast<size_t>(N));
    for (int64_t f = 0; f < N; ++f)
        times[size_t(f)] = frameTimeSec(f) * 0.001;
    const bool fitMode = mode >= 4 && mode <= 6;
    if (fitMode && baselineImage) {
        DovekImageBaseline& base = *baselineImage;
        const QString autoflFile = autoflImage ? dovekFilePath(autoflImage->file) : QString();
        // A fit made against an autofluorescence image that is no longer there cannot be
        // matched or remade as it was.
        if (settings.autoflSource == 1 && !autoflImage && base.fittedSettings.baselineMode == mode &&
            base.fittedSettings.autoflSource == 1)
            return kErrGeneral;
        const bool current = base.fitMadeWith(settings, autoflFile) && int64_t(base.fitValid.size()) == pixels &&
                             int64_t(base.fitA.size()) == pixels && int64_t(base.fitB.size()) == pixels &&
                             int64_t(base.fitC.size()) == pixels;
        if (!current) {
            if (const statusT st = assembleData(true); st != 0)
                return st;
            std::vector<const float*> planes;
            for (int64_t f = 0; f < N; ++f)
                planes.push_back(frame(f));
            std::vector<int64_t> ref;
            for (int64_t f = base.header.firstFrame; f < N; ++f)
                ref.push_back(f);
            PixelFitChannel fit;
            if (const statusT st = fitBaselinePerPixel(planes, ref, times, pixels, mode, dovekWorkers(), nullptr, &fit);
                st != 0)
                return st;
            base.fitValid = std::move(fit.valid);
            base.fitA = std::move(fit.a);
            base.fitB = std::move(fit.b);
            base.fitC = std::move(fit.c);
            base.fitModel = mode;
            if (settings.autoflSource == 1)
                base.fittedAutoflFile = autoflFile;
            base.fittedSettings = settings;
            ++baselineFitsMade;
        }
    } else if (!fitMode) {
        baselineImage.reset();
    }
    if (const statusT st = assembleData(false); st != 0)
        return st;
    if (s0 < N) {
        if (mode == 1) {
            const int64_t k = std::max<int64_t>(1, settings.f0Count);
            // The slope runs over N - k - s0 frames: with none there is no line to take out.
            const int64_t span = N - k - s0;
            if (span <= 0)
                return kErrGeneral;
            const std::vector<float> F1 = meanFrames(*this, s0, k), F2 = meanFrames(*this, N - k, k);
            const int64_t h = k / 2;
            for (int64_t p = 0; p < pixels; ++p) {
                const float s = (F2[size_t(p)] - F1[size_t(p)]) / float(span);
                for (int64_t f = s0; f < N; ++f) {
                    const float u = float(f - s0 - h), B = F1[size_t(p)] + s * u;
                    float& v = frame(f)[p];
                    v = B == 0 ? 0.0f : (v - s * u) * F1[size_t(p)] / B;
                }
            }
        } else if (mode == 2 || mode == 3) {
            const int64_t lo = std::min(settings.base1stLastSqFr0, settings.base1stLastSqFr1);
            const int64_t hi = std::max(settings.base1stLastSqFr0, settings.base1stLastSqFr1);
            std::vector<int64_t> ref;
            for (int64_t f = s0; f < N; ++f)
                if (f < lo || f > hi)
                    ref.push_back(f);
            if (!ref.empty()) {
                // Fitted against the frame index.
                std::vector<double> index(static_cast<size_t>(N));
                for (int64_t f = 0; f < N; ++f)
                    index[size_t(f)] = double(f);
                std::vector<const float*> planes;
                for (int64_t f = 0; f < N; ++f)
                    planes.push_back(frame(f));
                PixelFitChannel fit;
                const int model = mode == 2 ? 5 : 6;
                if (const statusT st = fitBaselinePerPixel(planes, ref, index, pixels, model, dovekWorkers(), nullptr, &fit);
                    st != 0)
                    return st;
                for (int64_t p = 0; p < pixels; ++p) {
                    if (!fit.valid[size_t(p)]) {
                        if (markFailed)
                            for (int64_t f = s0; f < N; ++f)
                                frame(f)[p] = -1.0f;
                        continue;
                    }
                    const float B0 = float(baselineModelValue(model, fit.a[size_t(p)], fit.b[size_t(p)], fit.c[size_t(p)],
                                                              double(s0)));
                    for (int64_t f = s0 + 1; f < N; ++f) {
                        const float B = float(baselineModelValue(model, fit.a[size_t(p)], fit.b[size_t(p)],
                                                                 fit.c[size_t(p)], double(f)));
                        frame(f)[p] = B == 0 ? 0.0f : frame(f)[p] * B0 / B;
                    }
                }
            }
        } else if (fitMode && baselineImage) {
            // Frame by frame, so each frame's samples are read in order; every sample gets the
            // same arithmetic as a pixel-by-pixel walk would give it.
            const DovekImageBaseline& baseFit = *baselineImage;
            std::vector<double> B0(static_cast<size_t>(pixels));
            for (int64_t p = 0; p < pixels; ++p)
                if (baseFit.fitValid[size_t(p)])
                    B0[size_t(p)] = baselineModelValue(mode, baseFit.fitA[size_t(p)], baseFit.fitB[size_t(p)],
                                                       baseFit.fitC[size_t(p)], times[size_t(s0)]);
            for (int64_t f = s0; f < N; ++f) {
                float* to = frame(f);
                const double t = times[size_t(f)];
                for (int64_t p = 0; p < pixels; ++p) {
                    if (!baseFit.fitValid[size_t(p)]) {
                        if (markFailed)
                            to[p] = -1.0f;
                        continue;
                    }
                    if (f == s0)
                        continue;
                    const double B = baselineModelValue(mode, baseFit.fitA[size_t(p)], baseFit.fitB[size_t(p)],
                                                        baseFit.fitC[size_t(p)], t);
                    to[p] = B == 0 ? 0.0f : float(double(to[p]) * B0[size_t(p)] / B);
                }
            }
        }
    }
    setDataLoaded(true);
    computeDisplayRange();
    dispBufferStale = true;
    return makeF0Image(false);
}

statusT DovekImage::makeF0Image(bool useRange2)
{
    if (!raw.dataLoaded)
        return kErrGeneral;
    if (!f0Frame)
        f0Frame = std::make_unique<SeqImageOffline>(1);
    const rectT<int> r = subregionRect(0);
    if (const statusT st = f0Frame->setupNewImage(binning, 6, std::abs(r.s.x), std::abs(r.s.y), 1, 1, 1, nullptr, nullptr, 0);
        st != 0)
        return st;
    f0Frame->resetImageArea(fullRect, fullRect, binning);
    if (const statusT st = f0Frame->clearData(); st != 0)
        return st;
    const bool second = useRange2 && settings.useF0Range2;
    const std::vector<float> F = meanFrames(*this, second ? settings.f0Range2First : settings.f0First,
                                            second ? settings.f0Range2Count : settings.f0Count);
    auto* to = static_cast<float*>(f0Frame->rawDataPtr(0, 0, 0));
    if (!to || int64_t(F.size()) != f0Frame->pixelsPerFrame())
        return kErrGeneral;
    std::copy(F.begin(), F.end(), to);
    f0Frame->setDataLoaded(true);
    BioImage::f0Image = f0Frame.get();
    return 0;
}

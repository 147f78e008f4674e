#include "image/core/BioImage.h"

#include "core/indexDoubles.h"
#include "core/textFormat.h"
#include "image/core/BioImageGrid.h"

#include "image/core/cameraSettingsText.h"

#include "image/core/TimeStampFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include <QDateTime>
#include <QFileInfo>

#include "image/core/fillHistogram.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"

#include "core/cstring.h"

namespace {
// The window message of an image being destroyed: {code, the image's address, 0}.
constexpr int64_t kImageDestroyedMessage = 31039;
} // namespace

BioImagePacketSource::~BioImagePacketSource() = default;

statusT BioImagePacketSource::packetList(std::vector<BioImagePacketRow>* rows, int64_t* currentRow)
{
    if (rows)
        rows->clear();
    if (currentRow)
        *currentRow = -1;
    return kErrNotSupported;
}

statusT BioImagePacketSource::openPacketAt(int64_t position, bool show)
{
    (void)position;
    (void)show;
    return kErrNotSupported;
}

int64_t BioImagePacketSource::packetPosition() { return -1; }
statusT BioImagePacketSource::saveBackHeader() { return 0; }
ElOp* BioImagePacketSource::packetRecord() { return nullptr; }
const uint8_t* BioImagePacketSource::frameTable(int64_t* entries)
{
    if (entries)
        *entries = 0;
    return nullptr;
}

BioImageGridObject::~BioImageGridObject() = default;

namespace {
BioImage::PacketChooser& bioImagePacketChooser()
{
    static BioImage::PacketChooser chooser;
    return chooser;
}
}  // namespace

void BioImage::setPacketChooser(PacketChooser chooser) { bioImagePacketChooser() = std::move(chooser); }

statusT BioImage::choosePacket(bool show)
{
    if (!packetSource || !bioImagePacketChooser())
        return kErrNotSupported;
    std::vector<BioImagePacketRow> rows;
    int64_t current = -1;
    if (const statusT st = packetSource->packetList(&rows, &current); st != 0)
        return st;
    if (rows.empty())
        return kErrNotSupported;
    int64_t chosen = -1;
    if (const statusT st = bioImagePacketChooser()(rows, current, &chosen); st != 0)
        return st;
    // A chooser that answers no row chose nothing.
    if (chosen < 0 || chosen >= int64_t(rows.size()))
        return kErrCancel;
    return packetSource->openPacketAt(rows[size_t(chosen)].position, show);
}

double BioImage::lineScanLineMs() const
{
    const double d = timeUnitMs * double(stored.durationUnit);
    if (!(d > 0) || stored.linescanLineN == 0)
        return 1000.0;
    return d / double(stored.linescanLineN);
}

bool BioImage::compressOnSaveSetting = false;
BioImage::KeepParamSwitches BioImage::keepParams;

BioImageFileReaders& BioImage::fileReaders()
{
    static BioImageFileReaders readers;
    return readers;
}

BioImage::BioImage() : deformCorrect(this)
{
    for (long code : {9L, 7L, 8L, 11L, 10L, 12L, 111L}) {
        if (codeList2.resize(codeList2.count() + 1) == 0)
            *codeList2.last() = code;
    }
}

BioImage::BioImage(const BioImage& o)
    : pixelType(o.pixelType), currentFrame(o.currentFrame), codeList2(o.codeList2), deformCorrect(this), correction(o.correction), file(o.file),
      formatCode(o.formatCode), isElopFormatFile_(o.isElopFormatFile_), recordTimeSec(o.recordTimeSec),
      recordTimeFraction(o.recordTimeFraction), fromFile(o.fromFile), explicitParamFile(o.explicitParamFile),
      hasExplicitParamFile(o.hasExplicitParamFile), dataLoaded(o.dataLoaded), pixelSizeUm(o.pixelSizeUm),
      scaleLength(o.scaleLength), timeUnitMs(o.timeUnitMs), lapseInterval(o.lapseInterval),
      lapseIntervalSet(o.lapseIntervalSet), timeOffsetMs(o.timeOffsetMs), zCount(o.zCount), timeStamps(o.timeStamps), stored(o.stored)
{
    std::memcpy(dataID, o.dataID, sizeof dataID);
    std::memcpy(comment, o.comment, sizeof comment);
    std::memcpy(autoMaskThres, o.autoMaskThres, sizeof autoMaskThres);
    extraParams = o.extraParams;
    ratio = o.ratio;   // the settings only: the copy's record points at the copy
}

statusT BioImage::loadExternalPrefFile(int) { return kErrGeneral; }

const uint8_t* BioImage::frameTable(int, int64_t* entries)
{
    if (packetSource) {
        int64_t n = 0;
        const uint8_t* table = packetSource->frameTable(&n);
        if (entries)
            *entries = table ? n : 0;
        return table;
    }
    if (entries)
        *entries = 0;
    return nullptr;
}

std::vector<uint8_t> BioImage::ignoredFrameList(bool keep)
{
    int64_t entries = 0;
    const uint8_t* table = frameTable(keep ? 1 : 0, &entries);
    std::vector<uint8_t> flags;
    if (!table || entries <= 0)
        return flags;
    flags.resize(size_t(entries));
    for (int64_t f = 0; f < entries; ++f)
        flags[size_t(f)] = table[f * 8] != 0 ? 1 : 0;
    return flags;
}

bool BioImage::isFrameIgnored(int64_t f, bool keep)
{
    int64_t entries = 0;
    const uint8_t* table = frameTable(keep ? 1 : 0, &entries);
    return table && f >= 0 && f < entries && table[f * 8] != 0;
}

statusT BioImage::getParamRecord(uint8_t* record, bool)
{
    if (record)
        std::memset(record, 0, kParamRecordSize);
    return kErrGeneral;
}

statusT BioImage::setParamRecord(const uint8_t*, bool, bool) { return kErrGeneral; }

QString BioImage::commentText() const { return QString::fromUtf8(comment, qsizetype(strnlen(comment, 127))); }

void BioImage::setComment(const char* text)
{
    std::memset(comment, 0, sizeof comment);
    if (!text)
        return;
    // At most 127 bytes, without leaving half a UTF-8 character behind.
    std::memcpy(comment, text, utf8PrefixBytes(text, 127));
}

statusT BioImage::commandToWindow(int64_t) { return kErrNotSupported; }

bool BioImage::isActive(bool*) { return false; }

statusT BioImage::confirmDiscard()
{
    if (!holdsUnsavedChanges())
        return kNoErr;
    if (alertCritical(QString(), 1, "Discard %@?", shownWindowTitle()) == kErrCancel)
        return kNoErr;
    const statusT st = commandToWindow(30008);
    if (st != kNoErr)
        alertErrorCode(st);
    return st;
}

std::function<void()>& BioImage::memoOutDialogRunner()
{
    static std::function<void()> runner;
    return runner;
}

statusT BioImage::doMenuCommand(int64_t code, int64_t value1, int64_t, int64_t*)
{
    switch (code) {
    // Undo and Redo step through the parameter history, the snapshots taken before each change
    // of the settings; the validation codes tell whether there is a step.
    case 30048:
        return !paramUndoList.empty() && paramUndoPos >= 0 ? 0 : kErrGeneral;
    case 30049:
        return undoParam();
    case 30050:
        return !paramUndoList.empty() && paramUndoPos < int64_t(paramUndoList.size()) - 1 ? 0 : kErrGeneral;
    case 30051:
        return redoParam();
    case 30059:
        return dataLoaded ? 0 : kErrGeneral;
    case 30060: {
        auto* text = reinterpret_cast<cstring*>(value1);
        if (!text)
            return kErrGeneral;
        text->set(memoText());
        return 0;
    }
    case 30061:
        return 0;
    case 30062:
        if (!memoOutDialogRunner())
            return kErrNotSupported;
        memoOutDialogRunner()();
        return 0;
    default:
        return kErrNotSupported;
    }
}

BioImage::~BioImage()
{
    // Every window hears that the image is going, so that nothing keeps its address (a sequence
    // forgets it as its external F0 image). Only the address travels: the poster skips this while
    // the program quits, delivers at once on the main thread and queues it from any other.
    qvPostToWindows(kImageDestroyedMessage, int64_t(reinterpret_cast<intptr_t>(this)), 0);
    // The side panel lets go of an image that goes without its window (a script's or a
    // dialog's image); images of worker threads are never the panel's.
    if (qvIsMainThread())
        if (const auto& detach = utilPanelHooks().detach)
            detach(this);
}

QString BioImage::cameraSettingsText(bool longForm, const QString& separator)
{
    return cameraSettingsTextOf(longForm, separator);
}

QString BioImage::cameraSettingsTextOf(bool longForm, const QString& separator) const
{
    return ::cameraSettingsTextOf(stored.cameraType, stored.cameraBytes, stored.cameraLittleEndian, longForm,
                                  separator);
}

double BioImage::flimBinWidth() const
{
    return flimBinWidthOf(stored.cameraType, stored.cameraBytes, stored.cameraLittleEndian);
}

int BioImage::selectFrame(int64_t frame, bool)
{
    currentFrame = frame;
    return 0;
}

void BioImage::setFile(const fileT& f)
{
    fileT a(file), b(f);
    a.setupURL();
    b.setupURL();
    if (a.url != b.url)
        dataLoaded = false;
    file = f;
}

void BioImage::setDataID(const char* text, bool build)
{
    std::memset(dataID, 0, sizeof dataID);
    if (text && *text) {
        // Ten bytes hold the ID: a letter that would be cut in two there is left out whole.
        std::memcpy(dataID, text, utf8PrefixBytes(text, 10));
        return;
    }
    if (build) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(recordTimeSec);
        const QByteArray s = t.toString(QStringLiteral("yyMMddHHmm")).toLatin1();
        std::strncpy(dataID, s.constData(), 10);
    }
}

QString BioImage::dataIDString() const { return QString::fromUtf8(dataID, qsizetype(strnlen(dataID, 10))); }

statusT BioImage::openDataFile(PacketLocation* request, bool show)
{
    const BioImageFileReaders& readers = fileReaders();
    if (!readers.openDataFile)
        return kErrNotSupported;
    return readers.openDataFile(this, request, show);
}

QString BioImage::formatName() { return formatNameOfCode(formatCode); }

QString BioImage::formatNameOfCode(uint32_t code)
{
    switch (code) {
    case 0: return QStringLiteral("QVRN format");
    case 3: return QStringLiteral("IPLab format");
    case 5: return QStringLiteral("LSR format");
    case 6: return QStringLiteral("Dovek Lab format (seq)");
    case 7: return QStringLiteral("Dovek Lab format (full)");
    case 8: return QStringLiteral("PCX format");
    default: return QStringLiteral("unknown format");
    }
}

void BioImage::FrameWorkGate::hold()
{
    std::lock_guard<std::mutex> l(m_);
    if (holders_ == 0)
        stop_.store(false, std::memory_order_release);
    ++holders_;
}

void BioImage::FrameWorkGate::release()
{
    {
        std::lock_guard<std::mutex> l(m_);
        if (holders_ > 0)
            --holders_;
    }
    freed_.notify_all();
}

bool BioImage::FrameWorkGate::held() const
{
    std::lock_guard<std::mutex> l(m_);
    return holders_ > 0;
}

void BioImage::FrameWorkGate::waitUntilIdle()
{
    std::unique_lock<std::mutex> l(m_);
    if (holders_ == 0)
        return;
    stop_.store(true, std::memory_order_release);
    freed_.wait(l, [this] { return holders_ == 0; });
}

statusT BioImage::copyParamsFrom(BioImage& other)
{
    (void)other;
    return kErrGeneral;
}

int64_t BioImage::packetIndex() { return packetSource ? packetSource->packetIndex() : 0; }
int64_t BioImage::packetPosition() { return packetSource ? packetSource->packetPosition() : -1; }
statusT BioImage::saveBackHeader() { return packetSource ? packetSource->saveBackHeader() : 0; }
int64_t BioImage::packetCount() { return packetSource ? packetSource->packetCount() : 1; }
statusT BioImage::goToPacket(int64_t index, bool show)
{
    return packetSource ? packetSource->goToPacket(index, show) : kErrNotSupported;
}
statusT BioImage::stepPacket(bool forward, bool show)
{
    return packetSource ? packetSource->stepPacket(forward, show) : kErrNotSupported;
}

uint32_t* BioImage::frameTimeStamp(int64_t n)
{
    if (n < 0 || size_t(n) >= timeStamps.size())
        return nullptr;
    return &timeStamps[size_t(n)];
}

bool BioImage::lacksTimeStamps() { return timeStamps.empty(); }

namespace {
// The smaller and larger corners of a rectangle in 64 bits (a negative size stands for a
// rectangle that extends to the left or upward from its origin; stored values may be extreme).
struct RegionCorners {
    int64_t l, t, r, b;
    explicit RegionCorners(const rectT<int>& s)
        : l(int64_t(s.o.x) + std::min(s.s.x, 0)), t(int64_t(s.o.y) + std::min(s.s.y, 0)),
          r(int64_t(s.o.x) + std::max(s.s.x, 0)), b(int64_t(s.o.y) + std::max(s.s.y, 0))
    {
    }
};
} // namespace

rectT<int> BioImage::subregionsBounds() const
{
    const RegionCorners first(subregionRect(0));
    int64_t l = first.l, t = first.t, r = first.r, b = first.b;
    const int64_t n = subregionCount();
    for (int64_t k = 1; k < n; ++k) {
        const RegionCorners s(subregionRect(k));
        l = std::min(l, s.l);
        t = std::min(t, s.t);
        r = std::max(r, s.r);
        b = std::max(b, s.b);
    }
    auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    return rectT<int>(fit(l), fit(t), fit(r - l), fit(b - t));
}

int64_t BioImage::subregionAt(vec2<double> p) const
{
    for (int64_t k = subregionCount() - 1; k >= 0; --k) {
        const RegionCorners s(subregionRect(k));
        if (double(s.l) <= p.x && p.x <= double(s.r) && double(s.t) <= p.y && p.y <= double(s.b))
            return k;
    }
    return -1;
}

vec2<double> BioImage::posInSubregion(int64_t k, vec2<double> p) const
{
    const rectT<int> r = subregionRect(k);
    return vec2<double>(p.x - (double(r.o.x) + std::min(r.s.x, 0)), p.y - (double(r.o.y) + std::min(r.s.y, 0)));
}

QString BioImage::titleSuffix()
{
    fileT f(file);
    f.setupURL();
    const QString path = f.url.isLocalFile() ? f.url.toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString("");
    // The super-user may write any file: a file that grants write permission to no one is
    // still one the user meant to keep as it is.
    const QFileInfo info(path);
    constexpr QFile::Permissions kAnyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const bool writable = info.isWritable() && (info.permissions() & kAnyWrite);
    return writable ? QString("") : QString::fromUtf8("\U0001F513");
}

double BioImage::frameTimeSec(int64_t n)
{
    if (isLineScanImage())
        return double(n) * lineScanLineMs();
    if (lapseIntervalSet || lacksTimeStamps()) {
        // A lapse interval set by the user (or a reader) replaces the stored times.
        return double(n) * double(lapseInterval) * timeUnitMs + timeOffsetMs;
    }
    const uint32_t* t = frameTimeStamp(n);
    if (!t) {
        // Before the first frame nothing was recorded yet. A frame past the last stamped one (the
        // end of a range of frames that reaches the last) is at the last frame's time: the offset
        // alone would put it before every frame it follows.
        const int64_t last = int64_t(timeStamps.size()) - 1;
        if (n < 0 || last < 0 || n <= last || !frameTimeStamp(last))
            return 0.0;
        return frameTimeSec(last);
    }
    // Camera type 18 stamps its frames in milliseconds although it counts durations in 0.1 ms.
    if (stored.cameraType == 18)
        return double(float(double(*t)) + float(timeOffsetMs));
    return double(*t) * timeUnitMs + timeOffsetMs;
}

void BioImage::frameTimesMs(int64_t first, int64_t last, double* out)
{
    if (last < first)
        return;
    const int64_t count = last - first + 1;
    // Each time as frameTimeSec makes it, its operations in the same order.
    if (isLineScanImage()) {
        const double lineMs = lineScanLineMs();
        forIndexesAsDoubles(first, count, [&](int64_t i, double n) { out[i] = n * lineMs; });
        return;
    }
    if (lapseIntervalSet || lacksTimeStamps()) {
        const double interval = double(lapseInterval), unitMs = timeUnitMs, offsetMs = timeOffsetMs;
        forIndexesAsDoubles(first, count, [&](int64_t i, double n) { out[i] = n * interval * unitMs + offsetMs; });
        return;
    }
    // The stamps are asked for one at a time: a kind of image may keep them elsewhere.
    const bool tenthsAsMs = stored.cameraType == 18;
    const double unitMs = timeUnitMs, offsetMs = timeOffsetMs;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = first + i;
        if (const uint32_t* t = frameTimeStamp(n))
            out[i] = tenthsAsMs ? double(float(double(*t)) + float(offsetMs)) : double(*t) * unitMs + offsetMs;
        else
            out[i] = frameTimeSec(n);
    }
}

bool BioImage::hasFrameTimes() { return isLineScanImage() || lapseIntervalSet || !lacksTimeStamps(); }

QString BioImage::timeStampText()
{
    const TimeStampFormat& f = timeStampFormat();
    if (!f.show || storedFrameCount() < 2 || !dataLoaded)
        return QString();
    // Frames without times are stamped with their number, not with a time they never had.
    if (!hasFrameTimes())
        return QStringLiteral("frame %1").arg(currentFrame + 1);
    return formatTimeStamp(f, frameTimeSec(currentFrame));
}

void BioImage::setLapseInterval(int64_t interval)
{
    lapseInterval = std::max<int64_t>(1, interval);
    lapseIntervalSet = true;
}

void BioImage::fillHistogramOfType(histo256T& histogram, int type, const void* pixels, uint64_t count,
                                   const double range[2])
{
    // The callee works on its own copy of the range.
    const double r[2] = {range[0], range[1]};
    const float noSkip = std::numeric_limits<float>::quiet_NaN();
    switch (type) {
    case kPixelU8:
        fillHistogram(histogram, static_cast<const unsigned char*>(pixels), count, r, noSkip);
        break;
    case kPixelU16:
    case kPixel12Bit:
    case kPixel14Bit:
        fillHistogram(histogram, static_cast<const unsigned short*>(pixels), count, r, noSkip);
        break;
    case kPixelS16:
        fillHistogram(histogram, static_cast<const short*>(pixels), count, r, noSkip);
        break;
    case kPixelFloat:
        fillHistogram(histogram, static_cast<const float*>(pixels), count, r, noSkip);
        break;
    case kPixelS8:
        fillHistogram(histogram, static_cast<const signed char*>(pixels), count, r, noSkip);
        break;
    default:
        break;
    }
}

BioImage::UtilPanelHooks& BioImage::utilPanelHooks()
{
    static UtilPanelHooks hooks;
    return hooks;
}

void BioImage::updateUtilPanel(bool force)
{
    if (const auto& follow = utilPanelHooks().follow)
        follow(this, force);
}

statusT BioImage::refreshUtilPanel()
{
    const auto& refresh = utilPanelHooks().refresh;
    return refresh ? refresh(this) : statusT(256);
}

void BioImage::frameStepEnables(bool* previous, bool* next) const
{
    *previous = true;
    *next = true;
}

int64_t BioImage::framesAvailableFrom(int64_t n) const
{
    const int64_t frames = acquiredFrameCount();
    return n >= frames ? 1 : std::max<int64_t>(1, frames - std::max<int64_t>(0, n));
}

void BioImage::doLocalOptionMenu(int64_t tag, bool* enabled) const
{
    switch (tag) {
    case 4000: case 4001: case 4002: case 4003: case 4005: case 4006: case 4008: case 4009: case 4010:
    case 4180:
        *enabled = dataLoaded;
        break;
    case 4004:
        *enabled = true;
        break;
    case 4007:
        // The caller knows whether the 3-D view is open; without data the item never acts.
        if (!dataLoaded)
            *enabled = false;
        break;
    default:
        break;
    }
}

double BioImage::exposureTimeUnitFor(uint32_t cameraType, double storedUnitMs)
{
    switch (cameraType) {
    case 9: return 33.3333333;
    case 16: return 0.01;
    case 18: case 19: case 20: return 0.1;
    case 21: return storedUnitMs > 0 && std::isfinite(storedUnitMs) ? storedUnitMs : 1.0;
    case 22: return 0.001;
    default: return 1.0;
    }
}

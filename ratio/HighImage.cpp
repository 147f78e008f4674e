#include "ratio/HighImage.h"

#include "core/fileT.h"
#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/BioImageParam.h"
#include "sequence/core/pixelValue.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

HighImage::SweepRecords::~SweepRecords() = default;

HighImage::HighImage(SeqImageOnDisk* firstLinked)
{
    formatCode = 11;
    linked[0].reset(firstLinked);
}

HighImage::~HighImage()
{
    file.close();
}

HighImage* HighImage::newInstance() { return new HighImage; }

double HighImage::fixedBackgroundValue(int c) const
{
    if (settings.autoflMode != 0)
        return 0.0;
    const double own = SeqImageOfflineHeaderInResource::fixedBackgroundValue(c);
    if (settings.baselineMode == 0 && sweeps.dataAveraged.empty())
        return own;
    return stored.fixedBackgroundOn ? 0.0 : own;
}

bool HighImage::settingsNeedElement() const
{
    return !sweeps.dataAveraged.empty() ||
           (!sweeps.baseline.sweep.path.isEmpty() && settings.baselineMode >= 4 && settings.baselineMode <= 6) ||
           (!sweeps.autofl.sweep.path.isEmpty() && settings.autoflMode != 0) || sweeps.autoflImageFrame0 >= 1 ||
           sweeps.autoflImageFrameN >= 2;
}

statusT HighImage::getParamRecord(uint8_t* record, bool native)
{
    const statusT st = SeqImageOfflineHeaderInResource::getParamRecord(record, native);
    const bool littleEndian = BioImageParamView::littleEndianFor(native);
    highImageParamWrite(settings, resourceID, littleEndian, record + bip::highImageParam);
    // Computed frames are float while the record's data stay as stored: a header written back
    // in place names the stored pixel type, or the next reading would take the stored data for
    // floats.
    if (storedPlanesCurrent())
        BioImageParamView(record, littleEndian).setS16(bip::dtype, int16_t(storedPixelType_));
    return st;
}

statusT HighImage::setParamRecord(const uint8_t* record, bool keepLayout, bool native)
{
    const statusT st = SeqImageOfflineHeaderInResource::setParamRecord(record, keepLayout, native);
    if (st != 0)
        return st;
    uint16_t id = 0;
    const statusT read =
        highImageParamRead(record + bip::highImageParam, BioImageParamView::littleEndianFor(native), &settings, &id);
    if (!keepLayout)
        resourceID = read == 0 ? id : 0;
    return 0;
}

bool HighImage::hasExternalParams()
{
    return settingsNeedElement() || SeqImageOfflineHeaderInResource::hasExternalParams();
}

statusT HighImage::writeElements(fileT* f)
{
    if (const statusT st = SeqImageOfflineHeaderInResource::writeElements(f); st != 0)
        return st;
    // Written whenever the record has a parameter file, whether a correction uses the sweeps or
    // not: a sweep chosen and left for another correction is still there when it is chosen again.
    SweepElement e = sweeps;
    const QByteArray payload = writeSweepElement(e);
    return ExternalPrefFile::writeBlock(f, kSweepElementId, payload.constData(), size_t(payload.size()));
}

statusT HighImage::readElement(const ExternalPrefFile& pf, size_t index)
{
    if (index >= pf.params.size())
        return kErrGeneral;
    const ExternalPrefFile::Param& p = pf.params[index];
    if (p.tag != kSweepElementId)
        return SeqImageOfflineHeaderInResource::readElement(pf, index);
    const std::vector<uint8_t>& bytes = p.payload();
    fileT self(file);
    self.setupURL();
    const QString document = self.url.isLocalFile() ? self.url.toLocalFile() : QString();
    // A damaged chunk keeps what was read before it: the sweeps named ahead of it stay in use
    // and are written again with the record.
    SweepElement read = sweeps;
    read.autoflImageFrame0 = settings.autoflImageFrame0;
    read.autoflImageFrameN = settings.autoflImageFrameN;
    const statusT st = readSweepElement(bytes.data(), bytes.size(), document, &read);
    sweeps = read;
    settings.autoflImageFrame0 = read.autoflImageFrame0;
    settings.autoflImageFrameN = read.autoflImageFrameN;
    return st;
}

QString HighImage::dataIdText() const
{
    fileT own(file);
    own.setupURL();
    const QString path = own.url.toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir())
        return QString();
    SweepLocation data;
    data.sweep.dataId = dataIDString().left(10);
    data.averaged = sweeps.dataAveraged;
    const QString text = sweepLocationText(data);
    return data.averaged.empty() ? QStringLiteral("data id: ") + text : text;
}

QString HighImage::formatName()
{
    return formatCode == 11 ? BioImage::formatNameOfCode(0) : SeqImageOfflineHeaderInResource::formatName();
}

QString HighImage::elementName(int32_t id)
{
    return id == int32_t(kSweepElementId) ? QString::fromLatin1(kSweepElementName)
                                          : SeqImageOfflineHeaderInResource::elementName(id);
}

statusT HighImage::takePlanes(const std::vector<uint8_t>& planes, int type)
{
    const size_t planeBytes = size_t(pixelsPerFrame()) * pixelTypeBytes(type);
    if (planes.size() < size_t(frameCount * chanN) * planeBytes)
        return 256;
    setDtype(type, false);
    if (const statusT st = clearData(); st != 0)
        return st;
    for (int64_t f = 0; f < frameCount; ++f)
        for (int64_t c = 0; c < chanN; ++c)
            if (void* plane = rawDataPtr(f, c, 0))
                std::memcpy(plane, planes.data() + size_t(f * chanN + c) * planeBytes, planeBytes);
    setDataLoaded(true);
    return 0;
}

statusT HighImage::saveNativeRecord(const fileT& to)
{
    return withSavedFrames([&] { return SeqImageOfflineHeaderInResource::saveNativeRecord(to); });
}

statusT HighImage::withSavedFrames(const std::function<statusT()>& write)
{
    if (formatCode != 11 || !storedPlanesCurrent())
        return write();
    // The corrected frames aside, the stored ones in their place for the write, then back.
    const int correctedType = pixelType;
    const size_t planeBytes = size_t(pixelsPerFrame()) * pixelTypeBytes(correctedType);
    std::vector<uint8_t> corrected;
    try {
        corrected.assign(size_t(frameCount * chanN) * planeBytes, 0);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    for (int64_t f = 0; f < frameCount; ++f)
        for (int64_t c = 0; c < chanN; ++c)
            if (const void* plane = rawDataPtr(f, c, 0))
                std::memcpy(corrected.data() + size_t(f * chanN + c) * planeBytes, plane, planeBytes);
    if (const statusT st = takePlanes(storedPlanes_, storedPixelType_); st != 0)
        return st;
    const statusT written = write();
    const statusT back = takePlanes(corrected, correctedType);
    computeDisplayRange();
    return written != 0 ? written : back;
}

bool HighImage::storedPlanesCurrent()
{
    if (storedPlanes_.empty())
        return false;
    fileT own(file);
    own.setupURL();
    if (storedAt_ == packetPosition() && storedFile_ == own.url.toLocalFile())
        return true;
    storedPlanes_.clear();
    return false;
}

std::optional<SweepElement> HighImage::sweepsToKeep() const
{
    // "Keep params among segments" with all parameters carries the corrections over in the
    // header record; the sweeps they use come along here.
    const KeepParamSwitches& k = keepParams;
    if (!k.master || !k.all)
        return std::nullopt;
    return sweeps;
}

statusT HighImage::packetChanged(const std::optional<SweepElement>& kept, statusT readStatus)
{
    if (readStatus != 0)
        return readStatus;
    if (kept) {
        sweeps = *kept;
        settings.autoflImageFrame0 = kept->autoflImageFrame0;
        settings.autoflImageFrameN = kept->autoflImageFrameN;
    }
    (void)storedPlanesCurrent();
    if (!needsCalculation()) {
        formatCode = 0;
        return 0;
    }
    recompute();
    return correctionStatus == -108 ? statusT(-108) : statusT(0);
}

statusT HighImage::readOtherPacket(const std::function<statusT()>& read)
{
    const std::optional<SweepElement> kept = sweepsToKeep();
    // A packet without element 19 uses no sweeps: those of the packet shown before must not
    // stay (its averaged sweeps would be averaged into the new one). A failed read keeps them.
    const SweepElement before = sweeps;
    sweeps = SweepElement{};
    const statusT st = read();
    if (st != 0)
        sweeps = before;
    return packetChanged(kept, st);
}

statusT HighImage::stepPacket(bool forward, bool show)
{
    return readOtherPacket([&] { return SeqImageOfflineHeaderInResource::stepPacket(forward, show); });
}

statusT HighImage::goToPacket(int64_t index, bool show)
{
    return readOtherPacket([&] { return SeqImageOfflineHeaderInResource::goToPacket(index, show); });
}

#include "ratio/HighImage.h"

#include "core/fileT.h"
#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/BioImageParam.h"

DovekImageSimple::~DovekImageSimple() = default;

DovekImage::DovekImage() { formatCode = 6; }
DovekImage::~DovekImage() = default;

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
    highImageParamWrite(settings, resourceID, BioImageParamView::littleEndianFor(native), record + bip::highImageParam);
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
    if (!settingsNeedElement())
        return 0;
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
    SweepElement read;
    if (const statusT st = readSweepElement(bytes.data(), bytes.size(), document, &read); st != 0)
        return st;
    sweeps = read;
    settings.autoflImageFrame0 = read.autoflImageFrame0;
    settings.autoflImageFrameN = read.autoflImageFrameN;
    return 0;
}

QString HighImage::elementName(int32_t id)
{
    return id == int32_t(kSweepElementId) ? QString::fromLatin1(kSweepElementName)
                                          : SeqImageOfflineHeaderInResource::elementName(id);
}

// Window commands of the full-frame image: save (a new record appended to a native image file)
// and the validation of save, save as and duplicate.

#include "acquisition/BioImageDialog.h"
#include "ephys/data/ElOp.h"
#include "acquisition/acquisitionUtils.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqSettingsRecord.h"
#include "core/fileT.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"
#include "ui/wincNS.h"

#include <QTime>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

// The ROI colours of a sequence's settings: 20 entries of 6 bytes from this offset.
constexpr size_t kFullSaveRoiColorAt = 186;
constexpr size_t kFullSaveRoiColorN = 20;

} // namespace

std::function<int64_t(BioImageDialog&, QString*, bool*)>& BioImageDialog::fullSavePanel()
{
    static std::function<int64_t(BioImageDialog&, QString*, bool*)> f;
    return f;
}

// A stream's worker grabs into this data: stopStream returns only once it has left.
statusT BioImageDialog::FullImageT::clearData()
{
    if (streamRunning)
        stopStream();
    frameIsStored = false;
    return BioImageOnline::clearData();
}

void BioImageDialog::FullImageT::releaseData()
{
    if (streamRunning)
        stopStream();
    BioImageOnline::releaseData();
}

void BioImageDialog::FullImageT::pixelSizeChanged()
{
    if (panel)
        panel->setSeqPixelSize(pixelSizeUm);
}

void BioImageDialog::FullImageT::storeRoiColors(uint8_t* seqParam, const std::vector<RGBColor>& colors)
{
    for (size_t k = 0; k < kFullSaveRoiColorN; ++k) {
        const RGBColor c = k < colors.size() ? colors[k] : RGBColor{0xF000, 0, 0};
        uint8_t* e = seqParam + kFullSaveRoiColorAt + 6 * k;
        const uint16_t comp[3] = {c.red, c.green, c.blue};
        for (int i = 0; i < 3; ++i) {
            e[2 * i] = uint8_t(comp[i] >> 8);
            e[2 * i + 1] = 0;
        }
    }
}

void nextRecordDataID(const fileT& file, char* dataID, bool countOnFromFile)
{
    ElOp counter;
    counter.datafile = file;
    std::memcpy(counter.data_id, dataID, 10);
    if (countOnFromFile)
        if (const QByteArray last = counter.fileDataID().toLatin1(); !last.isEmpty()) {
            std::memset(counter.data_id, 0, sizeof counter.data_id);
            std::memcpy(counter.data_id, last.constData(), std::min<size_t>(size_t(last.size()), 10));
        }
    counter.data_id[10] = 0;
    counter.nextDataID();
    std::memcpy(dataID, counter.data_id, 11);
}

int64_t adoptFileDataID(const fileT& file, char* dataID)
{
    ElOp records;
    records.datafile = file;
    const QByteArray id = records.fileDataID().toLatin1();
    std::memset(dataID, 0, 11);
    std::memcpy(dataID, id.constData(), std::min<size_t>(size_t(id.size()), 10));
    return id.isEmpty() ? kErrGeneral : kNoErr;
}

statusT BioImageDialog::FullImageT::fullSaveTo(const QString& path)
{
    if (!dataLoaded || !data())
        return kErrGeneral;
    if (panel)
        storeRoiColors(stored.seqParam, panel->seqImage.roiColors);
    fileT file(QUrl::fromLocalFile(path));
    // The file's records count on from its last one whatever ID the image held (a linked
    // segment's frame keeps its own between saves).
    char nextID[11] = {};
    std::memcpy(nextID, dataID, std::min(sizeof nextID, sizeof dataID));
    nextRecordDataID(file, nextID, true);
    const statusT st = appendAsNativePacket(file, 1, [this, &nextID](BioImage& out) {
        // The saved image takes the live image's sequence settings (its ROI colours above), so
        // that the record written carries them.
        if (auto* seq = dynamic_cast<SeqImageOnDisk*>(&out))
            seqApplySettingsRecord(*seq, stored.seqParam, true, true);
        else
            std::memcpy(out.stored.seqParam, stored.seqParam, sizeof stored.seqParam);
        out.setDataID(nextID, false);
        // A frame whose exposure was measured records the measured one, not the one asked for.
        if (actualDurationMs > 0)
            out.stored.durationUnit = saturatingTrunc<int32_t>(double(actualDurationMs) / exposureTimeUnit());
    });
    if (st != 0)
        return st;
    frameIsStored = true;
    if (panel && panel->window())
        panel->window()->refresh();
    const QString id = QString::fromLatin1(dataID, qsizetype(strnlen(dataID, 10)));
    appendToLog(QStringLiteral("\n[%1 full save '%2' (%3)]")
                    .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), file.fileName(), id));
    return kNoErr;
}

int64_t BioImageDialog::FullImageT::doFullCommand(int64_t code)
{
    const bool hasFrame = dataLoaded && data();
    switch (code) {
    case 30005:
    case 30007:
        return hasFrame && !frameIsStored ? kNoErr : kErrGeneral;
    case 30006:
    case 30008: {
        if (!hasFrame)
            return kErrGeneral;
        if (!panel || !fullSavePanel())
            return kErrCancel;
        QString path;
        bool compress = compressSave;
        const int64_t st = fullSavePanel()(*panel, &path, &compress);
        if (st != 0)
            return st;
        compressSave = compress;
        return fullSaveTo(path);
    }
    case 30055:
        return hasFrame ? kNoErr : kErrGeneral;
    default:
        return kErrNotSupported;
    }
}

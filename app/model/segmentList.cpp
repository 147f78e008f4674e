#include "app/model/segmentList.h"

#include "core/cstring.h"
#include "core/fileT.h"
#include "core/forkIO.h"
#include "app/model/openerTable.h"

SegmentReader::~SegmentReader() = default;

SegmentListHooks& segmentListHooks()
{
    static SegmentListHooks h;
    return h;
}

SegmentFileKind segmentFileKind(uint32_t type, const QString& name)
{
    if (type == opener::kTypeAdData)
        return SegmentFileKind::AdData;
    if (type == opener::kTypeImage)
        return SegmentFileKind::Image;
    if (name.endsWith(QLatin1String(".dta"), Qt::CaseInsensitive))
        return SegmentFileKind::AdData;
    // The image names are compared as written: "CELL.DTS" without its type is skipped.
    if (name.endsWith(QLatin1String(".dts")) || name.endsWith(QLatin1String(".dtf")))
        return SegmentFileKind::Image;
    return SegmentFileKind::None;
}

namespace {

uint32_t fileTypeOf(fileT& file)
{
    if (file.setupFSRef() != 0 || !file.isFrefValid)
        return 0;
    FileInfo info;
    return FSGetFinderInfo(&file.fref, &info, nullptr, nullptr) == 0 ? info.fileType : 0;
}

// The 20,000 bytes of text (plus length byte and NUL) an information text may fill.
constexpr int32_t kInfoTextCapacity = 20000;

} // namespace

void listSegments(const std::vector<fileT>& files, const std::function<void(const QString&)>& append)
{
    SegmentListHooks& h = segmentListHooks();
    // The windows would otherwise move on to the next packet by themselves while each packet
    // is read for its text.
    const bool autoNext = h.autoGotoNextPacket ? h.autoGotoNextPacket() : false;
    if (h.setAutoGotoNextPacket)
        h.setAutoGotoNextPacket(false);

    for (const fileT& f : files) {
        fileT file(f);
        file.setupURL();
        const SegmentFileKind kind = segmentFileKind(fileTypeOf(file), file.fileName());
        // Both temporary documents are made for every file, as the A/D and image readers each
        // expect a fresh object; only the chosen one reads.
        std::unique_ptr<SegmentReader> ad = h.makeAdReader ? h.makeAdReader() : nullptr;
        std::unique_ptr<SegmentReader> image = h.makeImageReader ? h.makeImageReader() : nullptr;
        SegmentReader* reader = kind == SegmentFileKind::AdData ? ad.get()
                                : kind == SegmentFileKind::Image ? image.get()
                                                                 : nullptr;
        if (!reader)
            continue;
        reader->setFile(file);
        for (statusT st = reader->readPacket(false); st == 0; st = reader->readPacket(true)) {
            cstring text(kInfoTextCapacity);
            if (reader->informationText(&text) != 0)
                break;
            if (*text.text())
                append(QString::fromUtf8(text.text()));
        }
    }

    if (h.setAutoGotoNextPacket)
        h.setAutoGotoNextPacket(autoNext);
}

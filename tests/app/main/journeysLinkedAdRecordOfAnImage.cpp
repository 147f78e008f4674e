// An image recorded with an A/D sweep names the sweep's record by its data ID: opening the image
// while the record browser of the experiment's A/D file is open brings up a window of the
// image's record.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/WindowNS.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/windowList.h"

#include <QUrl>

#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysLinkedAdRecordOfAnImage {

namespace {

// Two records of one experiment in one file, 1000 samples each: "lnk0000001" all 0, then
// "lnk0000002" all 7.
constexpr const char* kTwoRecords = R"PY(
import sys, struct, pathlib
n = 1000
def record(id, value):
    return header(n, id) + struct.pack('<%dh' % n, *([value] * n)) + struct.pack('<I', 692 + 2 * n + 4)
pathlib.Path(sys.argv[1]).write_bytes(record(b'lnk0000001', 0) + record(b'lnk0000002', 7))
)PY";

// The open A/D windows that show a record (main thread).
std::vector<AdDialog*> adWindowsWithData()
{
    std::vector<AdDialog*> shown;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* ad = dynamic_cast<AdDialog*>(*all.elementAt(i)); ad && ad->isOpen() && ad->databuf_valid)
            shown.push_back(ad);
    return shown;
}

QStringList openAdRecords()
{
    QStringList ids;
    for (AdDialog* ad : adWindowsWithData())
        ids << ad->dataIDString();
    ids.sort();
    return ids;
}

} // namespace

JOURNEY(opening_an_image_brings_its_linked_ad_record_up)
{
    const QString records = folder() + QStringLiteral("/pair.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoRecords), {records});
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({records});
    waitWindow(QStringLiteral("pair"));
    waitFor(QStringLiteral("the browser's A/D window showing the first record"), [] {
        return openAdRecords() == QStringList{QStringLiteral("lnk0000001")} && programIdle();
    });

    // The image was recorded with the second record.
    const QString imagePath = folder() + QStringLiteral("/cells.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 2, 1, nullptr, nullptr, 0))
            return s;
        seq.setDataID("img0000001", false);
        std::memcpy(seq.stored.linkedAdDataId, "lnk0000002", 10);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    waitFor(QStringLiteral("the image's window"), [] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("img0000001"))
                return doc->windowOpen && !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle();
        return false;
    });
    // A window of the image's record is up beside the browser's, with that record's samples (7).
    waitFor(QStringLiteral("a window of the image's record"), [] {
        if (openAdRecords() != QStringList{QStringLiteral("lnk0000001"), QStringLiteral("lnk0000002")} || !programIdle())
            return false;
        for (AdDialog* ad : adWindowsWithData())
            if (ad->dataIDString() == QStringLiteral("lnk0000002") && ad->window() && ad->window()->isVisibleNS())
                if (const short* v = ad->sampleCount() == 1000 ? ad->channelData(0) : nullptr)
                    return v[0] == 7 && v[999] == 7;
        return false;
    });
    quit();
}

} // namespace qvj_journeysLinkedAdRecordOfAnImage

// An image recorded with an A/D sweep, its plots' times set to milliseconds in a plot's context
// menu (Time Unit, msec), sent to Igor Pro by the image's Igor export with its linked A/D
// channels: the channels' waves keep the image's unit, as the plots do, rather than going in
// seconds (or in no unit, while the plots count the frames of an image without frame times).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "ephys/windows/view/AdDialog.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/windowList.h"

#include <QUrl>

#include <cstring>

using namespace journey;

namespace qvj_journeysIgorLayoutLinkedAdTimeUnit {

namespace igorLayoutLinkedAdTimeUnitJourney {

// One record of 1000 samples, sample i reading i counts.
constexpr const char* kRecord = R"PY(
import sys, struct, pathlib
n = 1000
pathlib.Path(sys.argv[1]).write_bytes(header(n, b'7A03141501') + struct.pack('<%dh' % n, *range(n))
                                      + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// Whether the A/D window of the record is open and shows its samples (main thread).
bool recordShown()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* ad = dynamic_cast<AdDialog*>(*all.elementAt(i)); ad && ad->isOpen() && ad->databuf_valid)
            if (ad->dataIDString() == QStringLiteral("7A03141501") && ad->sampleCount() == 1000)
                return true;
    return false;
}

JOURNEY(igorlayout_linked_ad_channels_go_in_the_plots_time_unit)
{
    const QString records = folder() + QStringLiteral("/sweep.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kRecord), {records});
    // Twelve frames of 1000 + 20 f, linked to the record.
    const QString imagePath = folder() + QStringLiteral("/cells.dts");
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 40, 32, 1, 12, 1, nullptr, nullptr, 0))
            return s;
        for (int64_t f = 0; f < 12; ++f) {
            auto* px = static_cast<uint16_t*>(seq.rawDataPtr(f, 0, 0));
            for (int i = 0; i < 40 * 32; ++i)
                px[i] = uint16_t(1000 + 20 * f);
        }
        seq.setDataID("img0000001", false);
        std::memcpy(seq.stored.linkedAdDataId, "7A03141501", 10);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({records});
    waitWindow(QStringLiteral("sweep"));
    waitFor(QStringLiteral("the record's A/D window"), [] { return recordShown() && programIdle(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    QString title;
    waitFor(QStringLiteral("the image's window"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("img0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return true;
            }
        return false;
    });
    const QString plot = journeySteps::drawFirstRoi(title, QPoint(8, 6), QPoint(30, 24));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    step(QStringLiteral("the plot's context menu: Time Unit, msec"));
    chooseContextMenuPath(graph, middle, {QStringLiteral("Time Unit"), QStringLiteral("msec")});
    journeySteps::bringImageWindowToFront(title);
    const QString dialog = journeySteps::openIgorExport();
    step(QStringLiteral("the linked A/D channels"));
    setChecked(dialog, 9, true);
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    // The record's wave (1000 samples counting up, 0.02 ms apart as its header says) and the
    // x scale Igor Pro gives it when it loads the file.
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='utf-8').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
ad = [n for n, v in waves.items() if v.size == 1000 and np.allclose(np.diff(v), v[1] - v[0]) and v[1] > v[0]]
assert ad, 'no wave holds the record: %r' % sorted(waves)
scales = re.findall(r'SetScale/P x ([^,]+),([^,]+),"([^"]*)", ' + re.escape(ad[0]) + r'\b', text)
assert scales, 'no x scale for %s' % ad[0]
offset, delta, unit = scales[-1]
assert unit == 'ms', 'the x unit of %s is %r' % (ad[0], unit)
assert abs(float(delta) - 0.02) < 1e-9, 'a sample every %s ms' % delta
print(ad[0], delta, unit)
)py"),
                               {itx});
    step(QStringLiteral("the record's wave and its x scale: ") + out.trimmed());
    quit();
}

} // namespace igorLayoutLinkedAdTimeUnitJourney

} // namespace qvj_journeysIgorLayoutLinkedAdTimeUnit

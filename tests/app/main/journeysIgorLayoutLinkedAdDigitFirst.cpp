// An image recorded with an A/D sweep whose data ID is time-based, so it starts with a digit
// ("7A03141501"), sent to Igor Pro by the image's Igor export with its linked A/D channels and
// their traces under the time course: the wave went to Igor under its legal name, while the
// channel's graph and the traces named the raw ID, a wave Igor Pro never received.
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

namespace qvj_journeysIgorLayoutLinkedAdDigitFirst {

namespace igorLayoutLinkedAdDigitFirstJourney {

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

JOURNEY(igorlayout_linked_ad_channels_of_a_digit_first_id_name_their_waves)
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
    journeySteps::drawFirstRoi(title, QPoint(8, 6), QPoint(30, 24));
    journeySteps::bringImageWindowToFront(title);
    const QString dialog = journeySteps::openIgorExport();
    step(QStringLiteral("the linked A/D channels and their traces under the time course"));
    setChecked(dialog, 9, true);
    setChecked(dialog, 11, true);
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    // Read as Igor Pro reads its commands: every wave a Display, AppendToGraph or lsize() names is
    // one the file holds, and the record's samples are among them.
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='utf-8').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
named = []
for line in (l[2:] for l in text.splitlines() if l.startswith('X ')):
    for st in line.split(';'):
        st = st.strip()
        m = re.match(r'Display\s+(?:/\S+\s+)*([^ ]+?)(?: vs \S+)?(?: as .*)?$', st)
        if m:
            named.extend(n for n in m.group(1).split(',') if n)
        m = re.match(r'AppendToGraph\s+(?:/\S+\s+)*(\S+)', st)
        if m:
            named.append(m.group(1))
        named.extend(re.findall(r'lsize\((\w+)\)', st))
ad = [n for n, v in waves.items() if v.size == 1000 and np.allclose(np.diff(v), v[1] - v[0]) and v[1] > v[0]]
assert ad, 'no wave holds the record: %r' % sorted(waves)
assert any(n == ad[0] for n in named), 'the record wave %s in no graph: %r' % (ad[0], named)
for n in named:
    assert n in waves, '%s named but not in the file (waves: %r)' % (n, sorted(waves))
print(ad[0], len(named))
)py"),
                               {itx});
    step(QStringLiteral("the record's wave and the names the commands give: ") + out.trimmed());
    quit();
}

} // namespace igorLayoutLinkedAdDigitFirstJourney

} // namespace qvj_journeysIgorLayoutLinkedAdDigitFirst

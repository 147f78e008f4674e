// A data file renamed together with its record index: the index still names the old data file,
// so the record browser window cannot read it and shows the scanned records. Closing the window
// leaves the index as it was (it deleted it, with the user's group and its name).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QFile>

using namespace journey;

namespace qvj_journeysRecordIndexKept {

namespace {

// Three packets of 100 samples, and beside them "renamed.dta.meta" (version 1.2, little-endian)
// that names "before.dta" and holds one overlay with the group "pair" of the first two packets.
constexpr const char* kRenamedFiles = R"PY(
import sys, struct
import numpy as np
n = 100
size = 692 + 2 * n + 4
with open(sys.argv[1], 'wb') as f:
    for k in range(3):
        h = header(n, b'idx000000%d' % (k + 1), 0.1e-3)
        f.write(h + np.full(n, 100 * k, '<i2').tobytes() + struct.pack('<I', size))
name = b'before.dta'
index = struct.pack('<fI', 1.2, len(name)) + name
index += struct.pack('<8i', 0, 0, 0, 0, 100, -1, -1, -1) + bytes(128)
# one overlay: one group, row closed, no name
index += struct.pack('<IIII', 1, 1, 0, 0)
# its group: two records, row open, the name "pair", the packets at 0 and one packet on
index += struct.pack('<III', 2, 1, 4) + b'pair' + struct.pack('<II', 0, size)
with open(sys.argv[1] + '.meta', 'wb') as f:
    f.write(index)
)PY";

QByteArray indexFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

JOURNEY(record_index_that_cannot_be_read_is_kept_at_close)
{
    const QString file = folder() + QStringLiteral("/renamed.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kRenamedFiles), {file});
    const QByteArray index = indexFileBytes(file + QStringLiteral(".meta"));
    check(index.size() > 160, QStringLiteral("the index file written"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("renamed"));
    bringToFront(QStringLiteral("renamed"));
    waitFor(QStringLiteral("the scanned records listed, one overlay per packet"), [] {
        return onMain([] {
            auto* meta = dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow());
            return meta && !meta->scanning && meta->tree.count() == 3;
        });
    });
    step(QStringLiteral("File > Close"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("renamed"));
    check(indexFileBytes(file + QStringLiteral(".meta")) == index, QStringLiteral("the index file kept as it was"));
    quit();
}

} // namespace qvj_journeysRecordIndexKept

// Element 19 ("image meta information") against a Python struct walker with plistlib for the
// archived names, in both directions, and its bounds on hostile input.
#include "ratio/SweepElement.h"
#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

namespace {

const char* const kSweepWalker = R"PY(
import sys, struct, plistlib
data = sys.stdin.buffer.read()
at = 0
def u32():
    global at
    v = struct.unpack_from('<I', data, at)[0]; at += 4; return v
def i64():
    global at
    v = struct.unpack_from('<q', data, at)[0]; at += 8; return v
def chunk():
    global at
    assert data[at:at + 4] == b'clkp', data[at:at + 4]
    start = at; at += 4; length = u32(); end = at + length
    u32()
    assert data[at:at + 4] == b'Tlif'; at += 4; flen = u32(); fend = at + flen
    u32(); nlen = u32(); name = ''
    if nlen:
        arch = plistlib.loads(data[at:at + nlen]); at += nlen
        assert arch['$archiver'] == 'NSKeyedArchiver'
        name = arch['$objects'][arch['$top']['root'].data]
    blen = u32(); at += blen
    assert at == fend
    pos = i64(); nf = u32(); dataid = data[at:at + nf - 4].decode(); at += nf - 4
    assert at == end
    return '%s|%d|%s' % (name, pos, dataid)
out = []
u32()
n = u32(); out += [chunk() for _ in range(n)]
for _ in range(2):
    out.append(chunk()); n = u32(); out += [chunk() for _ in range(n)]
out.append(str(i64())); out.append(str(i64())); out.append(chunk())
assert at == len(data)
print('\n'.join(out))
)PY";

const char* const kSweepMaker = R"PY(
import sys, struct, plistlib
folder = sys.argv[1]
def name_archive(name):
    return plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': plistlib.UID(1)},
                           '$objects': ['$null', name]}, fmt=plistlib.FMT_BINARY)
def bookmark_archive(path):
    return plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': plistlib.UID(1)},
                           '$objects': ['$null', path.encode()]}, fmt=plistlib.FMT_BINARY)
def chunk(name, pos, dataid, bookmark=b''):
    n = name_archive(name) if name else b''
    f = struct.pack('<II', 1, len(n)) + n + struct.pack('<I', len(bookmark)) + bookmark
    body = struct.pack('<I', 1) + b'Tlif' + struct.pack('<I', len(f)) + f + struct.pack('<qI', pos, len(dataid) + 4) + dataid.encode()
    return b'clkp' + struct.pack('<I', len(body)) + body
e = struct.pack('<II', 1, 2) + chunk('a.dts', 100, 'A1') + chunk('b.dts', 200, 'B2')
e += chunk('base.dts', 300, 'BASE', bookmark_archive(folder + '/elsewhere/base.dts')) + struct.pack('<I', 0)
e += chunk('', 0, '') + struct.pack('<I', 0) + struct.pack('<qq', 3, 4) + chunk('', 0, '')
sys.stdout.write(e.hex())
)PY";

// A baseline sweep named by the Mac's own bookmark data (argv[1] the bookmark's path, argv[2] the
// stored name), laid out as the Mac writes it: "book", the total length, a version word, the
// header length, then the data area with its strings, the path array (key 0x1004) and the table.
const char* const kMacBookmarkMaker = R"PY(
import sys, struct, plistlib
def pad(b):
    return b + b'\0' * (-len(b) % 4)
def mac_bookmark(path):
    area = b'\0\0\0\0'
    offsets = []
    for part in path.strip('/').split('/'):
        offsets.append(len(area))
        area += pad(struct.pack('<II', len(part.encode()), 0x0101) + part.encode())
    array = len(area)
    area += struct.pack('<II', 4 * len(offsets), 0x0601) + b''.join(struct.pack('<I', o) for o in offsets)
    toc = len(area)
    area += struct.pack('<IIIII', 24, 0xFFFFFFFE, 1, 0, 1) + struct.pack('<III', 0x1004, array, 0)
    area = struct.pack('<I', toc) + area[4:]
    head = b'book' + struct.pack('<III', 48 + len(area), 0x10040000, 48)
    return head + b'\0' * (48 - len(head)) + area
def archive(obj):
    return plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': plistlib.UID(1)},
                           '$objects': ['$null', obj]}, fmt=plistlib.FMT_BINARY)
def chunk(name, pos, dataid, bookmark=b''):
    n = archive(name) if name else b''
    f = struct.pack('<II', 1, len(n)) + n + struct.pack('<I', len(bookmark)) + bookmark
    body = struct.pack('<I', 1) + b'Tlif' + struct.pack('<I', len(f)) + f + struct.pack('<qI', pos, len(dataid) + 4) + dataid.encode()
    return b'clkp' + struct.pack('<I', len(body)) + body
e = struct.pack('<II', 1, 0) + chunk(sys.argv[2], 300, 'BASE', archive(mac_bookmark(sys.argv[1]))) + struct.pack('<I', 0)
e += chunk('', 0, '') + struct.pack('<I', 0) + struct.pack('<qq', 0, 1) + chunk('', 0, '')
sys.stdout.write(e.hex())
)PY";

std::string sweepRun(const char* script, const std::string& input, const std::string& args = {})
{
    std::string out;
    EXPECT_TRUE(runPythonScript(script, input, args, &out)) << out;
    return out;
}

} // namespace

TEST(SweepElement, WrittenAsTheStructWalkerAndPlistlibReadIt)
{
    SweepElement e;
    e.dataAveraged = {{"/data/run2.dts", 4096, "RUN2"}, {"/data/run3.dts", 8192, "RUN3LONGID99"}};
    e.baseline.sweep = {"/data/base.dts", 512, "BASE"};
    e.autofl.sweep = {"/data/af.dts", 64, "AF"};
    e.autofl.averaged = {{"/data/af2.dts", 128, ""}};
    e.autoflImageFrame0 = 2;
    e.autoflImageFrameN = 5;
    const QByteArray bytes = writeSweepElement(e);
    const std::string out = sweepRun(kSweepWalker, bytes.toStdString());
    EXPECT_EQ(out, "run2.dts|4096|RUN2\nrun3.dts|8192|RUN3LONGID\nbase.dts|512|BASE\naf.dts|64|AF\naf2.dts|128|\n2\n5\n|0|\n");
    // Empty lists: version and three counts, three chunks and the two frame fields.
    const QByteArray empty = writeSweepElement(SweepElement{});
    SweepElement back;
    ASSERT_EQ(readSweepElement(reinterpret_cast<const uint8_t*>(empty.constData()), size_t(empty.size()), QString(), &back), 0);
    EXPECT_TRUE(back.dataAveraged.empty());
    EXPECT_EQ(back.autoflImageFrameN, 1);
}

TEST(SweepElement, ReadsWhatPythonWroteWithNamesBesideTheDocument)
{
    QV_REQUIRE_PYTHON_MODULES("plistlib");
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
    QFile(dir.filePath(QStringLiteral("elsewhere/base.dts"))).open(QIODevice::WriteOnly);
    const std::string hex = sweepRun(kSweepMaker, std::string(), "'" + dir.path().toStdString() + "'");
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
    const QString document = dir.filePath(QStringLiteral("cell.dts"));
    SweepElement e;
    ASSERT_EQ(readSweepElement(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), document, &e), 0);
    ASSERT_EQ(e.dataAveraged.size(), 2u);
    // The name fallback is the document's folder, not the document's path with the name appended.
    EXPECT_EQ(e.dataAveraged[0].path, dir.filePath(QStringLiteral("a.dts")));
    EXPECT_EQ(e.dataAveraged[1].position, 200);
    EXPECT_EQ(e.dataAveraged[1].dataId, QStringLiteral("B2"));
    EXPECT_EQ(e.baseline.sweep.path, dir.filePath(QStringLiteral("elsewhere/base.dts"))) << "the path in the data first";
    EXPECT_TRUE(e.autofl.sweep.path.isEmpty());
    EXPECT_EQ(e.autoflImageFrame0, 3);
    EXPECT_EQ(e.autoflImageFrameN, 4);
    // Round trip through our own writer.
    const QByteArray again = writeSweepElement(e);
    SweepElement twice;
    ASSERT_EQ(readSweepElement(reinterpret_cast<const uint8_t*>(again.constData()), size_t(again.size()), document, &twice), 0);
    EXPECT_EQ(twice.dataAveraged, e.dataAveraged);
}

TEST(SweepElement, RegressionCountsLengthsAndNameFieldsAreBoundedByTheElement)
{
    SweepElement e;
    e.dataAveraged = {{"/d/x.dts", 1, "X"}};
    e.autoflImageFrame0 = 5;
    const QByteArray good = writeSweepElement(e);
    auto read = [](QByteArray b) {
        SweepElement out;
        out.autoflImageFrame0 = 77;
        const statusT st = readSweepElement(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()), QString(), &out);
        // A refused element leaves a field as it was or takes it whole, never a part of it.
        if (st != 0) {
            EXPECT_TRUE(out.autoflImageFrame0 == 77 || out.autoflImageFrame0 == 5) << out.autoflImageFrame0;
        }
        if (st != 0 && !out.dataAveraged.empty()) {
            EXPECT_EQ(out.dataAveraged[0].dataId + QString::number(out.dataAveraged[0].position), QStringLiteral("X1"));
        }
        return st;
    };
    EXPECT_EQ(read(good), 0);
    QByteArray hugeCount = good;
    hugeCount[4] = char(0xff);
    hugeCount[7] = char(0x7f);
    EXPECT_EQ(read(hugeCount), 256) << "a count of 2^31 sweeps in a few bytes";
    QByteArray longChunk = good;
    longChunk[12] = char(0xff);
    longChunk[13] = char(0xff);
    EXPECT_EQ(read(longChunk), 256) << "a chunk longer than the element";
    // nameField below 4 once underflowed into a 4 GB name.
    QByteArray shortName = good;
    // The first chunk starts at byte 8; its name field is the 4 bytes before its 1-byte id.
    const int chunkLength = int(uint8_t(good[12])) | int(uint8_t(good[13])) << 8;
    const int at = 16 + chunkLength - 1 - 4;
    ASSERT_EQ(good[at + 4], 'X');
    shortName[at] = 2;
    EXPECT_EQ(read(shortName), 256);
    EXPECT_EQ(read(good.left(good.size() - 3)), 256) << "truncated";
    QByteArray wrongTag = good;
    wrongTag[8] = 'x';
    EXPECT_EQ(read(wrongTag), 256);
    for (int n = 0; n < good.size(); ++n)
        read(good.left(n));   // every truncation is refused without reading past the end
}

// A chunk with a wrong tag threw away the whole element; the sweeps named before it are kept
// (and so written again with the record), what comes after it stays as it was.
TEST(SweepElement, RegressionAWrongTagKeepsTheSweepsReadBeforeIt)
{
    SweepElement e;
    e.dataAveraged = {{"/d/x.dts", 1, "X"}, {"/d/y.dts", 2, "Y"}};
    e.baseline.sweep = {"/d/base.dts", 3, "BASE"};
    e.baseline.averaged = {{"/d/base2.dts", 4, "B2"}};
    e.autofl.sweep = {"/d/af.dts", 5, "AF"};
    e.autoflImageFrame0 = 2;
    e.autoflImageFrameN = 6;
    const QByteArray good = writeSweepElement(e);
    // Where each chunk starts: the walk over the tags ('pklc' reads "clkp").
    std::vector<int> chunks;
    for (int at = good.indexOf("clkp"); at >= 0; at = good.indexOf("clkp", at + 1))
        chunks.push_back(at);
    ASSERT_EQ(chunks.size(), size_t(6)) << "x, y, base, base2, af and the one kept for later";
    SweepElement before;
    before.baseline.sweep = {"/old/base.dts", 9, "OLD"};
    before.autoflImageFrame0 = 77;
    before.baseline.averaged = {{"/old/base2.dts", 8, "OLD2"}};
    struct Case {
        const char* what;
        size_t chunk;
        size_t dataKept;
        bool baselineRead, baselineListRead, autoflRead;
    } cases[] = {
        {"the first data sweep", 0, 0, false, false, false},
        {"the second data sweep", 1, 1, false, false, false},
        {"the baseline sweep", 2, 2, false, false, false},
        {"the baseline's averaged sweep", 3, 2, true, false, false},
        {"the autofluorescence sweep", 4, 2, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray b = good;
        b[chunks[c.chunk]] = 'x';
        SweepElement out = before;
        // The names are looked for beside the document: in /d, where they were.
        EXPECT_EQ(readSweepElement(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()),
                                   QStringLiteral("/d/doc.dts"), &out),
                  256);
        const std::vector<SweepRef> data(e.dataAveraged.begin(), e.dataAveraged.begin() + long(c.dataKept));
        EXPECT_EQ(out.dataAveraged, data);
        if (!out.dataAveraged.empty()) {
            EXPECT_EQ(out.dataAveraged[0].dataId, QStringLiteral("X"));
        }
        EXPECT_EQ(out.baseline.sweep, c.baselineRead ? e.baseline.sweep : before.baseline.sweep);
        // A list is emptied when its turn comes.
        EXPECT_EQ(out.baseline.averaged, c.baselineListRead ? e.baseline.averaged
                                                            : c.baselineRead ? std::vector<SweepRef>{} : before.baseline.averaged);
        EXPECT_EQ(out.autofl.sweep, c.autoflRead ? e.autofl.sweep : SweepRef{});
        EXPECT_EQ(out.autoflImageFrame0, 77) << "the frame fields lie behind every damaged chunk";
    }
}

#include "ephys/data/ExternalPrefFile.h"
#include "ratio/HighImage.h"
#include "sequence/core/BioImageParam.h"
#include "core/fileT.h"

TEST(HighImageRecords, CorrectionsRideInTheHeaderAndSweepsInElement19)
{
    HighImage a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 4, 1, nullptr, nullptr, 0), 0);
    a.settings.baselineMode = 4;
    a.settings.divideByBaseline = true;
    a.settings.base1stLastSqOmitTail = 3;
    a.resourceID = 12;
    a.sweeps.baseline.sweep = {"/data/base.dts", 2048, "BASE"};
    for (bool native : {true, false}) {
        uint8_t record[bip::kSize];
        ASSERT_EQ(a.getParamRecord(record, native), 0);
        HighImage b;
        ASSERT_EQ(b.setParamRecord(record, false, native), 0);
        EXPECT_EQ(b.settings.baselineMode, 4);
        EXPECT_TRUE(b.settings.divideByBaseline);
        EXPECT_EQ(b.settings.base1stLastSqOmitTail, 3);
        EXPECT_EQ(b.resourceID, 12);
    }
    EXPECT_TRUE(a.settingsNeedElement());
    EXPECT_TRUE(a.hasExternalParams());
    EXPECT_EQ(a.elementName(19), QStringLiteral("image meta information"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cell.par"));
    fileT f;
    f.setURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(f.create(0, 0), 0);
    ASSERT_EQ(f.openDataFork(), 0);
    ASSERT_EQ(a.writeElements(&f), 0);
    f.close();
    ExternalPrefFile pf;
    ASSERT_EQ(pf.read(QUrl::fromLocalFile(path)), 0);
    HighImage c;
    c.file.setURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("cell.dts"))));
    bool found = false;
    for (size_t i = 0; i < pf.params.size(); ++i)
        if (pf.params[i].tag == 19) {
            found = true;
            ASSERT_EQ(c.readElement(pf, i), 0);
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(c.sweeps.baseline.sweep.path, dir.filePath(QStringLiteral("base.dts"))) << "found beside the document";
    EXPECT_EQ(c.sweeps.baseline.sweep.position, 2048);
}

TEST(SweepElement, RegressionASweepNamedByMacBookmarkDataIsTheFileItHolds)
{
    QV_REQUIRE_PYTHON_MODULES("plistlib");
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("cell.dts"));
    for (const char* made : {"cell.dts", "base.dts", "far/away/base.dts", "moved/run7.dts"}) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(QString::fromLatin1(made))).path());
        QFile(dir.filePath(QString::fromLatin1(made))).open(QIODevice::WriteOnly);
    }
    struct Case {
        const char* name;
        QString bookmarkPath;
        QString want;
    };
    const Case cases[] = {
        // Elsewhere on the disk: the file the bookmark holds, not the same name beside the document.
        {"the path the bookmark holds", dir.filePath(QStringLiteral("far/away/base.dts")),
         dir.filePath(QStringLiteral("far/away/base.dts"))},
        // A Mac folder copied here: the bookmark's file by its name below the document's folder.
        {"a folder moved from the Mac", QStringLiteral("/Users/lab/data/moved/run7.dts"),
         dir.filePath(QStringLiteral("moved/run7.dts"))},
        // Nowhere: the stored name beside the document.
        {"a bookmark to nothing", QStringLiteral("/Users/lab/gone/other.dts"), dir.filePath(QStringLiteral("base.dts"))},
    };
    for (const Case& c : cases) {
        const std::string hex =
            sweepRun(kMacBookmarkMaker, std::string(), "'" + c.bookmarkPath.toStdString() + "' base.dts");
        const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
        SweepElement e;
        ASSERT_EQ(readSweepElement(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), document, &e), 0)
            << c.name;
        EXPECT_EQ(QFileInfo(e.baseline.sweep.path).canonicalFilePath().toStdString(),
                  QFileInfo(c.want).canonicalFilePath().toStdString())
            << c.name;
        EXPECT_EQ(e.baseline.sweep.position, 300) << c.name;
        EXPECT_EQ(e.baseline.sweep.dataId, QStringLiteral("BASE")) << c.name;
    }
}

TEST(SweepElement, RegressionASweepInAnotherFolderComesBackAfterSaving)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("cell")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("other")));
    const QString document = dir.filePath(QStringLiteral("cell/cell.dts"));
    const QString far = dir.filePath(QStringLiteral("other/base.dts"));
    for (const QString& made : {document, far})
        QFile(made).open(QIODevice::WriteOnly);
    SweepElement e;
    e.baseline.sweep = {far, 4096, "BASE"};
    e.dataAveraged = {{far, 8192, "RUN2"}};
    const QByteArray bytes = writeSweepElement(e);
    SweepElement back;
    ASSERT_EQ(readSweepElement(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), document, &back), 0);
    EXPECT_EQ(back.baseline.sweep.path.toStdString(), far.toStdString()) << "not a base.dts beside the record";
    ASSERT_EQ(back.dataAveraged.size(), 1u);
    EXPECT_EQ(back.dataAveraged[0].path.toStdString(), far.toStdString());
    EXPECT_EQ(back.dataAveraged[0].position, 8192);
}

namespace {

// Writes the record's elements into a parameter file at `path` and reads element 19 of it back
// into `into`; false when the file holds no element 19.
bool sweepsRoundTrip(HighImage& from, const QString& path, HighImage* into)
{
    fileT f;
    f.setURL(QUrl::fromLocalFile(path));
    if (f.create(0, 0) != 0 || f.openDataFork() != 0 || from.writeElements(&f) != 0)
        return false;
    f.close();
    ExternalPrefFile pf;
    if (pf.read(QUrl::fromLocalFile(path)) != 0)
        return false;
    for (size_t i = 0; i < pf.params.size(); ++i)
        if (pf.params[i].tag == kSweepElementId)
            return into->readElement(pf, i) == 0;
    return false;
}

} // namespace

// Regression: the sweeps went into the parameter file only while a correction used them, so a
// baseline sweep chosen and then left for a 1stLast correction, or an autofluorescence sweep left
// for the fixed background, was gone when the record was opened again.
TEST(HighImageRecords, RegressionSweepsNotInUseAreKeptWithTheRecord)
{
    struct Case {
        const char* name;
        int baselineMode, autoflMode;
        bool baseline; // else the autofluorescence sweep
    };
    const Case cases[] = {
        {"baseline sweep under 1stLast linear", 1, 0, true},
        {"baseline sweep without a bleach correction", 0, 0, true},
        {"autofluorescence sweep left for the fixed background", 3, 0, false},
        {"autofluorescence sweep with no correction at all", 0, 0, false},
    };
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("sweep.dts"));
    QFile(base).open(QIODevice::WriteOnly);
    int n = 0;
    for (const Case& k : cases) {
        HighImage a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 4, 1, nullptr, nullptr, 0), 0);
        a.settings.baselineMode = k.baselineMode;
        a.settings.autoflMode = k.autoflMode;
        (k.baseline ? a.sweeps.baseline : a.sweeps.autofl).sweep = {base, 4096, "SWP1"};
        HighImage b;
        b.file.setURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("cell.dts"))));
        ASSERT_TRUE(sweepsRoundTrip(a, dir.filePath(QStringLiteral("cell%1.par").arg(++n)), &b)) << k.name;
        const SweepRef& back = (k.baseline ? b.sweeps.baseline : b.sweeps.autofl).sweep;
        EXPECT_EQ(back.path.toStdString(), base.toStdString()) << k.name;
        EXPECT_EQ(back.position, 4096) << k.name;
    }
}

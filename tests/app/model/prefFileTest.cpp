#include "app/model/QVResFile.h"

#include "platform/files/appleDouble.h"
#include "core/forkIO.h"
#include "core/keyValueCoding.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "app/prefs/prefRecords.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <string>

using namespace prefrec;

namespace {

// An owner that remembers what it took and fills what it is given.
class FakeOwner : public PrefRecordOwner {
public:
    std::map<int, std::vector<uint8_t>> toFill;      // id -> bytes; missing id: nothing to store
    std::vector<std::pair<int, std::vector<uint8_t>>> taken;

    bool fillPrefRecord(uint32_t, int16_t id, std::vector<uint8_t>& block) override
    {
        auto it = toFill.find(id);
        if (it == toFill.end())
            return false;
        if (block.size() >= it->second.size() && id != 1000 && id != 2500 && id != 2800)
            std::copy(it->second.begin(), it->second.end(), block.begin());
        else
            block = it->second;
        return true;
    }
    void takePrefRecord(uint32_t, int16_t id, const std::vector<uint8_t>& block) override { taken.emplace_back(id, block); }
};

class FakeLog : public PrefLogOwner {
public:
    bool exists = true;
    RtfDocument doc;
    bool changedCaret = false;
    QStringList calls;

    bool logExists() const override { return exists; }
    RtfDocument logRichText() const override { return doc; }
    void replaceLogText(const QString& t) override
    {
        calls << "plain";
        doc = RtfDocument();
        doc.appendText(t);
    }
    void replaceLogRichText(const RtfDocument& d) override
    {
        calls << "rich";
        doc = d;
    }
    void markLogChangedCaretAtEnd() override { changedCaret = true; }
    QString text() const { return doc.plainText(); }
};

// One line per run: alignment, text and every attribute, so two texts compare as a whole.
QStringList runsOf(const RtfDocument& doc)
{
    QStringList out;
    for (const RtfParagraph& p : doc.paragraphs)
        for (const RtfRun& r : p.runs) {
            const RtfCharFormat& f = r.format;
            auto colour = [](const std::optional<RtfColor>& c) {
                return c ? QString::asprintf("%d,%d,%d", c->r, c->g, c->b) : QStringLiteral("-");
            };
            out << QString::asprintf("%d|", int(p.alignment)) + r.text + "|" + f.fontFamily +
                       QString::asprintf("|%g|%d%d%d%d|", f.pointSize, f.bold, f.italic, f.underline, f.strikeOut) +
                       colour(f.color) + "|" + colour(f.background);
        }
    return out;
}

class FakePath : public PrefPathOwner {
public:
    QUrl url;
    QUrl prefPathURL() const override { return url; }
    void takePrefPathURL(const QUrl& u) override { url = u; }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

class PrefFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Qorvane.pref");
        PrefRecordRegistry::shared().reset();
        ApplicationObject::shared().delegate()->setPref({});
    }
    void TearDown() override
    {
        PrefRecordRegistry::shared().reset();
        ApplicationObject::shared().delegate()->setPref({});
    }

    statusT save(const QString& p = {}) { QVResFile f(fileT(QUrl::fromLocalFile(p.isEmpty() ? path : p))); return f.save(); }
    statusT load(bool full, uint64_t* r2002 = nullptr, bool* damaged = nullptr)
    {
        QVResFile f(fileT(QUrl::fromLocalFile(path)));
        const statusT st = f.load(full, r2002);
        if (damaged)
            *damaged = f.lastLoadFoundDamage();
        return st;
    }
    // The records the data fork mirrors, read back under their keys.
    ResourceFork storedFork()
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QVariant v;
        EXPECT_TRUE(keyedUnarchive(f.readAll(), &v));
        ResourceFork fork;
        const QVariantMap dict = v.toMap();
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            const QStringList parts = it.key().split('_');
            if (parts.size() != 3 || parts[0] != "qvrnPref")
                continue;
            const QByteArray b = it.value().toByteArray();
            fork.put(parts[1].toUInt(nullptr, 16), int16_t(parts[2].toInt()), std::vector<uint8_t>(b.begin(), b.end()));
        }
        return fork;
    }
    // Writes a preference file holding exactly these records (and these further entries) in its
    // data fork, as every save writes one.
    void writeFile(const ResourceFork& fork, QVariantMap entries = {})
    {
        for (const ResourceEntry& e : fork.entries())
            entries.insert(QString::asprintf("qvrnPref_%x_%d", unsigned(e.type), int(e.id)),
                           QByteArray(reinterpret_cast<const char*>(e.data.data()), qsizetype(e.data.size())));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(keyedArchive(entries));
    }
    QString companionPath() const { return dir.filePath("._Qorvane.pref"); }
    QVariantMap pref() { return ApplicationObject::shared().delegate()->pref(); }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(PrefFile, firstSaveWritesANewFileWithItsCodes)
{
    ASSERT_FALSE(QFile::exists(path));
    EXPECT_EQ(load(true), 0);   // nothing there: nothing happens
    EXPECT_TRUE(pref().isEmpty());
    ASSERT_EQ(save(), 0);
    ASSERT_TRUE(QFile::exists(path));
    FSRef ref;
    ref.path = path.toStdString();
    FileInfo info;
    ASSERT_EQ(FSGetFinderInfo(&ref, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.fileCreator, fourCC("qvRn"));
    EXPECT_EQ(info.fileType, fourCC("qvPf"));
    // the codes are in the file's own attribute: no AppleDouble file beside it
    EXPECT_FALSE(QFile::exists(companionPath()));
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{"._*"}, QDir::Files | QDir::Hidden), QStringList());
    const ResourceFork fork = storedFork();
    EXPECT_NE(fork.get(kTypeRecord, 2002), nullptr);
    EXPECT_EQ(fork.get(kTypeRecord, 3001), nullptr);   // empty dictionary: no record 3001
    // the data fork still holds the mirror dictionary
    QFile data(path);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    QVariant v;
    ASSERT_TRUE(keyedUnarchive(data.readAll(), &v));
    EXPECT_TRUE(v.toMap().contains("qvrnPref_71765072_2002"));
}

TEST_F(PrefFile, mirrorKeys)
{
    EXPECT_EQ(mirrorKey(kTypeRecord, 2110), "qvrnPref_71765072_2110");
    EXPECT_EQ(mirrorKey(kTypeStimulus, 1000), "qvrnPref_71767350_1000");
}

TEST_F(PrefFile, recordsAndDictionaryRoundTrip)
{
    FakeOwner owner;
    owner.toFill[2110] = pattern(612, 1);
    owner.toFill[2203] = pattern(278, 2);
    owner.toFill[2500] = pattern(1234, 3);   // variable: the owner sizes it
    owner.toFill[2116] = encodeRecord2116({10.7, 20.2, 310.9, 420.5, true});
    for (int id : {2110, 2203, 2500, 2116})
        PrefRecordRegistry::shared().setOwner(kTypeRecord, int16_t(id), &owner);
    Pref("SpeechRecognition").setValue(true);
    Pref("tiffMultiframeZintervalUm").setValue(0.5);
    Pref("ResultWindow_windowShape").setValue("{{100, 100}, {200, 300}}");
    ASSERT_EQ(save(), 0);

    ApplicationObject::shared().delegate()->setPref({});
    owner.taken.clear();
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(Pref("SpeechRecognition").getBool(false), true);
    EXPECT_DOUBLE_EQ(Pref("tiffMultiframeZintervalUm").doubleValue(0), 0.5);
    EXPECT_EQ(Pref("ResultWindow_windowShape").value().toString(), "{{100, 100}, {200, 300}}");
    std::map<int, std::vector<uint8_t>> got(owner.taken.begin(), owner.taken.end());
    EXPECT_EQ(got[2110], owner.toFill[2110]);
    EXPECT_EQ(got[2203], owner.toFill[2203]);
    EXPECT_EQ(got[2500], owner.toFill[2500]);
    double x, y, w, h;
    bool opt = false;
    decodeRecord2116(got[2116], &x, &y, &w, &h, &opt);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 400);
    EXPECT_TRUE(opt);
}

TEST_F(PrefFile, recordsWithoutAnOwnerSurviveASave)
{
    ResourceFork fork;
    fork.put(kTypeRecord, 2201, pattern(2766, 9));
    fork.put(kTypeRecord, 2120, pattern(704, 4));
    fork.put(kTypeRecord, 2800, pattern(77, 5));
    fork.put(kTypeRecord, 2112, pattern(692, 6));
    fork.put(kTypeRecord, 2113, pattern(3200, 7));
    fork.put(kTypeRecord, 2099, pattern(40, 8));
    fork.put(kTypeStimulus, 1000, pattern(300, 10));
    fork.put(fourCC("ABCD"), 5, pattern(3, 11));   // a resource this program knows nothing of
    writeFile(fork);
    ASSERT_EQ(load(true), 0);
    ASSERT_EQ(save(), 0);
    const ResourceFork after = storedFork();
    for (int id : {2201, 2120, 2800, 2112, 2113, 2099})
        ASSERT_NE(after.get(kTypeRecord, int16_t(id)), nullptr) << id;
    EXPECT_EQ(after.get(kTypeRecord, 2201)->data, pattern(2766, 9));
    EXPECT_EQ(after.get(kTypeRecord, 2120)->data, pattern(704, 4));
    EXPECT_EQ(after.get(kTypeRecord, 2800)->data, pattern(77, 5));
    EXPECT_EQ(after.get(kTypeRecord, 2099)->data, pattern(40, 8));
    EXPECT_EQ(after.get(kTypeStimulus, 1000)->data, pattern(300, 10));
    EXPECT_EQ(after.get(fourCC("ABCD"), 5)->data, pattern(3, 11));
    // records never written stay away, and nothing unowned appears from nowhere
    EXPECT_EQ(after.get(kTypeRecord, 2215), nullptr);
    EXPECT_EQ(after.get(kTypeRecord, 2110), nullptr);
}

TEST_F(PrefFile, fixedRecordsAreFittedToTheirSize)
{
    struct Case { int id; size_t stored; bool taken; size_t seen; };
    const Case cases[] = {
        {2110, 600, true, 612}, {2110, 700, true, 612}, {2110, 612, true, 612},
        {2205, 200, false, 0}, {2205, 240, true, 232}, {2205, 232, true, 232},
        {2800, 5, true, 5},   // variable: as stored
    };
    for (const auto& c : cases) {
        PrefRecordRegistry::shared().reset();
        FakeOwner owner;
        PrefRecordRegistry::shared().setOwner(kTypeRecord, int16_t(c.id), &owner);
        ResourceFork fork;
        fork.put(kTypeRecord, int16_t(c.id), pattern(c.stored, 1));
        writeFile(fork);
        ASSERT_EQ(load(true), 0);
        ASSERT_EQ(owner.taken.size(), c.taken ? 1u : 0u) << c.id << " " << c.stored;
        if (!c.taken)
            continue;
        const auto& got = owner.taken[0].second;
        ASSERT_EQ(got.size(), c.seen) << c.id;
        const size_t common = std::min(c.stored, c.seen);
        auto p = pattern(c.stored, 1);
        EXPECT_TRUE(std::equal(p.begin(), p.begin() + long(common), got.begin()));
        for (size_t i = common; i < got.size(); ++i)
            EXPECT_EQ(got[i], 0) << i;
    }
}

TEST_F(PrefFile, onlineRecordsOnlyAsAPair)
{
    FakeOwner online;
    for (int id : {2099, 2112, 2113})
        PrefRecordRegistry::shared().setOwner(kTypeRecord, int16_t(id), &online);
    ResourceFork fork;
    fork.put(kTypeRecord, 2112, pattern(692, 1));
    fork.put(kTypeRecord, 2099, pattern(20, 2));
    writeFile(fork);
    ASSERT_EQ(load(true), 0);
    EXPECT_TRUE(online.taken.empty());   // 2112 without 2113: untouched, 2099 too

    fork.put(kTypeRecord, 2113, pattern(3200, 3));
    writeFile(fork);
    ASSERT_EQ(load(true), 0);
    ASSERT_EQ(online.taken.size(), 3u);
    EXPECT_EQ(online.taken[0].first, 2112);
    EXPECT_EQ(online.taken[1].first, 2113);
    EXPECT_EQ(online.taken[2].first, 2099);
    EXPECT_EQ(online.taken[2].second, pattern(20, 2));

    // without 2099 the owner still hears of it, with an empty block
    online.taken.clear();
    fork.remove(kTypeRecord, 2099);
    writeFile(fork);
    ASSERT_EQ(load(true), 0);
    ASSERT_EQ(online.taken.size(), 3u);
    EXPECT_TRUE(online.taken[2].second.empty());
}

TEST_F(PrefFile, record3001WinsOverTheDataFork)
{
    ResourceFork fork;
    const QByteArray rec = keyedArchive(QVariantMap{{"from", "3001"}});
    fork.put(kTypeRecord, 3001, std::vector<uint8_t>(rec.begin(), rec.end()));
    writeFile(fork, QVariantMap{{"from", "data fork"}, {"qvrnPref_71765072_2110", QByteArray("x")}});
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(pref(), (QVariantMap{{"from", "3001"}}));

    // without 3001 the data fork's dictionary, mirror entries included, becomes the dictionary
    ApplicationObject::shared().delegate()->setPref({});
    fork.remove(kTypeRecord, 3001);
    writeFile(fork, QVariantMap{{"from", "data fork"}, {"qvrnPref_71765072_2110", QByteArray("x")}});
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(pref().value("from").toString(), "data fork");
    EXPECT_TRUE(pref().contains("qvrnPref_71765072_2110"));
}

TEST_F(PrefFile, aDictionaryFromTheDataForkNeverTurnsARecordBack)
{
    // Without record 3001 the data fork, mirror entries included, becomes the dictionary; the
    // next save must still store the record as its owner has it now.
    FakeOwner owner;
    PrefRecordRegistry::shared().setOwner(kTypeRecord, 2110, &owner);
    ResourceFork fork;
    fork.put(kTypeRecord, 2110, pattern(612, 1));
    writeFile(fork, QVariantMap{{"SpeechRecognition", true}});
    ASSERT_EQ(load(true), 0);
    ASSERT_TRUE(pref().contains(mirrorKey(kTypeRecord, 2110)));
    owner.toFill[2110] = pattern(612, 2);
    ASSERT_EQ(save(), 0);
    owner.taken.clear();
    ASSERT_EQ(load(true), 0);
    ASSERT_EQ(owner.taken.size(), 1u);
    EXPECT_EQ(owner.taken[0].second, pattern(612, 2));
    EXPECT_TRUE(Pref("SpeechRecognition").getBool(false));
}

TEST_F(PrefFile, importReadsOnlyTheAnalysisSettingsAndTheStimulus)
{
    FakeOwner owner;
    for (int id : {1000, 2110, 2120, 2203, 2220, 2500, 2201, 2112, 2113, 2111, 2116})
        PrefRecordRegistry::shared().setOwner(id == 1000 ? kTypeStimulus : kTypeRecord, int16_t(id), &owner);
    FakeLog log;
    PrefRecordRegistry::shared().setLogOwner(&log);
    ResourceFork fork;
    for (int id : {2110, 2120, 2203, 2220, 2500, 2201, 2112, 2113, 2111, 2116})
        fork.put(kTypeRecord, int16_t(id), pattern(10, uint8_t(id)));
    fork.put(kTypeStimulus, 1000, pattern(30, 1));
    fork.put(kTypeRecord, 2003, pattern(5, 'a'));
    const QByteArray rec = keyedArchive(QVariantMap{{"k", 1}});
    fork.put(kTypeRecord, 3001, std::vector<uint8_t>(rec.begin(), rec.end()));
    writeFile(fork);
    Pref("mine").setValue(5);
    ASSERT_EQ(load(false), 0);
    std::vector<int> ids;
    for (auto& t : owner.taken)
        ids.push_back(t.first);
    EXPECT_EQ(ids, (std::vector<int>{1000, 2120, 2110, 2203, 2220, 2500}));
    EXPECT_EQ(pref(), (QVariantMap{{"mine", 5}}));   // the dictionary is not imported
    EXPECT_TRUE(log.calls.isEmpty());                 // nor the Log
}

TEST_F(PrefFile, logTextPrefersTheArchiveThenRichThenPlain)
{
    FakeLog log;
    PrefRecordRegistry::shared().setLogOwner(&log);
    RtfCharFormat stamp;
    stamp.fontFamily = "Geneva";
    stamp.pointSize = 10;
    RtfCharFormat plain;
    plain.fontFamily = "Helvetica";
    RtfCharFormat result = plain;
    result.pointSize = 14;
    result.bold = true;
    result.underline = true;
    result.color = RtfColor{200, 0, 0};
    result.background = RtfColor{255, 255, 0};
    RtfCharFormat note = plain;
    note.italic = true;
    note.strikeOut = true;
    log.doc.appendText("09/05/2024 10:00:00 Qorvane start", stamp);
    log.doc.appendText("\n", stamp);
    log.doc.appendText("measured ", plain, RtfAlignment::Center);
    log.doc.appendText("3.5", result, RtfAlignment::Center);
    log.doc.appendText("\n", result, RtfAlignment::Center);
    log.doc.appendText("checked", note, RtfAlignment::Right);
    const QStringList styled = runsOf(log.doc);
    ASSERT_EQ(styled.size(), 4);
    ASSERT_EQ(save(), 0);
    const ResourceFork saved = storedFork();
    ASSERT_NE(saved.get(kTypeRecord, 2006), nullptr);
    ASSERT_NE(saved.get(kTypeRecord, 2005), nullptr);

    // The archive record gives the text back with its fonts, colours and alignment.
    log.doc = RtfDocument();
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(log.calls, QStringList{"rich"});
    EXPECT_EQ(runsOf(log.doc), styled);

    // 2006 absent: the rich text of 2005, styles included
    ResourceFork fork = saved;
    fork.remove(kTypeRecord, 2006);
    writeFile(fork);
    log.doc = RtfDocument();
    log.calls.clear();
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(log.calls, QStringList{"rich"});
    EXPECT_EQ(log.text(), "09/05/2024 10:00:00 Qorvane start\nmeasured 3.5\nchecked");
    ASSERT_EQ(log.doc.paragraphs.size(), 3);
    ASSERT_EQ(log.doc.paragraphs[1].runs.size(), 2);
    EXPECT_TRUE(log.doc.paragraphs[1].runs[1].format.bold);
    EXPECT_EQ(log.doc.paragraphs[1].runs[1].format.color, (RtfColor{200, 0, 0}));

    // only the old plain record: its text, the Log marked changed
    fork.remove(kTypeRecord, 2005);
    fork.put(kTypeRecord, 2003, {'o', 'l', 'd'});
    writeFile(fork);
    log.calls.clear();
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(log.calls, QStringList{"plain"});
    EXPECT_EQ(log.text(), "old");
    EXPECT_TRUE(log.changedCaret);

    // bytes that are no UTF-8 give an empty text
    fork.put(kTypeRecord, 2003, {0xff, 0xfe, 'x'});
    writeFile(fork);
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(log.text(), "");
}

// The old plain Log record is taken whenever its bytes are valid UTF-8, and only then.
TEST_F(PrefFile, plainLogRecordIsTakenWhenItIsValidUtf8)
{
    FakeLog log;
    PrefRecordRegistry::shared().setLogOwner(&log);
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"plain ASCII", QByteArray("old"), QStringLiteral("old")},
        {"two-byte letters", QByteArray("caf\xC3\xA9 \xC2\xB5m"), QString::fromUtf16(u"caf\u00E9 \u00B5m")},
        {"a byte-order mark first", QByteArray("\xEF\xBB\xBFold \xE2\x86\x92 new"), QString::fromUtf16(u"old \u2192 new")},
        {"a four-byte sign", QByteArray("a\xF0\x9F\x94\xAC"), QString::fromUtf16(u"a\U0001F52C")},
        {"a byte no sequence starts with", QByteArray("\xFF\xFEx"), QString()},
        {"a sequence cut at the end", QByteArray("ab\xC3"), QString()},
        {"an overlong slash", QByteArray("a\xC0\xAF"), QString()},
        {"an encoded surrogate", QByteArray("a\xED\xA0\x80"), QString()},
        {"a code point past the last one", QByteArray("a\xF4\x90\x80\x80"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceFork fork;
        fork.put(kTypeRecord, 2003, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        writeFile(fork);
        log.doc = RtfDocument();
        log.doc.appendText("before");
        log.calls.clear();
        log.changedCaret = false;
        ASSERT_EQ(load(true), 0);
        EXPECT_EQ(log.calls, QStringList{"plain"});
        EXPECT_EQ(log.text(), c.text);
        EXPECT_TRUE(log.changedCaret);
    }
}

TEST_F(PrefFile, stimulusParametersFollowTheirOwner)
{
    FakeOwner stim;
    PrefRecordRegistry::shared().setOwner(kTypeStimulus, 1000, &stim);
    ResourceFork fork;
    fork.put(kTypeStimulus, 1000, pattern(8, 1));
    fork.put(kTypeStimulus, 1001, pattern(8, 2));
    writeFile(fork);
    ASSERT_EQ(save(), 0);   // the on-line window is not open: the stimulus resources stay
    EXPECT_EQ(storedFork().count(kTypeStimulus), 2);
    stim.toFill[1000] = pattern(50, 3);
    ASSERT_EQ(save(), 0);   // open: every 'qvsP' removed, then id 1000 written
    const ResourceFork after = storedFork();
    EXPECT_EQ(after.ids(kTypeStimulus), std::vector<int16_t>{1000});
    EXPECT_EQ(after.get(kTypeStimulus, 1000)->data, pattern(50, 3));
}

// An owner standing for the on-line window's protocol list: it keeps the list it takes and, while
// the window is open, stores the list it holds (an empty one asks for the stored list's removal).
namespace {

class ProtocolListOwner : public PrefRecordOwner {
public:
    std::vector<uint8_t> list;
    bool windowOpen = false;
    int takes = 0;

    bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block) override
    {
        if (!windowOpen)
            return false;
        block = list;
        return true;
    }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override
    {
        list = block;
        ++takes;
    }
};

} // namespace

TEST_F(PrefFile, theStartUpLoadReadsTheStoredProtocolList)
{
    // A session that opens the on-line window and changes nothing in its list stores the list
    // the file held: the start-up load gave it to the window.
    ProtocolListOwner online;
    PrefRecordRegistry::shared().setOwner(kTypeStimulus, kStimulusId, &online);
    FakeOwner others;
    PrefRecordRegistry::shared().setOwner(kTypeRecord, 2110, &others);
    ResourceFork fork;
    fork.put(kTypeStimulus, kStimulusId, pattern(300, 10));
    fork.put(kTypeRecord, 2110, pattern(612, 4));
    // The dictionary comes from its own record, as a save writes it (not from the data fork,
    // whose record entries a later save would write back).
    const QByteArray dict = keyedArchive(QVariantMap{{"SpeechRecognition", false}});
    fork.put(kTypeRecord, 3001, std::vector<uint8_t>(dict.begin(), dict.end()));
    writeFile(fork);
    ASSERT_EQ(load(true), 0);
    ASSERT_FALSE(pref().contains(mirrorKey(kTypeStimulus, kStimulusId)));
    EXPECT_EQ(online.takes, 1);
    EXPECT_EQ(online.list, pattern(300, 10));
    ASSERT_EQ(others.taken.size(), 1u);   // the other records are read as before
    EXPECT_EQ(others.taken[0].second, pattern(612, 4));

    online.windowOpen = true;
    ASSERT_EQ(save(), 0);
    const ResourceFork after = storedFork();
    EXPECT_EQ(after.ids(kTypeStimulus), std::vector<int16_t>{kStimulusId});
    ASSERT_NE(after.get(kTypeStimulus, kStimulusId), nullptr);
    EXPECT_EQ(after.get(kTypeStimulus, kStimulusId)->data, pattern(300, 10));

    // The next start reads the same list again.
    online.list.clear();
    online.windowOpen = false;
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(online.takes, 2);
    EXPECT_EQ(online.list, pattern(300, 10));
}

TEST_F(PrefFile, aFileWithoutAProtocolListLeavesTheListAsItIs)
{
    ProtocolListOwner online;
    online.list = pattern(40, 2);
    PrefRecordRegistry::shared().setOwner(kTypeStimulus, kStimulusId, &online);
    ResourceFork fork;
    fork.put(kTypeRecord, 2110, pattern(612, 4));
    writeFile(fork);
    for (bool full : {true, false}) {
        ASSERT_EQ(load(full), 0);
        EXPECT_EQ(online.takes, 0) << full;
        EXPECT_EQ(online.list, pattern(40, 2)) << full;
    }
    online.windowOpen = true;
    ASSERT_EQ(save(), 0);
    ASSERT_NE(storedFork().get(kTypeStimulus, kStimulusId), nullptr);
    EXPECT_EQ(storedFork().get(kTypeStimulus, kStimulusId)->data, pattern(40, 2));
}

TEST_F(PrefFile, pathOwners)
{
    FakePath online;
    PrefRecordRegistry::shared().setPathOwner("AdOnlinePath", &online);
    online.url = QUrl::fromLocalFile(dir.filePath("data/run7.dta"));
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(Pref("AdOnlinePath").value().toUrl(), online.url);
    online.url = QUrl();
    ApplicationObject::shared().delegate()->setPref({});
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(online.url, QUrl::fromLocalFile(dir.filePath("data/tmp")));
}

// A file that holds only the dictionary (no record at all) still gives the owners their paths.
TEST_F(PrefFile, pathsOfAFileWithoutRecords)
{
    FakePath online, full;
    PrefRecordRegistry::shared().setPathOwner("AdOnlinePath", &online);
    PrefRecordRegistry::shared().setPathOwner("BioImageDialogFullImagePath", &full);
    writeFile({}, {{"AdOnlinePath", QUrl::fromLocalFile(dir.filePath("rig/cell3.dta"))}, {"SpeechRecognition", true}});
    ASSERT_EQ(load(false), 0);
    EXPECT_TRUE(online.url.isEmpty());
    EXPECT_TRUE(pref().isEmpty());
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(online.url, QUrl::fromLocalFile(dir.filePath("rig/tmp")));
    EXPECT_TRUE(full.url.isEmpty());
    EXPECT_EQ(pref().value("SpeechRecognition"), QVariant(true));
}

TEST_F(PrefFile, aCompanionOfAnOlderSaveIsIgnoredAndRemoved)
{
    FakeOwner owner;
    PrefRecordRegistry::shared().setOwner(kTypeRecord, 2110, &owner);
    ResourceFork inDataFork;
    inDataFork.put(kTypeRecord, 2110, pattern(612, 1));
    writeFile(inDataFork, QVariantMap{{"keep", 1}});
    // an older save's companion with other bytes of the same record and a record of its own
    ResourceFork old;
    old.put(kTypeRecord, 2110, pattern(612, 99));
    old.put(kTypeRecord, 2203, pattern(278, 98));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(old.serialize(bytes), 0);
    AppleDouble ad;
    ad.setResourceFork(bytes);
    ASSERT_EQ(writeAppleDoubleCompanion(path.toStdString(), ad), noErr);
    ASSERT_TRUE(QFile::exists(companionPath()));

    bool damaged = true;
    ASSERT_EQ(load(true, nullptr, &damaged), 0);
    EXPECT_FALSE(damaged);
    ASSERT_EQ(owner.taken.size(), 1u);
    EXPECT_EQ(owner.taken[0].second, pattern(612, 1));
    EXPECT_EQ(pref().value("keep").toInt(), 1);

    ASSERT_EQ(save(), 0);
    EXPECT_FALSE(QFile::exists(companionPath()));
    const ResourceFork after = storedFork();
    ASSERT_NE(after.get(kTypeRecord, 2110), nullptr);
    EXPECT_EQ(after.get(kTypeRecord, 2110)->data, pattern(612, 1));
    EXPECT_EQ(after.get(kTypeRecord, 2203), nullptr);
}

TEST_F(PrefFile, damagedDataForkKeepsACopyAndTheNextSaveIsSound)
{
    Pref("keep").setValue(1);
    ASSERT_EQ(save(), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 20);
    f.close();
    ApplicationObject::shared().delegate()->setPref({{"default", 1}});
    bool damaged = false;
    EXPECT_EQ(load(true, nullptr, &damaged), 0);
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(QFile::exists(path + ".damaged"));
    EXPECT_EQ(pref(), (QVariantMap{{"default", 1}}));   // settings stay as they were
    ASSERT_EQ(save(), 0);
    EXPECT_NE(storedFork().get(kTypeRecord, 3001), nullptr);
    ApplicationObject::shared().delegate()->setPref({});
    ASSERT_EQ(load(true, nullptr, &damaged), 0);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(pref().value("default").toInt(), 1);
}

TEST_F(PrefFile, anImportOfADamagedFileLeavesNothingBesideIt)
{
    // A preference file opened as a document is only read: its folder gets no copy of it, and
    // the file stays as it was.
    Pref("keep").setValue(1);
    ASSERT_EQ(save(), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 20);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ApplicationObject::shared().delegate()->setPref({{"mine", 2}});
    bool damaged = false;
    EXPECT_EQ(load(false, nullptr, &damaged), 0);
    EXPECT_TRUE(damaged);
    EXPECT_FALSE(QFile::exists(path + ".damaged"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Qorvane.pref"});
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(pref(), (QVariantMap{{"mine", 2}}));
}

TEST_F(PrefFile, aFailedSaveReportsAndLeavesTheOldFile)
{
    Pref("a").setValue(1);
    ASSERT_EQ(save(), 0);
    // a folder that cannot exist: its parent is a file
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const statusT st = save(dir.filePath("blocker/sub/Qorvane.pref"));
    EXPECT_EQ(st, 266);
    EXPECT_EQ(currentErrorText(), "Failed to write to the preference file 'Qorvane.pref'. It is suggested to remove it.");
    // the earlier file is intact
    ApplicationObject::shared().delegate()->setPref({});
    ASSERT_EQ(load(true), 0);
    EXPECT_EQ(pref().value("a").toInt(), 1);
}

TEST_F(PrefFile, record2002GoesToACallerThatAsks)
{
    ResourceFork fork;
    const uint64_t t = 3800000000ULL;
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &t, 8);
    fork.put(kTypeRecord, 2002, b);
    writeFile(fork);
    uint64_t got = 1;
    ASSERT_EQ(load(true, &got), 0);
    EXPECT_EQ(got, t);
    fork.remove(kTypeRecord, 2002);
    writeFile(fork);
    ASSERT_EQ(load(true, &got), 0);
    EXPECT_EQ(got, 0u);
}

TEST_F(PrefFile, record2002HoldsTheHistoryPageDateSince1904)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    ASSERT_TRUE(QDir(resources.path()).mkdir("Qorvane manual"));
    const QString page = resources.filePath("Qorvane manual/history.html");
    QFile html(page);
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<html></html>");
    ASSERT_TRUE(html.flush());   // a later flush would date the page now
    const QDateTime when(QDate(2024, 3, 9), QTime(17, 45, 12), QTimeZone::utc());
    ASSERT_TRUE(html.setFileTime(when, QFileDevice::FileModificationTime));
    html.close();
    const QString kept = resourcesFolder();
    setResourcesFolder(resources.path());
    const statusT st = save();
    setResourcesFolder(kept);
    ASSERT_EQ(st, 0);
    const ResourceFork fork = storedFork();
    const ResourceEntry* r = fork.get(kTypeRecord, 2002);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->data.size(), 8u);
    uint64_t stored = 0;
    std::memcpy(&stored, r->data.data(), 8);
    const QDateTime epoch1904(QDate(1904, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(stored, uint64_t(epoch1904.secsTo(when)));
    EXPECT_EQ(stored, 3792851112ULL);   // Python's datetime: 2024-03-09 17:45:12 UTC less 1904-01-01
}

TEST(PrefRecords, record2116Layout)
{
    const auto b = encodeRecord2116({-5.9, 7.2, 100.99, 200.5, false});
    ASSERT_EQ(b.size(), 50u);
    int16_t w[5];
    std::memcpy(w, b.data(), 10);
    EXPECT_EQ(w[0], 7);     // minimum y
    EXPECT_EQ(w[1], -5);    // minimum x, truncated toward zero
    EXPECT_EQ(w[2], 200);
    EXPECT_EQ(w[3], 100);
    EXPECT_EQ(w[4], 0);
    for (size_t i = 10; i < 50; ++i)
        EXPECT_EQ(b[i], 0);
    // stored with the corners the other way round, and any non-zero flag
    std::vector<uint8_t> r(50, 0);
    const int16_t v[5] = {300, 50, 100, 10, 7};
    std::memcpy(r.data(), v, 10);
    double x, y, wd, h;
    bool opt = false;
    decodeRecord2116(r, &x, &y, &wd, &h, &opt);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(wd, 40);
    EXPECT_EQ(h, 200);
    EXPECT_TRUE(opt);
}

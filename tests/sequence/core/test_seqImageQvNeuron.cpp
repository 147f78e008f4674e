// The tracer layer of file-backed sequences: its records and their stored entry 5004 (checked by
// a Python struct walker), the transfer files, and the tracer windows it keeps per channel across
// frame changes, closing and saving, with the tracer itself replaced by recording hooks.

#include "sequence/core/SeqImageOffline.h"

#include "ephys/data/ExternalPrefFile.h"
#include "core/fileT.h"
#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using TracerRecord = SeqImageQvNeuron::QvNeuronT;

void setText(heapT<unsigned char>& b, const std::string& text)
{
    b = heapT<unsigned char>(int64_t(text.size()), false);
    if (!text.empty())
        std::memcpy(b.data(), text.data(), text.size());
}

std::string textOf(const heapT<unsigned char>& b)
{
    return b.count() > 0 ? std::string(reinterpret_cast<const char*>(b.data()), size_t(b.count())) : std::string();
}

std::vector<uint8_t> payloadOf(const TracerRecord& r)
{
    taggedBlockT block;
    EXPECT_EQ(r.flatten(block), 0);
    const int32_t n = taggedBlockLength(block);
    return std::vector<uint8_t>(block.data() + 8, block.data() + 8 + n);
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

// An independent reading of the stored layout: field blocks of (tag, length, payload), text
// fields as a count and their bytes, the window frame as four floats.
const char* kStructWalker = R"PY(
import struct, sys
def main():
    data = sys.stdin.buffer.read()
    n, tag = struct.unpack_from('<II', data, 0)
    assert tag == 5004 and n == len(data) - 8, (tag, n, len(data))
    at = 8
    while at + 8 <= len(data):
        t, length = struct.unpack_from('<II', data, at)
        body = data[at + 8: at + 8 + length]
        assert len(body) == length
        if t in (1, 2):
            print(t, struct.unpack_from('<I', body)[0])
        elif 3 <= t <= 6:
            c, = struct.unpack_from('<I', body)
            assert c == length - 4
            print(t, c, body[4:4 + c].hex())
        elif t == 7:
            print(t, ' '.join('%g' % v for v in struct.unpack_from('<4f', body)))
        at += 8 + length
    assert at == len(data)
main()
)PY";

// Stands for the tracer: the windows are numbered handles; each remembers the frame and channel
// it was loaded with and its "model" text, which store hands to the record.
struct FakeTracer {
    struct Window {
        int64_t frame = -1, channel = -1;
        std::string model;
        TracerRecord::Frame frame_{1, 2, 300, 200};
        bool visible = true;
        int loads = 0;
    };
    std::deque<Window> windows;   // addresses stay put
    std::vector<std::string> log;
    bool refuseMake = false;

    static windowT* handle(Window& w) { return reinterpret_cast<windowT*>(&w); }   // opaque to the layer
    static Window& of(windowT* w) { return *reinterpret_cast<Window*>(w); }

    FakeTracer()
    {
        auto& h = SeqImageQvNeuron::tracerWindowHooks();
        h.make = [this](SeqImageQvNeuron*) -> windowT* {
            if (refuseMake)
                return nullptr;
            windows.emplace_back();
            log.push_back("make");
            return handle(windows.back());
        };
        h.load = [this](windowT* w, SeqImageQvNeuron* image, int64_t frame, int64_t channel) -> statusT {
            Window& win = of(w);
            win.frame = frame;
            win.channel = channel;
            ++win.loads;
            const TracerRecord* r = image->findTracerRecord(uint64_t(frame), uint32_t(channel));
            win.model = r ? textOf(r->modelText) : std::string("?");
            log.push_back("load " + std::to_string(frame) + "," + std::to_string(channel));
            return 0;
        };
        h.store = [this](windowT* w, TracerRecord& record, bool* changed) -> statusT {
            Window& win = of(w);
            const bool differs = textOf(record.modelText) != win.model || !(record.windowFrame == win.frame_);
            setText(record.modelText, win.model);
            record.windowFrame = win.frame_;
            if (changed)
                *changed = differs;
            log.push_back("store " + std::to_string(win.channel));
            return 0;
        };
        h.frameOf = [](windowT* w) { return of(w).frame_; };
        h.setFrame = [](windowT* w, const TracerRecord::Frame& f) { of(w).frame_ = f; };
        h.isVisible = [](windowT* w) { return of(w).visible; };
        h.destroy = [this](windowT* w) {
            of(w).frame = -2;
            log.push_back("destroy " + std::to_string(of(w).channel));
        };
    }
    ~FakeTracer() { SeqImageQvNeuron::tracerWindowHooks() = {}; }
    int live() const
    {
        int n = 0;
        for (const Window& w : windows)
            n += w.frame != -2;
        return n;
    }
};

std::unique_ptr<SeqImageOffline> makeStack(int64_t channels, int64_t frames)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 8, 6, channels, frames, 2,
                                 [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
              0);
    return img;
}

// Writes the image's entries into a parameter file and reads them into another image.
statusT roundTrip(SeqImageOffline& from, SeqImageOffline& into, const QString& path, ExternalPrefFile* read = nullptr)
{
    fileT f{QUrl::fromLocalFile(path)};
    if (const statusT st = f.create(0, 0); st != 0)
        return st;
    if (const statusT st = f.openDataFork(); st != 0)
        return st;
    const statusT st = from.writeElements(&f);
    f.close();
    if (st != 0)
        return st;
    ExternalPrefFile pf;
    if (const statusT rs = pf.read(QUrl::fromLocalFile(path)); rs != 0)
        return rs;
    for (size_t i = 0; i < pf.params.size(); ++i)
        if (const statusT rs = into.readElement(pf, i); rs != 0)
            return rs;
    if (read)
        *read = pf;
    return 0;
}

} // namespace

TEST(SeqImageQvNeuronRecord, storedFieldsMatchAnIndependentStructWalker)
{
    TracerRecord r;
    r.frame = 7;
    r.channel = 2;
    setText(r.settingsFileText, "[a]\nb=1\n");
    setText(r.modelText, "1 1 0 0 0 1 -1\n");
    setText(r.settingsBlock, std::string("\x01\x02\x00\x03", 4));
    r.windowFrame = {10.5, 20, 300, 250};
    taggedBlockT block;
    ASSERT_EQ(r.flatten(block), 0);
    EXPECT_EQ(taggedBlockTag(block), 5004u);
    const std::string element(reinterpret_cast<const char*>(block.data()), size_t(8 + taggedBlockLength(block)));
    // The element's framing on file is (length, tag); the block's head is (tag, length).
    std::string framed = element;
    std::memcpy(framed.data(), element.data() + 4, 4);
    std::memcpy(framed.data() + 4, element.data(), 4);
    std::string out;
    ASSERT_TRUE(runPythonScript(kStructWalker, framed, "", &out)) << out;
    EXPECT_EQ(out, "1 7\n"
                   "2 2\n"
                   "3 8 5b615d0a623d310a\n"
                   "4 15 3120312030203020302031202d310a\n"
                   "6 4 01020003\n"
                   "7 10.5 20 300 250\n");

    TracerRecord back;
    const std::vector<uint8_t> payload = payloadOf(r);
    ASSERT_EQ(back.unflatten(payload.data(), payload.size()), 0);
    EXPECT_EQ(back.frame, 7u);
    EXPECT_EQ(back.channel, 2u);
    EXPECT_EQ(textOf(back.settingsFileText), "[a]\nb=1\n");
    EXPECT_EQ(textOf(back.modelText), "1 1 0 0 0 1 -1\n");
    EXPECT_EQ(back.spineText.count(), 0);
    EXPECT_EQ(textOf(back.settingsBlock), std::string("\x01\x02\x00\x03", 4));
    EXPECT_EQ(back.windowFrame, (TracerRecord::Frame{10.5, 20, 300, 250}));
}

TEST(SeqImageQvNeuronRecord, emptyRecordKeepsOnlyTheWindowFrame)
{
    const std::vector<uint8_t> payload = payloadOf(TracerRecord());
    ASSERT_EQ(payload.size(), 24u);
    uint32_t tag, n;
    std::memcpy(&tag, payload.data(), 4);
    std::memcpy(&n, payload.data() + 4, 4);
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(n, 16u);
    TracerRecord back;
    ASSERT_EQ(back.unflatten(payload.data(), payload.size()), 0);
    EXPECT_EQ(back.frame, 0u);
    EXPECT_EQ(back.channel, 0u);
}

// Malformed payloads: the walk stops before a block that passes the end, and a text count that
// does not fit its own block is refused instead of read beyond it.
TEST(SeqImageQvNeuronRecord, malformedFieldsAreRefusedWithoutReadingPastTheirBlock)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        statusT status;
        uint64_t frame;
        std::string model;
    };
    auto block = [](uint32_t tag, std::vector<uint8_t> body) {
        std::vector<uint8_t> out;
        putU32(out, tag);
        putU32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<uint8_t> frame5;
    putU32(frame5, 5);
    std::vector<uint8_t> goodModel;
    putU32(goodModel, 2);
    goodModel.push_back('o');
    goodModel.push_back('k');
    std::vector<uint8_t> overCount;   // count 1000 inside a 6-byte block
    putU32(overCount, 1000);
    overCount.push_back('x');
    overCount.push_back('y');
    std::vector<uint8_t> truncated = cat({block(1, frame5), block(4, goodModel)});
    truncated.resize(truncated.size() - 1);
    const Case cases[] = {
        {"count larger than its block", cat({block(1, frame5), block(4, overCount)}), 260, 5, "old"},
        {"count field missing", cat({block(4, {1, 0}), block(1, frame5)}), 260, 5, "old"},
        {"payload ends inside a block", truncated, 0, 5, "old"},
        {"count 0 keeps the buffer", cat({block(4, {0, 0, 0, 0})}), 0, 0, "old"},
        {"unknown tags are skipped", cat({block(99, {1, 2, 3}), block(4, goodModel)}), 0, 0, "ok"},
        {"short frame field", cat({block(1, {5, 0}), block(4, goodModel)}), 260, 0, "ok"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TracerRecord r;
        setText(r.modelText, "old");
        EXPECT_EQ(r.unflatten(k.payload.data(), k.payload.size()), k.status);
        EXPECT_EQ(r.frame, k.frame);
        EXPECT_EQ(textOf(r.modelText), k.model);
    }
}

TEST(SeqImageQvNeuronRecord, transferFilesHaveUniqueNamesInAPrivateFolder)
{
    TracerRecord r;
    setText(r.spineText, "spine table\n");
    setText(r.modelText, "1 1 0 0 0 1 -1\n");
    fileT a, b, m;
    ASSERT_EQ(r.writeTempFile(TracerRecord::kSpineText, &a), 0);
    ASSERT_EQ(r.writeTempFile(TracerRecord::kSpineText, &b), 0);
    ASSERT_EQ(r.writeTempFile(TracerRecord::kModelText, &m), 0);
    const QFileInfo fa(a.url.toLocalFile()), fb(b.url.toLocalFile()), fm(m.url.toLocalFile());
    EXPECT_NE(fa.filePath(), fb.filePath());
    EXPECT_TRUE(fa.fileName().startsWith(QStringLiteral("qvrn")) && fa.fileName().endsWith(QStringLiteral(".txt")));
    EXPECT_TRUE(fm.fileName().endsWith(QStringLiteral(".swc")));
    // The folder is this user's alone, inside the temporary folder, not the temporary folder itself.
    EXPECT_NE(fa.absolutePath(), QDir::tempPath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fa.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, ::getuid());

    TracerRecord back;
    ASSERT_EQ(back.readFile(TracerRecord::kSettingsBlock, a), 0);
    EXPECT_EQ(textOf(back.settingsBlock), "spine table\n");
    // Types other than 3 to 5 (writing) and 3 to 6 (reading) are not supported.
    fileT none;
    EXPECT_EQ(r.writeTempFile(TracerRecord::kSettingsBlock, &none), 270);
    EXPECT_EQ(back.readFile(7, a), 270);
    // An empty buffer leaves an empty file.
    fileT e;
    ASSERT_EQ(TracerRecord().writeTempFile(TracerRecord::kSettingsFileText, &e), 0);
    EXPECT_EQ(QFileInfo(e.url.toLocalFile()).size(), 0);
    for (fileT* f : {&a, &b, &m, &e})
        f->deleteFile();
}

TEST(SeqImageQvNeuronRecord, viewSettingsBlockShorterThanItsLayoutIsRefused)
{
    TracerViewSettings s;
    s.scrollX = 12.75;
    s.scrollY = -3.5;
    s.zoom = 2;
    s.rangeMax = 4095;
    heapT<unsigned char> block;
    ASSERT_EQ(writeTracerViewSettings(s, block), 0);
    ASSERT_EQ(block.count(), 44);
    TracerViewSettings back;
    ASSERT_EQ(readTracerViewSettings(block.data(), size_t(block.count()), &back), 0);
    EXPECT_EQ(back.scrollX, 12);
    EXPECT_EQ(back.scrollY, -3);
    EXPECT_EQ(back.zoom, 2);
    EXPECT_EQ(back.rangeMax, 4095);
    // Every shorter block, and one whose head claims less than the payload, is refused whole.
    for (size_t n = 1; n < 44; ++n) {
        TracerViewSettings untouched;
        EXPECT_EQ(readTracerViewSettings(block.data(), n, &untouched), 260) << n;
        EXPECT_EQ(untouched.zoom, 1);
    }
    std::vector<uint8_t> shortHead(block.data(), block.data() + 44);
    shortHead[4] = 20;
    EXPECT_EQ(readTracerViewSettings(shortHead.data(), shortHead.size(), &back), 260);
    EXPECT_EQ(readTracerViewSettings(nullptr, 0, &back), 256);
}

TEST(SeqImageQvNeuronWindows, oneWindowPerChannelAndSurplusWindowsGo)
{
    FakeTracer tracer;
    auto img = makeStack(3, 2);
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    ASSERT_EQ(img->tracerWindows.size(), 3u);
    EXPECT_EQ(img->tracerRecords.count(), 3);
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_NE(img->findTracerRecord(0, c), nullptr);
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[2]).channel, 2);
    // Two channels now: the third window goes on the next opening.
    img->setChanN(2);
    tracer.log.clear();
    img->openTracerWindows();
    EXPECT_EQ(img->tracerWindows.size(), 2u);
    EXPECT_EQ(tracer.live(), 2);
    // The windows kept are stored before they are loaded again; their frames stay.
    EXPECT_EQ(tracer.log, (std::vector<std::string>{"store 0", "load 0,0", "store 1", "load 0,1", "destroy 2"}));
    EXPECT_EQ(tracer.windows.size(), 3u);
}

TEST(SeqImageQvNeuronWindows, frameChangesFollowTheRecordsAndStopAfterNoShow)
{
    FakeTracer tracer;
    auto img = makeStack(2, 4);
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    FakeTracer::of(img->tracerWindows[0]).model = "traced on frame 0";
    // A frame without records keeps the windows on the frame before, after storing them.
    img->selectFrame(1, false);
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[0]).frame, 0);
    EXPECT_EQ(textOf(img->findTracerRecord(0, 0)->modelText), "traced on frame 0");
    // A frame with a record for any channel loads every window for it.
    TracerRecord r;
    r.frame = 2;
    r.channel = 1;
    setText(r.modelText, "stored for frame 2");
    *img->tracerRecords.addNew() = r;
    img->selectFrame(2, false);
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[0]).frame, 2);
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[1]).model, "stored for frame 2");
    EXPECT_NE(img->findTracerRecord(2, 0), nullptr);
    // Back to frame 0: its tracing comes back.
    img->selectFrame(0, false);
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[0]).model, "traced on frame 0");

    // "no show" is enabled while a window is visible; afterwards frame changes open nothing.
    EXPECT_TRUE(img->qvNeuronOptionEnabled(SeqImageQvNeuron::kNoShowTracer));
    img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
    EXPECT_TRUE(img->tracerWindows.empty());
    EXPECT_EQ(tracer.live(), 0);
    EXPECT_FALSE(img->qvNeuronOptionEnabled(SeqImageQvNeuron::kNoShowTracer));
    EXPECT_TRUE(img->qvNeuronOptionEnabled(SeqImageQvNeuron::kShowTracer));
    img->selectFrame(2, false);
    EXPECT_EQ(tracer.live(), 0);
    // The records stay; "show" opens the windows again on the current frame.
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    ASSERT_EQ(img->tracerWindows.size(), 2u);
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[1]).model, "stored for frame 2");
    EXPECT_EQ(img->doQvNeuronOption(4084), 270);
}

TEST(SeqImageQvNeuronWindows, modifiedQuestionStoresWindowsUntilTheFirstChange)
{
    FakeTracer tracer;
    auto img = makeStack(2, 1);
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    img->paramsChanged = false;
    // The first question stores the window frames: a change.
    EXPECT_TRUE(img->isModified());
    EXPECT_TRUE(img->isModified());   // channel 1's frame was not stored the first time
    EXPECT_FALSE(img->isModified());
    FakeTracer::of(img->tracerWindows[1]).model = "new";
    tracer.log.clear();
    EXPECT_TRUE(img->isModified());
    EXPECT_EQ(tracer.log, (std::vector<std::string>{"store 0", "store 1"}));
    EXPECT_FALSE(img->isModified());
    img->paramsChanged = true;
    tracer.log.clear();
    EXPECT_TRUE(img->isModified());
    EXPECT_TRUE(tracer.log.empty());
}

TEST(SeqImageQvNeuronWindows, closedWindowIsMadeAgainAndNoTracerMeansNoWindows)
{
    FakeTracer tracer;
    auto img = makeStack(1, 1);
    img->openTracerWindows();
    img->tracerWindowGone(img->tracerWindows[0]);
    EXPECT_EQ(img->tracerWindows[0], nullptr);
    EXPECT_EQ(img->storeTracerState(0, nullptr), 256);
    EXPECT_EQ(img->storeTracerState(5, nullptr), 256);
    img->openTracerWindows();
    EXPECT_NE(img->tracerWindows[0], nullptr);
    EXPECT_EQ(tracer.windows.size(), 2u);
    // A window that cannot be made leaves the records made so far.
    auto other = makeStack(2, 1);
    tracer.refuseMake = true;
    other->openTracerWindows();
    EXPECT_TRUE(other->tracerWindows.empty());
    EXPECT_EQ(other->tracerRecords.count(), 1);
}

TEST(SeqImageQvNeuronEntries, recordsTravelWithTheParametersAndDuplicatesAreDropped)
{
    QTemporaryDir dir;
    FakeTracer tracer;
    auto img = makeStack(2, 3);
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    FakeTracer::of(img->tracerWindows[1]).model = "1 1 0 0 0 1 -1\n";
    EXPECT_TRUE(img->hasExternalParams());
    auto back = makeStack(2, 3);
    ExternalPrefFile pf;
    // Saving stores the windows first: channel 1's tracing is in the file.
    ASSERT_EQ(roundTrip(*img, *back, dir.filePath(QStringLiteral("a.qvprm")), &pf), 0);
    int entries = 0;
    for (const auto& p : pf.params)
        entries += p.tag == 5004;
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(back->elementName(5004), QStringLiteral("qvneuron parameters"));
    ASSERT_EQ(back->tracerRecords.count(), 2);
    const TracerRecord* r1 = back->findTracerRecord(0, 1);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(textOf(r1->modelText), "1 1 0 0 0 1 -1\n");
    EXPECT_EQ(r1->windowFrame, (TracerRecord::Frame{1, 2, 300, 200}));
    // Reading the same entries again adds nothing: the first record of a frame and channel stays.
    for (size_t i = 0; i < pf.params.size(); ++i)
        back->readElement(pf, i);
    EXPECT_EQ(back->tracerRecords.count(), 2);
    // The windows open on the records read.
    back->openTracerWindows();
    EXPECT_EQ(FakeTracer::of(back->tracerWindows[1]).model, "1 1 0 0 0 1 -1\n");
}

TEST(SeqImageQvNeuronEntries, entryWithAnOversizedCountKeepsItsOtherFieldsAndTheReadingGoesOn)
{
    SeqImageOffline img(1);
    ExternalPrefFile pf;
    std::vector<uint8_t> file;
    std::vector<uint8_t> payload;
    putU32(payload, 1);
    putU32(payload, 4);
    putU32(payload, 3);   // frame 3
    putU32(payload, 4);
    putU32(payload, 8);
    putU32(payload, 0x7fffffff);   // a count far beyond its 8-byte block
    putU32(payload, 0);
    putU32(file, uint32_t(payload.size()));
    putU32(file, 5004);
    file.insert(file.end(), payload.begin(), payload.end());
    ASSERT_EQ(pf.parse(file.data(), file.size()), 0);
    EXPECT_EQ(img.readElement(pf, 0), 0);
    ASSERT_EQ(img.tracerRecords.count(), 1);
    EXPECT_EQ(img.tracerRecords.elementAt(0)->frame, 3u);
    EXPECT_EQ(img.tracerRecords.elementAt(0)->modelText.count(), 0);
}

TEST(SeqImageQvNeuronOverlay, passesDrawTypesInOrderAndParentLinesBesideTheRoot)
{
    SeqImageQvNeuron::TracerOverlay o;
    o.vertices = {{1, 1, 10, 10, 2, -1}, {2, 3, 20, 10, 1, 1}, {3, 5, 30, 10, 1, 2}, {4, 6, 40, 20, 1, 3},
                  {5, 6, 40, 0, 1, 9}};
    o.circleCount = 2;
    o.circleStep = 4;
    // The frame's pixels 0..100 shown at twice their size from view point (5, 7); image zoom 2.
    const rectT<double> visible(0, 0, 100, 50), view(5, 7, 200, 100);
    const auto shapes = SeqImageQvNeuron::overlayShapes(o, visible, view, 2);
    using S = SeqImageQvNeuron::OverlayShape;
    // Types 1, 3, 5, 6 (two), then the lines of vertices 2, 3, 4 (5's parent 9 is no element),
    // then two circles around the first vertex.
    ASSERT_EQ(shapes.size(), 5u + 3u + 2u);
    EXPECT_EQ(shapes[0].rgb, 0x606060u);
    EXPECT_TRUE(shapes[0].filled);
    EXPECT_EQ(shapes[1].rgb, 0x0808ffu);
    EXPECT_FALSE(shapes[1].filled);
    EXPECT_EQ(shapes[2].rgb, 0x989800u);
    EXPECT_EQ(shapes[3].rgb, 0xef0000u);
    EXPECT_EQ(shapes[4].y, 7);
    EXPECT_DOUBLE_EQ(shapes[0].x, 25);
    EXPECT_DOUBLE_EQ(shapes[0].y, 27);
    EXPECT_DOUBLE_EQ(shapes[0].radius, 2);   // 2 x 2 / zoom 2
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(shapes[size_t(i)].kind, S::Line);
        EXPECT_EQ(shapes[size_t(i)].named, S::Grey);
    }
    EXPECT_DOUBLE_EQ(shapes[5].x2, 25);   // vertex 2 to the root
    EXPECT_EQ(shapes[8].named, S::Blue);
    EXPECT_DOUBLE_EQ(shapes[9].radius, (2 + 4 / 2.0) * 2 / 2);
    // The second mode: vertices blue, points red of radius 2.5, nothing else.
    o.secondMode = true;
    o.points = {vec2<double>(1, 1)};
    const auto second = SeqImageQvNeuron::overlayShapes(o, visible, view, 0);
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(second[4].named, S::Blue);
    EXPECT_EQ(second[5].named, S::Red);
    EXPECT_DOUBLE_EQ(second[5].radius, 5);
    EXPECT_TRUE(SeqImageQvNeuron::overlayShapes(o, rectT<double>(0, 0, 0, 10), view, 1).empty());
}

TEST(SeqImageQvNeuronWindows, updateLoadsWindowsOfAnotherFrameAndOpensMissingOnes)
{
    FakeTracer tracer;
    auto img = makeStack(2, 3);
    img->updateQvNeuronWindows();   // none yet: opened on the current frame
    ASSERT_EQ(img->tracerWindows.size(), 2u);
    tracer.log.clear();
    img->updateQvNeuronWindows();   // all on the current frame: nothing to do
    EXPECT_TRUE(tracer.log.empty());
    img->currentFrame = 2;          // moved without the frame change (a reader, a script)
    img->updateQvNeuronWindows();
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[0]).frame, 2);
    EXPECT_EQ(FakeTracer::of(img->tracerWindows[1]).frame, 2);
    EXPECT_NE(img->findTracerRecord(2, 1), nullptr);
}

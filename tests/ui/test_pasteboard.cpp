// The program's pasteboard items, a window's writers, copying and dragging items.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include "platform/gui/PasteboardNS.h"
#include "platform/gui/UrlArchiveNS.h"
#include "platform/gui/ViewNS.h"
#include "core/fileT.h"
#include "ui/qvPasteboard.h"
#include "tests/ui/windowCoreSupport.h"

using namespace wcore;

namespace {

// What the data subsystem's PacketLocation holds, as far as the window layer reads it.
struct FakePacketLocation {
    fileT file;
    int64_t fpos = 0;
    char dataID[11] = {};
};

struct ReaderInstalled : ::testing::Test {
    void SetUp() override
    {
        setPacketLocationReader([](const void* p) {
            auto* l = static_cast<const FakePacketLocation*>(p);
            return PacketFieldsNS{const_cast<fileT*>(&l->file), l->fpos, l->dataID};
        });
    }
    void TearDown() override { setPacketLocationReader(nullptr); }
};

TEST(ProgramItems, TypesAreTheBundleIdentifierWithTheirSuffixes)
{
    EXPECT_EQ(pbTypes::elopURL(), pbNS::bundleIdentifier() + ".ElOpInfo.url");
    EXPECT_EQ(pbTypes::elopFpos(), pbNS::bundleIdentifier() + ".ElOpInfo.fpos");
    EXPECT_EQ(pbTypes::elopDataID(), pbNS::bundleIdentifier() + ".ElOpInfo.dataid");
    EXPECT_EQ(pbTypes::elopStoreAsJpeg(), pbNS::bundleIdentifier() + ".ElOpInfo.storeAsJpeg");
}

TEST(ProgramItems, PacketItemCarriesURLPositionAndDataID)
{
    struct Case {
        const char* id;   // the fixed 11-character field
        size_t bytes;
        QByteArray expected;
    };
    const Case cases[] = {
        {"ABCDEFGHIJK", 11, "ABCDEFGHIJK"}, // no terminating NUL: all 11
        {"abc\0zzzzzzz", 11, "abc"},
        {"\0\0\0\0\0\0\0\0\0\0\0", 11, ""},
    };
    fileT file(QUrl::fromLocalFile("/data/cell 1.dta"));
    for (const Case& c : cases) {
        char field[11];
        memcpy(field, c.id, c.bytes);
        PasteboardItemNS item = pasteboardItemForPacket(file, -1234567890123LL, field);
        EXPECT_EQ(item.types(), (QStringList{pbTypes::elopURL(), pbTypes::elopFpos(), pbTypes::elopDataID()}));
        EXPECT_EQ(keyedUnarchiveURLNS(item.dataForType(pbTypes::elopURL())), QUrl::fromLocalFile("/data/cell 1.dta"));
        EXPECT_EQ(item.stringForType(pbTypes::elopFpos()), "-1234567890123");
        EXPECT_EQ(item.dataForType(pbTypes::elopDataID()), c.expected);
    }
    // A file without a URL: position and data ID only.
    fileT none;
    PasteboardItemNS item = pasteboardItemForPacket(none, 7, nullptr);
    EXPECT_EQ(item.types(), (QStringList{pbTypes::elopFpos(), pbTypes::elopDataID()}));
    EXPECT_EQ(item.dataForType(pbTypes::elopDataID()), QByteArray());
    // An item made from a URL alone carries only the URL type.
    EXPECT_EQ(pasteboardItemForURL(QUrl::fromLocalFile("/x.tif")).types(), QStringList{pbTypes::elopURL()});
    EXPECT_TRUE(pasteboardItemForURL(QUrl()).isEmpty());
}

// A window whose main view offers writers (or none) and which may show a stored record.
class RecordView : public ViewNS {
public:
    using ViewNS::ViewNS;
    PasteboardWritersNS writers;
    PasteboardWritersNS pasteboardWriters() override { return writers; }
};
struct RecordController : wincNS {
    RecordView* view = nullptr;
    QWidget* mainView() override { return view; }
};
struct RecordWindow : RecWindow {
    FakePacketLocation* record = nullptr;
    QUrl* url = nullptr;
    bool image = true;
    // An image handed over for 31010 (never a packet: the item must not be made from it).
    BioImage* handedImage = nullptr;
    int64_t doCommand(messageT* m) override
    {
        if (m->code == 31010 && record) {
            reinterpret_cast<DataRecordHandOver*>(m->value1)->setPacketLocation(record);
            return 0;
        }
        if (m->code == 31010 && handedImage) {
            reinterpret_cast<DataRecordHandOver*>(m->value1)->setImage(handedImage);
            return 0;
        }
        if (m->code == 31011 && url) {
            *m->pointer = int64_t(reinterpret_cast<intptr_t>(url));
            return 0;
        }
        return RecWindow::doCommand(m);
    }
    ImageNS makeImage(QWidget* v) override { return image ? RecWindow::makeImage(v) : ImageNS(); }
};

RecordWindow* openRecordWindow(RecordController** out)
{
    auto* w = new RecordWindow;
    auto* c = new RecordController;
    c->initWithWindow(new WindowNS(QRectF(0, 0, 200, 100)), w);
    // The window's writers are those of its content view (its main view as a window).
    c->view = new RecordView;
    c->window()->setContentView(c->view);
    *out = c;
    return w;
}

TEST_F(ReaderInstalled, WritersAreTheViewsOrTheImageThenTheRecord)
{
    RecordController* c = nullptr;
    RecordWindow* w = openRecordWindow(&c);
    FakePacketLocation loc;
    loc.file = fileT(QUrl::fromLocalFile("/data/a.dta"));
    loc.fpos = 4096;
    memcpy(loc.dataID, "CELL7", 5);
    w->record = &loc;

    // No writers of the view and no image: exactly the record item.
    w->image = false;
    c->view->setFixedSize(0, 0);
    PasteboardWritersNS writers = c->pasteboardWriters();
    ASSERT_EQ(writers.size(), 1);
    EXPECT_EQ(writers[0].itemValue().stringForType(pbTypes::elopFpos()), "4096");
    EXPECT_EQ(writers[0].itemValue().dataForType(pbTypes::elopDataID()), "CELL7");

    // Two writers of the view: three, the record last.
    c->view->writers = {PasteboardWriterNS::string("a"), PasteboardWriterNS::string("b")};
    writers = c->pasteboardWriters();
    ASSERT_EQ(writers.size(), 3);
    EXPECT_EQ(writers[2].kind(), PasteboardWriterNS::Kind::Item);
    EXPECT_TRUE(writers[2].itemValue().hasType(pbTypes::elopFpos()));

    // No view writers but an image: the image, then the record.
    c->view->writers.clear();
    w->image = true;
    c->view->setFixedSize(200, 100);
    writers = c->pasteboardWriters();
    ASSERT_EQ(writers.size(), 2);
    EXPECT_EQ(writers[0].kind(), PasteboardWriterNS::Kind::Image);

    // Without a record, the document's URL (31011) gives a URL-only item.
    w->record = nullptr;
    QUrl doc = QUrl::fromLocalFile("/data/doc.layout");
    w->url = &doc;
    PasteboardItemNS data = w->pasteboardData();
    EXPECT_EQ(data.types(), QStringList{pbTypes::elopURL()});
    w->url = nullptr;
    EXPECT_TRUE(w->pasteboardData().isEmpty());
    delete w;
    flushDeletes();
}

// A window that hands over an image for its data record (a time-course plot gives its
// sequence) must not have that image read as a packet location: the reader never sees it and
// the window's item falls back to its document URL, or to nothing.
TEST_F(ReaderInstalled, AnImageHandedOverIsNeverReadAsAPacketLocation)
{
    const void* seen = nullptr;
    setPacketLocationReader([&seen](const void* p) {
        seen = p;
        return PacketFieldsNS{};
    });
    RecordController* c = nullptr;
    RecordWindow* w = openRecordWindow(&c);
    alignas(16) unsigned char notAPacket[64] = {};
    w->handedImage = reinterpret_cast<BioImage*>(notAPacket);
    EXPECT_TRUE(w->pasteboardData().isEmpty());
    EXPECT_EQ(seen, nullptr);
    QUrl doc = QUrl::fromLocalFile("/data/doc.seq");
    w->url = &doc;
    EXPECT_EQ(w->pasteboardData().types(), QStringList{pbTypes::elopURL()});
    EXPECT_EQ(seen, nullptr);
    w->url = nullptr;
    delete w;
    flushDeletes();

    // Each kind reads back only as itself.
    DataRecordHandOver h;
    FakePacketLocation loc;
    h.setPacketLocation(&loc);
    EXPECT_EQ(h.packetLocation(), &loc);
    EXPECT_EQ(h.image(), nullptr);
    h.setImage(reinterpret_cast<BioImage*>(notAPacket));
    EXPECT_EQ(h.packetLocation(), nullptr);
    EXPECT_EQ(h.image(), reinterpret_cast<BioImage*>(notAPacket));
    h.setImage(nullptr);
    EXPECT_EQ(h.kind, DataRecordHandOver::Kind::none);
}

TEST_F(ReaderInstalled, CopyToPasteboardAndSeveralItemsRoundTrip)
{
    struct Empty : PasteboardSourceNS {
        PasteboardWritersNS pasteboardWriters() override { return {}; }
    } empty;
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    pb.writeObjects({PasteboardWriterNS::string("keep me")});
    EXPECT_EQ(copyToPasteboard(nullptr), 270);
    EXPECT_EQ(copyToPasteboard(&empty), 256);
    EXPECT_EQ(pb.stringForType(pbNS::String), "keep me"); // untouched

    FakePacketLocation a, b;
    a.file = fileT(QUrl::fromLocalFile("/d/a.dta"));
    a.fpos = 1;
    b.file = fileT(QUrl::fromLocalFile("/d/b.dta"));
    b.fpos = 2;
    struct Two : PasteboardSourceNS {
        FakePacketLocation *a, *b;
        PasteboardWritersNS pasteboardWriters() override
        {
            return {PasteboardWriterNS::item(pasteboardItemForPacketLocation(a)),
                    PasteboardWriterNS::item(pasteboardItemForPacketLocation(b)), PasteboardWriterNS::string("two records")};
        }
    } two;
    two.a = &a;
    two.b = &b;
    EXPECT_EQ(copyToPasteboard(&two), 0);
    QList<PasteboardItemNS> items = pb.pasteboardItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(keyedUnarchiveURLNS(items[0].dataForType(pbTypes::elopURL())), QUrl::fromLocalFile("/d/a.dta"));
    EXPECT_EQ(keyedUnarchiveURLNS(items[1].dataForType(pbTypes::elopURL())), QUrl::fromLocalFile("/d/b.dta"));
    EXPECT_EQ(items[1].stringForType(pbTypes::elopFpos()), "2");
    EXPECT_EQ(items[2].stringForType(pbNS::String), "two records");
}

TEST(ProgramItems, DraggingItemsWithAndWithoutAnImage)
{
    ImageNS img = ImageNS::fromDrawing(QSizeF(20, 20), [](QPainter& p) { p.fillRect(0, 0, 20, 20, Qt::red); });
    PasteboardItemNS pdfItem;
    pdfItem.setData("%PDF-1.4 ...", pbNS::PDF);
    PasteboardWritersNS writers{PasteboardWriterNS::item(pdfItem), PasteboardWriterNS::string("x")};
    const QRectF frame(1, 2, 30, 40);
    QList<DraggingItemNS> items = makeDraggingItems(writers, &frame, img);
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0].contents.isNull()); // the image itself first
    EXPECT_TRUE(items[1].contents.isNull());
    EXPECT_TRUE(items[2].contents.isNull());
    for (const auto& i : items)
        EXPECT_EQ(i.frame, frame);
    // Without an image each writer shows itself: PDF data, an image, or nothing.
    writers.append(PasteboardWriterNS::image(img));
    items = makeDraggingItems(writers, &frame, ImageNS());
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].contentsPDF, "%PDF-1.4 ...");
    EXPECT_TRUE(items[1].contents.isNull());
    EXPECT_TRUE(items[1].contentsPDF.isEmpty());
    EXPECT_FALSE(items[2].contents.isNull());
}

} // namespace

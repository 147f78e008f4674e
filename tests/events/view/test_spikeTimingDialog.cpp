// The spike-timing window opened on ".spike" files, headless.
#include "events/view/SpikeTimingDialog.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "events/spikeTimingFile.h"
#include "core/qvStatus.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/windowList.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QMenu>
#include <QStringList>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include "tests/support/filePanelChoice.h"
#include "tests/support/alertRecorder.h"
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QFileDialog>

#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "tests/support/itxReader.h"
#include "tests/support/leBytes.h"

namespace {

struct Bytes : LeBytesT<Bytes> {
    // Strings are stored with a length that counts its own four bytes.
    Bytes& str(const char* s)
    {
        u32(uint32_t(std::strlen(s) + 4));
        return chars(s);
    }
    // A version-3 pair unit with two spikes in each train.
    Bytes& unit(const char* label, double shift)
    {
        u32(102).f64(3.0).u32(0).str(label).f64(2.0).u32(0).str("exp").str("a").str("b");
        u32(16).f64(0.5).f64(1.5);
        u32(16).f64(0.5 + shift).f64(1.5 + shift);
        u32(0).f64(0).u32(0).u32(0).f64(0).f64(0).f64(0).f64(0);
        return *this;
    }
};

// Two sums, listed in the file out of row order; the second has two children.
std::vector<unsigned char> twoSums()
{
    Bytes f;
    f.u32(100).u32(0).u32(100).f64(1.0).u32(2);
    f.u32(101).f64(1.0).unit("[2]1-1", 0.003).u32(0);
    f.u32(101).f64(1.0).unit("[1]3-5", 0.001).u32(2).unit("[1]3-5", 0.001).unit("[1]3-6", -0.002);
    return f.b;
}

QString writeFile(const QTemporaryDir& dir, const char* name, const std::vector<unsigned char>& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return path;
}

QString cell(SpikeTimingBrowser& b, uint64_t id, uint32_t property)
{
    QVariant v;
    EXPECT_EQ(b.itemData(id, property, &v, false), 0);
    return v.toString();
}

} // namespace

TEST(SpikeTimingDialog, OpensAFileIntoATitledWindowWithItsRows)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    ASSERT_TRUE(d->isOpen());
    EXPECT_EQ(d->window()->title(), QStringLiteral("pairs.spike"));
    SpikeTimingBrowser& b = d->browser;
    ASSERT_EQ(b.root->numberOfChildren(), 2);
    // Sorted by label: [1]3-5 before [2]1-1.
    EXPECT_EQ(cell(b, (0 << 16) | 1, SpikeTimingBrowser::kLabel), QStringLiteral("[1]3-5"));
    EXPECT_EQ(cell(b, (1 << 16) | 1, SpikeTimingBrowser::kLabel), QStringLiteral("[2]1-1"));
    QVariant expandable;
    b.itemData((0 << 16) | 1, kDataBrowserItemIsContainerProperty, &expandable, false);
    EXPECT_TRUE(expandable.toBool());
    b.itemData((1 << 16) | 1, kDataBrowserItemIsContainerProperty, &expandable, false);
    EXPECT_FALSE(expandable.toBool());
    // The panel shows its defaults.
    EXPECT_EQ(d->getString(1603), QStringLiteral("100"));
    EXPECT_EQ(d->getString(1602), QStringLiteral("5.0"));
    EXPECT_TRUE(d->viewWithTag(1605)->isEnabled()); // the window has an existing file
    // The pooled sum's synchrony cell holds the excess; the children resolve.
    EXPECT_FALSE(cell(b, (0 << 16) | 1, SpikeTimingBrowser::kSynchrony).isEmpty());
    EXPECT_EQ(cell(b, (0 << 16) | 3, SpikeTimingBrowser::kLabel), QStringLiteral("[1]3-6"));
    // Expanding the sum adds one row per child.
    b.containerOpened((0 << 16) | 1);
    EXPECT_EQ(b.root->child(0)->numberOfChildren(), 2);
    EXPECT_EQ(b.sums.head->item.expanded, 1);
    // Cells cannot be written.
    QVariant v(QStringLiteral("x"));
    EXPECT_EQ(b.itemData((0 << 16) | 1, SpikeTimingBrowser::kLabel, &v, true), -4979);
    // The copy text has the header and one line per sum.
    const QString text = b.copyText(nullptr);
    EXPECT_TRUE(text.startsWith(QStringLiteral("spike pair\tSI\tCV5\tCV1\trange\tT\tb\tN\tJ\n")));
    EXPECT_EQ(text.count(QLatin1Char('\n')), 3);
    d->close();
    delete d;
}

TEST(SpikeTimingDialog, DamagedFilesGiveTheStatusAndNoWindow)
{
    QTemporaryDir dir;
    std::vector<unsigned char> wrongTag = twoSums();
    wrongTag[24] = 99; // the first sum record's tag
    std::vector<unsigned char> truncated = twoSums();
    truncated.resize(truncated.size() - 5);
    std::vector<unsigned char> notSpike = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {{"tag.spike", wrongTag}, {"cut.spike", truncated}, {"text.spike", notSpike}};
    for (const Case& c : cases) {
        const size_t before = QApplication::topLevelWidgets().size();
        auto* d = new SpikeTimingDialog;
        EXPECT_EQ(d->openFile(fileT(QUrl::fromLocalFile(writeFile(dir, c.name, c.bytes)))), 256) << c.name;
        EXPECT_FALSE(d->isOpen());
        delete d;
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    }
    auto* d = new SpikeTimingDialog;
    EXPECT_NE(d->openFile(fileT(QUrl::fromLocalFile(dir.filePath("missing.spike")))), 0);
    EXPECT_FALSE(d->isOpen());
    delete d;
}

TEST(SpikeTimingDialog, SaveRewritesTheFileAndViewersWithoutAFileCannotSave)
{
    QTemporaryDir dir;
    const std::vector<unsigned char> original = twoSums();
    const QString path = writeFile(dir, "save.spike", original);
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    messageT may{30005, 0, 0, nullptr};
    EXPECT_EQ(d->doCommand(&may), 0);
    messageT save{cmd::save, 0, 0, nullptr};
    EXPECT_EQ(d->doCommand(&save), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // The sums in row order; the computed ones hold what their computation left (intervals).
    SpikeTimingSumListT back;
    ASSERT_EQ(readSpikeFileBytes(back, reinterpret_cast<const unsigned char*>(written.constData()), written.size()), 0);
    ASSERT_EQ(back.count(), 2);
    EXPECT_STREQ(back.head->item.label.text(), "[1]3-5");
    EXPECT_EQ(back.head->item.children.count(), 2);
    EXPECT_EQ(d->window()->title(), QStringLiteral("save.spike"));
    d->close();
    delete d;

    auto* viewer = new SpikeTimingDialog;
    viewer->browser.sums.addNew()->label.set("[1]1-2");
    ASSERT_EQ(viewer->openWindow(0, 0, 0), 0);
    EXPECT_FALSE(viewer->viewWithTag(1605)->isEnabled());
    EXPECT_EQ(viewer->browser.handleCommand(&may), 270);
    EXPECT_EQ(viewer->browser.handleCommand(&save), 256);
    // Save As through a chosen file enables the timed save.
    const QString chosen = dir.filePath("chosen.spike");
    const auto programPanel = SpikeTimingBrowser::savePanel();
    SpikeTimingBrowser::savePanel() = [&](const QString& proposed, QUrl* url) {
        EXPECT_EQ(proposed, QStringLiteral("untitled.spike"));
        *url = QUrl::fromLocalFile(chosen);
        return statusT(0);
    };
    messageT saveAs{cmd::saveAs, 0, 0, nullptr};
    EXPECT_EQ(viewer->doCommand(&saveAs), 0);
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_TRUE(viewer->viewWithTag(1605)->isEnabled());
    SpikeTimingBrowser::savePanel() = nullptr;
    EXPECT_EQ(viewer->doCommand(&saveAs), 257);
    SpikeTimingBrowser::savePanel() = programPanel;
    viewer->close();
    delete viewer;
}

// Regression: the save panel was set only by tests, so Save As and "save as spike correlation
// format file..." answered 257 and did nothing in the program; viewers on copies have no file
// and can only save that way.
TEST(SpikeTimingDialog, RegressionAViewerCopySavesThroughTheProgramsSavePanel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(SpikeTimingBrowser::savePanel());
    auto* viewer = new SpikeTimingDialog;
    viewer->browser.sums.addNew()->label.set("[1]1-2");
    ASSERT_EQ(viewer->openWindow(0, 0, 0), 0);
    const QString chosen = dir.filePath("copy.spike");
    QString proposed;
    // The user types the file's name into the panel and saves. The test keeps the polling timer:
    // the panel's event loop ends with the answer, before a deferred deletion could run.
    QTimer poll;
    auto answer = [&](const QString& path) {
        QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, path, &proposed] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* panel = qobject_cast<QFileDialog*>(top); panel && panel->isVisible()) {
                    poll.stop();
                    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    proposed = name ? name->text() : QString();
                    chooseInFilePanel(panel, path);
                    static_cast<QDialog*>(panel)->accept();
                    return;
                }
        });
        poll.start(10);
    };
    answer(chosen);
    EXPECT_TRUE(viewer->browser.menuCommand(1001));
    EXPECT_EQ(proposed, QStringLiteral("untitled.spike"));
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    SpikeTimingSumListT back;
    ASSERT_EQ(readSpikeFileBytes(back, reinterpret_cast<const unsigned char*>(written.constData()), written.size()), 0);
    ASSERT_EQ(back.count(), 1);
    EXPECT_STREQ(back.head->item.label.text(), "[1]1-2");
    // Saved there, the viewer saves to it from then on; a place it cannot write is told.
    messageT may{30005, 0, 0, nullptr};
    EXPECT_EQ(viewer->browser.handleCommand(&may), 0);
    {
        AlertRecorder alerts;
        const QString folder = dir.filePath("a folder.spike");
        ASSERT_TRUE(QDir().mkdir(folder));
        const auto programPanel = SpikeTimingBrowser::savePanel();
        SpikeTimingBrowser::savePanel() = [&](const QString&, QUrl* url) {
            *url = QUrl::fromLocalFile(folder);
            return statusT(0);
        };
        EXPECT_TRUE(viewer->browser.menuCommand(1001));
        SpikeTimingBrowser::savePanel() = programPanel;
        EXPECT_EQ(alerts.texts.size(), 1);
    }
    viewer->close();
    delete viewer;
}

TEST(SpikeTimingDialog, RowIdentifiers)
{
    SpikeTimingBrowser b(1);
    EXPECT_EQ(b.itemAtID((0 << 16) | 1, nullptr), nullptr); // no sums
    for (int i = 0; i < 4; ++i)
        b.sums.addNew();
    SpikeTimingSum* fourth = b.sums.elementAt(3);
    fourth->children.addNew();
    fourth->children.addNew();
    SpikeTimingSum* sum = nullptr;
    EXPECT_EQ(b.itemAtID((3 << 16) | 1, &sum), fourth);
    EXPECT_EQ(sum, fourth);
    EXPECT_EQ(b.itemAtID((3 << 16) | 3, nullptr), fourth->children.elementAt(1));
    EXPECT_EQ(b.itemAtID(3 << 16, &sum), nullptr);
    EXPECT_EQ(sum, nullptr);
    EXPECT_EQ(b.itemAtID((4 << 16) | 1, nullptr), nullptr);
    EXPECT_EQ(b.itemAtID((3 << 16) | 4, nullptr), nullptr);
    EXPECT_EQ(b.itemAtID(-1, nullptr), nullptr);
}

namespace {

// Answers every alert with OK, or with Cancel when `cancel` is set, recording its text.
struct DeleteAlertAnswer {
    QStringList texts;
    bool cancel = false;
    DeleteAlertAnswer()
    {
        setAlertHandler([this](const AlertRequest& r) {
            texts << r.text;
            return cancel;
        });
    }
    ~DeleteAlertAnswer() { setAlertHandler({}); }
};

void pressDelete(QTreeView* view)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
    QApplication::sendEvent(view, &press);
}

} // namespace

// Delete (Backspace) in the outline: confirmed, the selected rows go and a sum left with one child becomes
// that child; cancelled, nothing changes.
TEST(SpikeTimingDialog, DeleteKeyRemovesTheSelectedRowsAfterTheQuestion)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    SpikeTimingBrowser& b = d->browser;
    QTreeView* view = b.outlineView();
    ASSERT_NE(view, nullptr);
    view->expandAll();
    ASSERT_EQ(b.root->child(0)->numberOfChildren(), 2);
    DeleteAlertAnswer answer;

    // Cancelled: the child stays.
    const unsigned long child[] = {(0 << 16) | 3};
    b.selectItems(arrayT<unsigned long>(const_cast<unsigned long*>(child), 1), 1);
    ASSERT_EQ(b.selectedItemIDs(0, true).count(), 1);
    answer.cancel = true;
    pressDelete(view);
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(answer.texts[0], QStringLiteral("remove the selected item?"));
    EXPECT_EQ(b.sums.head->item.children.count(), 2);

    // Confirmed: the sum keeps one child, so it takes that child's data over.
    answer.cancel = false;
    b.selectItems(arrayT<unsigned long>(const_cast<unsigned long*>(child), 1), 1);
    pressDelete(view);
    ASSERT_EQ(b.sums.count(), 2);
    EXPECT_EQ(b.sums.head->item.children.count(), 0);
    EXPECT_EQ(cell(b, (0 << 16) | 1, SpikeTimingBrowser::kLabel), QStringLiteral("[1]3-5"));

    // Both top rows: "items", and the browser is empty.
    const unsigned long both[] = {(0 << 16) | 1, (1 << 16) | 1};
    b.selectItems(arrayT<unsigned long>(const_cast<unsigned long*>(both), 2), 1);
    pressDelete(view);
    EXPECT_EQ(answer.texts.last(), QStringLiteral("remove the selected items?"));
    EXPECT_EQ(b.sums.count(), 0);
    EXPECT_EQ(b.root->numberOfChildren(), 0);
    d->close();
    delete d;
}

// A browser that is not editable (the sparse plot's) deletes nothing and asks nothing.
TEST(SpikeTimingDialog, ABrowserThatIsNotEditableKeepsItsRows)
{
    SpikeTimingSumListT shown;
    shown.addNew()->label.set("[1]1-2");
    SpikeTimingBrowser b(0, shown);
    DeleteAlertAnswer answer;
    EXPECT_FALSE(b.deleteSelectedItems());
    EXPECT_TRUE(answer.texts.isEmpty());
    EXPECT_EQ(shown.count(), 1);
}

// File > Export > to Igor with a row selected: validated, then the row's correlogram (and its
// significance waves) in one Igor Text hand-over; refused without a selection.
TEST(SpikeTimingDialog, SelectedRowsGoToIgorAsOneHandOver)
{
    HandOverFolders folders;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    SpikeTimingBrowser& b = d->browser;
    messageT validate{30019, 0, 0, nullptr};
    EXPECT_EQ(d->doCommand(&validate), 256);
    const unsigned long row[] = {(1 << 16) | 1};
    b.selectItems(arrayT<unsigned long>(const_cast<unsigned long*>(row), 1), 1);
    EXPECT_EQ(d->doCommand(&validate), 0);
    messageT run{30020, 0, 0, nullptr};
    EXPECT_EQ(d->doCommand(&run), 0);
    ASSERT_EQ(folders.itxFiles().size(), 1);
    const ItxFile f = readItxFile(folders.itxFiles()[0]);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_GE(f.waves.size(), 1u);
    const ItxWave& w = f.waves[0];
    EXPECT_EQ(w.name.rfind("pairs_spike", 0), 0u) << w.name;
    const SpikeTimingUnit* u = b.itemAtID((1 << 16) | 1, nullptr);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(int64_t(w.values.size()), u->correlogram.counts.count());
    for (size_t i = 0; i < w.values.size(); ++i)
        EXPECT_EQ(w.values[i], double(u->correlogram.counts.data()[i])) << i;
    ASSERT_FALSE(f.commands.empty());
    bool shown = false;
    for (const std::string& c : f.commands)
        shown = shown || c == "Display " + w.name + "; ModifyGraph mode=5, hbFill=2";
    EXPECT_TRUE(shown);
    EXPECT_EQ(f.commands.back(), "ModifyGraph mode=5, hbFill=2, lsize=0");
    d->close();
    delete d;
}

namespace {

// Two browsers' worth of rows: sums labelled as given, each without children.
void fillSums(SpikeTimingBrowser& b, std::initializer_list<const char*> labels)
{
    for (const char* l : labels)
        b.sums.addNew()->label.set(l);
}

listT<unsigned long> idList(std::initializer_list<unsigned long> ids)
{
    listT<unsigned long> l;
    for (unsigned long id : ids) {
        const int64_t n = l.count();
        l.resize(n + 1);
        l.data()[n] = id;
    }
    return l;
}

} // namespace

// Dragging rows as the outline does (its drag item, then the drop): from another browser they
// are copied, within one browser they move once the drag has ended; onto a sum without children
// they make it a sum of two.
TEST(SpikeTimingDialog, DraggedRowsCopyBetweenBrowsersAndMoveWithinOne)
{
    SpikeTimingBrowser a(1), b(1);
    fillSums(a, {"[1]1-2", "[1]3-4"});
    fillSums(b, {"[2]5-6"});
    auto pb = PasteboardNS::makeUnique();
    ASSERT_TRUE(a.addDragItems(idList({(1 << 16) | 1}), pb.get()));
    EXPECT_TRUE(pb->dataForType(QStringLiteral("public.utf8-plain-text")).startsWith("spike pair\t"));
    // onto b's root: a copy, a unchanged
    EXPECT_TRUE(b.receiveDrag(pb.get(), 0, -1));
    qvDrainMainQueue();
    ASSERT_EQ(b.sums.count(), 2);
    EXPECT_STREQ(b.sums.elementAt(0)->label.text(), "[1]3-4");   // in row order after the rebuild
    EXPECT_EQ(a.sums.count(), 2);
    // a sum onto the root of its own browser: nothing
    EXPECT_FALSE(a.receiveDrag(pb.get(), 0, -1));
    // onto a's first sum, which has no children: it becomes a sum of itself and the dropped unit,
    // and the dragged row leaves its old place
    EXPECT_TRUE(a.receiveDrag(pb.get(), (0 << 16) | 1, -1));
    qvDrainMainQueue();
    ASSERT_EQ(a.sums.count(), 1);
    ASSERT_EQ(a.sums.head->item.children.count(), 2);
    EXPECT_STREQ(a.sums.head->item.children.elementAt(0)->label.text(), "[1]1-2");
    EXPECT_STREQ(a.sums.head->item.children.elementAt(1)->label.text(), "[1]3-4");
    // a child dragged onto the root of its own browser moves out as a sum of its own (the sum
    // left with one child takes it over)
    auto pb2 = PasteboardNS::makeUnique();
    ASSERT_TRUE(a.addDragItems(idList({(0 << 16) | 3}), pb2.get()));
    EXPECT_TRUE(a.receiveDrag(pb2.get(), 0, -1));
    qvDrainMainQueue();
    ASSERT_EQ(a.sums.count(), 2);
    EXPECT_EQ(a.sums.elementAt(0)->children.count(), 0);
}

// Regression (the drag item carried the source browser's address): rows from a browser that is
// gone, or from another process, are refused.
TEST(SpikeTimingDialog, RegressionDropsFromAGoneBrowserOrAnotherProcessAreRefused)
{
    SpikeTimingBrowser target(1);
    auto pb = PasteboardNS::makeUnique();
    {
        SpikeTimingBrowser gone(1);
        fillSums(gone, {"[1]1-2"});
        ASSERT_TRUE(gone.addDragItems(idList({(0 << 16) | 1}), pb.get()));
    }
    EXPECT_FALSE(target.receiveDrag(pb.get(), 0, -1));
    SpikeTimingBrowser source(1);
    fillSums(source, {"[1]1-2"});
    QByteArray item = source.pasteboardReference();
    item.replace(0, item.indexOf(' '), QByteArray::number(qint64(QCoreApplication::applicationPid()) + 1));
    auto other = PasteboardNS::makeUnique();
    other->declareTypes({QStringLiteral("spiking")});
    other->setData(item + "\n1\n65537\n", QStringLiteral("spiking"));
    EXPECT_FALSE(target.receiveDrag(other.get(), 0, -1));
    EXPECT_EQ(target.sums.count(), 0);
    // a browser that is not editable takes nothing
    SpikeTimingSumListT shown;
    SpikeTimingBrowser fixed(0, shown);
    ASSERT_TRUE(source.addDragItems(idList({(0 << 16) | 1}), pb.get()));
    EXPECT_FALSE(fixed.receiveDrag(pb.get(), 0, -1));
}

// Rows whose times count frames (an image's frames without times) and rows in seconds share no
// axis: a browser holding one kind refuses a drop of the other, takes its own kind, and an empty
// browser takes either. Its captions follow the rows it holds.
TEST(SpikeTimingDialog, RegressionRowsOfFramesAndOfSecondsAreNotMixed)
{
    SpikeTimingBrowser frames(1), seconds(1), empty(1);
    fillSums(frames, {"[1]1-2"});
    frames.sums.head->item.countsFrames = 1;
    fillSums(seconds, {"[1]3-4"});
    EXPECT_TRUE(frames.countsFrames());
    EXPECT_FALSE(seconds.countsFrames());
    EXPECT_FALSE(empty.countsFrames());
    auto fromSeconds = PasteboardNS::makeUnique();
    ASSERT_TRUE(seconds.addDragItems(idList({(0 << 16) | 1}), fromSeconds.get()));
    EXPECT_FALSE(frames.receiveDrag(fromSeconds.get(), 0, -1)) << "seconds into frames";
    EXPECT_FALSE(frames.receiveDrag(fromSeconds.get(), (0 << 16) | 1, -1)) << "seconds onto a sum of frames";
    auto fromFrames = PasteboardNS::makeUnique();
    ASSERT_TRUE(frames.addDragItems(idList({(0 << 16) | 1}), fromFrames.get()));
    EXPECT_FALSE(seconds.receiveDrag(fromFrames.get(), 0, -1)) << "frames into seconds";
    EXPECT_TRUE(empty.receiveDrag(fromFrames.get(), 0, -1));
    qvDrainMainQueue();
    EXPECT_EQ(frames.sums.count(), 1);
    EXPECT_EQ(seconds.sums.count(), 1);
    ASSERT_EQ(empty.sums.count(), 1);
    EXPECT_TRUE(empty.countsFrames()) << "the copy keeps its unit";
    EXPECT_TRUE(empty.receiveDrag(fromFrames.get(), (0 << 16) | 1, -1)) << "frames onto a sum of frames";
    qvDrainMainQueue();
    EXPECT_EQ(empty.sums.head->item.children.count(), 2);
}

// The outline's contextual menu: its items in order with their states, a new viewer on a copy of
// the rows, the correlation reports on the pasteboard and deselecting.
TEST(SpikeTimingDialog, ContextMenuItemsRunOnTheRows)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    SpikeTimingBrowser& b = d->browser;
    ASSERT_NE(b.outlineView(), nullptr);
    EXPECT_EQ(b.outlineView()->contextMenuPolicy(), Qt::CustomContextMenu);
    QMenu menu;
    b.buildMenu(&menu);
    QList<qlonglong> tags;
    QList<bool> enabled;
    for (QAction* a : menu.actions()) {
        tags << a->data().toLongLong();
        enabled << a->isEnabled();
    }
    EXPECT_EQ(tags, (QList<qlonglong>{995, 996, 998, 999, 1000, 1001, 1002, 1005, 1006, 1004}));
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, true, true, true, false, false, true, false}));

    // 999: a viewer of its own on copies of the rows
    const QList<WindowNS*> windowsBefore = NSApp()->windows();
    EXPECT_TRUE(b.menuCommand(999));
    QList<WindowNS*> viewers;
    for (WindowNS* w : NSApp()->windows())
        if (!windowsBefore.contains(w))
            viewers << w;
    EXPECT_EQ(viewers.size(), 1);
    // 1006: every row's report, bottom row first
    EXPECT_TRUE(b.menuCommand(1006));
    const QString reports = PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text"));
    EXPECT_EQ(reports, b.correlationReports());
    EXPECT_FALSE(reports.isEmpty());
    // 996 then 995: everything selected, then nothing
    b.menuCommand(996);
    EXPECT_GT(b.selectedItemIDs(0, true).count(), 0);
    b.menuCommand(995);
    EXPECT_EQ(b.selectedItemIDs(0, true).count(), 0);
    EXPECT_FALSE(b.menuCommand(997));
    // The viewer goes with the test: a window left up took the next test's dialog's slides.
    for (WindowNS* w : viewers)
        w->close();
    d->close();
    delete d;
}

// Regression: "copy" put a bitmap grab of the outline on the clipboard; it copies the outline as a
// PDF picture (with its bitmap beside it), the outline's size, to the general pasteboard.
TEST(SpikeTimingDialog, RegressionCopyPutsTheOutlineAsAPdfPicture)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    SpikeTimingBrowser& b = d->browser;
    QTreeView* v = b.outlineView();
    ASSERT_NE(v, nullptr);
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    pb.setString(QStringLiteral("before"), QStringLiteral("public.utf8-plain-text"));
    EXPECT_TRUE(b.menuCommand(998));
    const QStringList types = pb.types();
    EXPECT_TRUE(types.contains(QStringLiteral("com.adobe.pdf"))) << types.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(types.contains(QStringLiteral("public.utf8-plain-text"))) << "cleared first";
    const QByteArray pdf = pb.dataForType(QStringLiteral("com.adobe.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    const QList<ImageNS> images = pb.readImages();
    ASSERT_FALSE(images.isEmpty());
    EXPECT_EQ(images.front().size().toSize(), v->size());
    // The picture shows what the outline shows: its rows' labels are drawn as on the screen.
    const QImage shown = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage copied = images.front().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), shown.size());
    auto dark = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 96;
        return n;
    };
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += std::abs(qGray(shown.pixel(x, y)) - qGray(copied.pixel(x, y))) > 64;
    EXPECT_GT(dark(shown), 20) << "the rows are drawn";
    EXPECT_LT(differing, shown.width() * shown.height() / 100);
    d->close();
    delete d;
}

// Regression: Select All was offered (30046 answered 0) but the browser refused every selection,
// so the command failed with 256 and selected nothing.
TEST(SpikeTimingDialog, RegressionSelectAllSelectsEveryRow)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    d->browser.outlineView()->expandAll();
    messageT all{30047, 0, 0, nullptr};
    EXPECT_EQ(d->doCommand(&all), 0);
    EXPECT_EQ(d->browser.selectedItemIDs(0, true).count(), 4);   // two sums and the two children
    d->close();
    delete d;
}

// Regression: the SI, asymmetry and interval cells are rich text (their significant parts in
// red or magenta), but the outline drew them as plain text, markup and all.
TEST(SpikeTimingDialog, RegressionColouredCellsAreDrawnAsRichText)
{
    SpikeTimingBrowser b(1);
    SpikeTimingSum* s = b.sums.addNew();
    listT<double> ta, tb;
    for (int i = 0; i < 200; ++i) {
        ta.resize(i + 1);
        tb.resize(i + 1);
        ta.data()[i] = 0.05 + 0.047 * i;
        tb.data()[i] = ta.data()[i] + 0.002;
    }
    s->set("e", "1", "2", &ta, &tb, 10.0);
    rectT<double> none(0, 0, 0, 0);
    for (uint32_t p : {SpikeTimingBrowser::kSynchrony, SpikeTimingBrowser::kAsymmetry, SpikeTimingBrowser::kIntervals})
        EXPECT_TRUE(b.drawItem(true, (0 << 16) | 1, p, 0, &none)) << p;
    QVariant v;
    ASSERT_EQ(b.itemData((0 << 16) | 1, SpikeTimingBrowser::kSynchrony, &v, false), 0);
    ASSERT_TRUE(v.toString().startsWith(QStringLiteral("<span style=\"color:#ff0000\">"))) << v.toString().toStdString();
    QImage img(300, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        GraphicsContextNS gc(painter, GraphicsContextNS::Destination::Screen, true);
        rectT<double> cell(0, 0, 300, 20);
        b.drawItem(false, (0 << 16) | 1, SpikeTimingBrowser::kSynchrony, 0, &cell);
    }
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 10) << "the significant excess is drawn in red";
}

// Regression: the intervals cell showed its two parts without their colours; the significant
// intervals' mean and spread are drawn in RGB (64256, 12800, 12800), all intervals' in RGB
// (47872, 47872, 47872).
TEST(SpikeTimingDialog, RegressionTheIntervalsCellColoursItsTwoParts)
{
    // In a window whose panel tests the bins (z-test), so that some intervals are significant.
    auto* d = new SpikeTimingDialog;
    SpikeTimingBrowser& b = d->browser;
    SpikeTimingSum* s = b.sums.addNew();
    listT<double> ta, tb;
    for (int i = 0; i < 200; ++i) {
        ta.resize(i + 1);
        tb.resize(i + 1);
        ta.data()[i] = 0.05 + 0.047 * i;
        tb.data()[i] = ta.data()[i] + 0.002 + 0.0005 * (i % 3);
    }
    s->set("e", "1", "2", &ta, &tb, 10.0);
    ASSERT_EQ(d->openWindow(100, 5, 0), 0);
    auto* test = qobject_cast<QComboBox*>(d->viewWithTag(1606));
    ASSERT_NE(test, nullptr);
    test->setCurrentIndex(1);   // "z-test"
    ASSERT_EQ(b.settings().testMethod, 1);
    QVariant v;
    ASSERT_EQ(b.itemData((0 << 16) | 1, SpikeTimingBrowser::kIntervals, &v, false), 0);
    const QString html = v.toString();
    const QString red = QStringLiteral("<span style=\"color:#fa3232\">"), gray = QStringLiteral("<span style=\"color:#bababa\">");
    EXPECT_TRUE(html.startsWith(red)) << html.toStdString();
    EXPECT_TRUE(html.contains(gray)) << html.toStdString();
    EXPECT_LT(html.indexOf(red), html.indexOf(gray));
    QImage img(300, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        GraphicsContextNS gc(painter, GraphicsContextNS::Destination::Screen, true);
        rectT<double> cell(0, 0, 300, 20);
        b.drawItem(false, (0 << 16) | 1, SpikeTimingBrowser::kIntervals, 0, &cell);
    }
    int reddish = 0, grayish = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            reddish += c.red() > 200 && c.green() < 120 && std::abs(c.green() - c.blue()) < 8;
            grayish += std::abs(c.red() - c.green()) < 4 && std::abs(c.green() - c.blue()) < 4 && c.red() > 150 &&
                       c.red() < 220;
        }
    EXPECT_GT(reddish, 10) << "the significant intervals are drawn in red";
    EXPECT_GT(grayish, 10) << "all intervals are drawn in gray";
    d->close();
    delete d;
}

// The quit closes windows without their Close: the window, which owns itself, went on living
// after the program had ended (a leak the sanitizers report at every quit with one open).
TEST(SpikeTimingDialog, RegressionClosedByTheQuitTheWindowGoesWithItsObject)
{
    auto* d = new SpikeTimingDialog;
    d->browser.sums.addNew()->label.set("[1]1-2");
    ASSERT_EQ(d->openWindow(0, 0, 0), 0);
    auto listed = [d] {
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (all.data()[i] == d)
                return true;
        return false;
    };
    ASSERT_TRUE(listed());
    gQuittingFlag = true;
    d->close();
    qvDrainMainQueue();
    gQuittingFlag = false;
    EXPECT_FALSE(listed());
}

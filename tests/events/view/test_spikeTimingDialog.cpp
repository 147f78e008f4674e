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
#include "tests/support/pythonPeer.h"
#include "scripting/igorText.h"
#include "core/appleScript.h"
#include "plot/AppControl.h"
#include "tests/support/privateTmpDir.h"

#include <QPalette>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <optional>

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

// Regression: the correlogram's grid stepped by adding the step, which fell short of the range's
// end and drew one line too many at the plot's right edge (default range ±100 ms, step 10 ms).
// The lines are at the multiples of the step from the range's start, below its end: the time 0
// in gray, the others in light gray.
TEST(SpikeTimingDialog, RegressionTheCorrelogramGridStopsBelowTheRangesEnd)
{
    SpikeTimingBrowser b(1);
    SpikeTimingSum* s = b.sums.addNew();
    listT<double> ta, tb;
    for (int i = 0; i < 50; ++i) {
        ta.resize(i + 1);
        tb.resize(i + 1);
        ta.data()[i] = 0.2 + 0.19 * i;
        tb.data()[i] = ta.data()[i] + 0.0021;
    }
    s->set("e", "1", "2", &ta, &tb, 10.0);
    const int width = 300, height = 20;
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        GraphicsContextNS gc(painter, GraphicsContextNS::Destination::Screen, true);
        rectT<double> cell(0, 0, width, height);
        ASSERT_TRUE(b.drawItem(false, (0 << 16) | 1, SpikeTimingBrowser::kCorrelogram, 0, &cell));
    }
    // The plot spans the cell less a point at the right and bottom; the top rows hold the grid
    // alone away from the peak window around the pairs' lag.
    const double plotWidth = width - 1;
    auto columnOf = [&](double t) { return int(std::floor((t + 0.1) * plotWidth / 0.2)); };
    auto gridColour = [&](int x) {
        const QColor c = img.pixelColor(x, 1);
        return c.red() == c.green() && c.green() == c.blue() && c.red() < 250 ? c.red() : -1;
    };
    std::vector<int> expected;
    for (int k = -10; k < 10; ++k)
        expected.push_back(columnOf(k * 0.01));
    for (int x = 0; x < width; ++x) {
        const bool isLine = std::find(expected.begin(), expected.end(), x) != expected.end();
        // The peak window (a few bins from lag 0) is filled in a light gray of its own.
        if (x > columnOf(-0.02) && x < columnOf(0.02))
            continue;
        if (isLine)
            EXPECT_EQ(gridColour(x), x == columnOf(0) ? 128 : 192) << "grid line at column " << x;
        else
            EXPECT_EQ(gridColour(x), -1) << "no grid line at column " << x;
    }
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

namespace {

// A pair unit of a sum of its own in `b`: train A one spike at 1 s, train B at 1 s plus each
// of the lags (seconds), over a 10-s recording.
SpikeTimingSum* lagPair(SpikeTimingBrowser& b, const std::vector<double>& lags)
{
    SpikeTimingSum* s = b.sums.addNew();
    listT<double> a, t;
    a.resize(1);
    a.data()[0] = 1.0;
    std::vector<double> v;
    for (double lag : lags)
        v.push_back(1.0 + lag);
    std::sort(v.begin(), v.end());
    t.resize(int64_t(v.size()));
    std::copy(v.begin(), v.end(), t.data());
    s->set("e", "1", "2", &a, &t, 10.0);
    return s;
}

// The text of a cell's rich text, as it is drawn.
QString shownText(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

QString spanOf(const QColor& c) { return QStringLiteral("<span style=\"color:%1\">").arg(c.name()); }

// A line-edit field of the window's panel given a text, with the action its Return sends.
void typeIntoPanel(SpikeTimingDialog* d, int64_t tag, const char* text)
{
    d->setStringf(tag, "%s", text);
    d->action(tag);
}

} // namespace

// The asymmetry column: the counts left and right of lag 0 with the chi-square probability of
// an even split (scipy's chi2.sf), the counts red when the smaller side's share is at most the
// panel's threshold, the probability red below 1 % and magenta below 5 %; fewer than six counts
// give "-" and the counts.
TEST(SpikeTimingCells, AsymmetryColumn)
{
    if (!pypeer::hasModules(QStringLiteral("scipy")))
        GTEST_SKIP() << "scipy";
    struct Case {
        std::vector<double> lags;
        const char* threshold;
        int left, right;
        bool countsRed;
    };
    const Case cases[] = {
        {{-0.0225, -0.0125, -0.0025, 0.0025, 0.0125}, "10", 3, 2, false},
        {{-0.0725, -0.0625, -0.0525, -0.0425, -0.0325, -0.0225, -0.0125, -0.0025, 0.0025, 0.0125}, "10", 8, 2, false},
        {{-0.0725, -0.0625, -0.0525, -0.0425, -0.0325, -0.0225, -0.0125, -0.0025, 0.0025, 0.0125}, "25", 8, 2, true},
        {{-0.0825, -0.0725, -0.0625, -0.0525, -0.0425, -0.0325, -0.0225, -0.0125, -0.0085, 0.0025, 0.0035},
         "10", 9, 2, false},
        {{-0.0825, -0.0725, -0.0625, -0.0525, -0.0425, -0.0325, -0.0225, -0.0125, -0.0085, -0.0025, -0.0015,
          -0.0005, 0.0025, 0.0035},
         "10", 12, 2, false},
    };
    for (const Case& k : cases) {
        auto* d = new SpikeTimingDialog;
        SpikeTimingBrowser& b = d->browser;
        lagPair(b, k.lags);
        ASSERT_EQ(d->openWindow(100, 5, 0), 0);
        typeIntoPanel(d, 1608, k.threshold);
        QVariant v;
        ASSERT_EQ(b.itemData((0 << 16) | 1, SpikeTimingBrowser::kAsymmetry, &v, false), 0);
        const QString html = v.toString();
        const QString counts = QStringLiteral("(%1/%2)(0/0)").arg(k.left).arg(k.right);
        const int total = k.left + k.right;
        if (total < 6) {
            EXPECT_EQ(html, QStringLiteral("- ") + counts) << k.threshold;
        } else {
            const QString p = pypeer::run(QStringLiteral("import sys\nfrom scipy.stats import chi2\n"
                                                         "l, r = int(sys.argv[1]), int(sys.argv[2])\n"
                                                         "e = (l + r) / 2\n"
                                                         "print('%.3f' % chi2.sf(((l - e) ** 2 + (r - e) ** 2) / e, 1))\n"),
                                          {QString::number(k.left), QString::number(k.right)})
                                  .trimmed();
            const double share = 100.0 * std::min(k.left, k.right) / total;
            EXPECT_EQ(shownText(html), QStringLiteral("%1% %2 %3-").arg(share, 0, 'f', 1).arg(counts, p)) << html.toStdString();
            const bool countsRed = html.contains(spanOf(Qt::red) + counts);
            EXPECT_EQ(countsRed, k.countsRed) << html.toStdString();
            const QColor pColour = p.toDouble() < 0.01 ? QColor(Qt::red) : p.toDouble() < 0.05 ? QColor(Qt::magenta) : QColor();
            if (pColour.isValid())
                EXPECT_TRUE(html.contains(spanOf(pColour) + QLatin1Char(' ') + p)) << html.toStdString();
            else
                EXPECT_FALSE(html.contains(spanOf(Qt::red) + QLatin1Char(' ')) ||
                             html.contains(spanOf(Qt::magenta) + QLatin1Char(' ')))
                    << html.toStdString();
        }
        d->close();
        delete d;
    }
    // The significant bins' split with an expected half of their count on each side (7: 3.5).
    EXPECT_NEAR(spikeTimingChiSquareP(4, 3, 3.5), 0.7054569861, 1e-9);
}

// Regression: the SI cell coloured the excess of a pair without pairs in its range, or with
// decade bins (which have no peak window), red as significant at 1 %: without bins or pairs the
// critical excess is 0, and an excess of 0 passed it.
TEST(SpikeTimingCells, RegressionNoWindowIsNoSignificantSynchrony)
{
    const QColor text = QApplication::palette().color(QPalette::Text);
    {
        SpikeTimingBrowser b(1);
        lagPair(b, {2.0}); // the only difference lies outside ±100 ms
        const QString html = cell(b, (0 << 16) | 1, SpikeTimingBrowser::kSynchrony);
        EXPECT_TRUE(html.startsWith(spanOf(text) + QStringLiteral("0.000 </span>"))) << html.toStdString();
    }
    auto* d = new SpikeTimingDialog;
    SpikeTimingSum* s = d->browser.sums.addNew();
    listT<double> ta, tb;
    for (int i = 0; i < 200; ++i) {
        ta.resize(i + 1);
        tb.resize(i + 1);
        ta.data()[i] = 0.05 + 0.047 * i;
        tb.data()[i] = ta.data()[i] + 0.002;
    }
    s->set("e", "1", "2", &ta, &tb, 10.0);
    ASSERT_EQ(d->openWindow(100, 5, 0), 0);
    const QString linear = cell(d->browser, (0 << 16) | 1, SpikeTimingBrowser::kSynchrony);
    EXPECT_TRUE(linear.startsWith(spanOf(Qt::red))) << linear.toStdString(); // the synchrony itself
    d->turnControl(1609, true, true);
    d->action(1609);
    ASSERT_EQ(d->browser.settings().logScale, 1);
    const QString decades = cell(d->browser, (0 << 16) | 1, SpikeTimingBrowser::kSynchrony);
    EXPECT_TRUE(decades.startsWith(spanOf(text))) << decades.toStdString();
    d->close();
    delete d;
}

// The coincidence column against interval overlaps in numpy: each spike of the shorter train
// expects the part of its window of half-width 2w that the windows of half-width w round the
// longer train's spikes cover (interval intersections), and is a hit when one of them lies
// closer than w; the largest ratio over w = 1..100 ms with its z.
TEST(SpikeTimingCells, CoincidenceScoreAgainstIntervalOverlaps)
{
    if (!pypeer::hasModules(QStringLiteral("numpy")))
        GTEST_SKIP() << "numpy";
    const std::vector<double> shorter = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
    const std::vector<double> offsets = {0.0025, -0.0043, 0.0113, 0.0007, -0.0185, 0.0307, 0.0001, -0.0707};
    std::vector<double> longer;
    for (size_t i = 0; i < shorter.size(); ++i)
        longer.push_back(shorter[i] + offsets[i]);
    for (double extra : {0.62, 2.75, 4.583, 7.3})
        longer.push_back(extra);
    std::sort(longer.begin(), longer.end());
    auto list = [](const std::vector<double>& v) {
        listT<double> l;
        l.resize(int64_t(v.size()));
        std::copy(v.begin(), v.end(), l.data());
        return l;
    };
    auto words = [](const std::vector<double>& v) {
        QStringList w;
        for (double x : v)
            w << QString::number(x, 'g', 17);
        return w.join(QLatin1Char(','));
    };
    const QString out = pypeer::run(QStringLiteral("import sys, numpy as np\n"
                                                   "S = np.array([float(x) for x in sys.argv[1].split(',')])\n"
                                                   "L = np.array([float(x) for x in sys.argv[2].split(',')])\n"
                                                   "best = None\n"
                                                   "for k in range(1, 101):\n"
                                                   "    w = k * 0.001\n"
                                                   "    lo = np.maximum(L[None, :] - w, S[:, None] - 2 * w)\n"
                                                   "    hi = np.minimum(L[None, :] + w, S[:, None] + 2 * w)\n"
                                                   "    p = np.clip(hi - lo, 0, None).sum(axis=1) / (4 * w)\n"
                                                   "    hit = (np.abs(L[None, :] - S[:, None]) < w).any(axis=1)\n"
                                                   "    C, E, V = hit.sum(), p.sum(), (p * (1 - p)).sum()\n"
                                                   "    Z = (C - E) / np.sqrt(V) if V > 0 else -1.0\n"
                                                   "    R = 2 * (C - E) / len(S)\n"
                                                   "    if best is None or R > best[1]: best = (Z, R)\n"
                                                   "print('%.12f %.12f' % best)\n"),
                                    {words(shorter), words(longer)});
    const QStringList ref = out.trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(ref.size(), 2) << out.toStdString();
    SpikeTimingUnit u;
    // Train A the longer one; with the trains swapped the shorter one is still the one scored.
    for (bool swapped : {false, true}) {
        const listT<double> a = list(swapped ? shorter : longer), b = list(swapped ? longer : shorter);
        u.set("e", "1", "2", &a, &b, 10.0);
        double z = 0, ratio = 0;
        ASSERT_EQ(coincidenceScore(u, &z, &ratio), 0);
        EXPECT_NEAR(z, ref[0].toDouble(), 1e-9) << swapped;
        EXPECT_NEAR(ratio, ref[1].toDouble(), 1e-9) << swapped;
    }
}

// The full report of a tested pair: the test's name, the bin and range in milliseconds and the
// table line, then one line per significant bin with its lag range (whole milliseconds above a
// 10-ms bin, tenths at 10 ms and below) and its count, which numpy's histogram of the
// differences gives.
TEST(SpikeTimingCells, FullReportListsTheSignificantBins)
{
    if (!pypeer::hasModules(QStringLiteral("numpy")))
        GTEST_SKIP() << "numpy";
    listT<double> ta, tb;
    for (int i = 0; i < 200; ++i) {
        ta.resize(i + 1);
        tb.resize(i + 1);
        ta.data()[i] = 0.05 + 0.047 * i;
        tb.data()[i] = ta.data()[i] + 0.0023;
    }
    for (double binMs : {5.0, 10.0, 20.0}) {
        SpikeTimingUnit u;
        u.set("e", "a", "b", &ta, &tb, 10.0);
        u.label.set("[1]1-2");
        const double range[2] = {-0.1, 0.1};
        u.calc(0, range, 1, binMs / 1000, 0);
        const QString report = u.text(3);
        const QStringList lines = report.split(QLatin1Char('\n'));
        const QString head = QStringLiteral("[1]1-2\te[a-b]\tz-test\tbin: %1msec, range: [-100-100]\t")
                                 .arg(binMs, 0, 'f', 1);
        ASSERT_TRUE(lines.value(0).startsWith(head)) << report.toStdString();
        EXPECT_EQ(lines.value(0).mid(head.size()), u.correlogram.window.tableLine());
        QStringList entries = lines.mid(1);
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_TRUE(entries.takeLast().isEmpty()); // the report ends with its line break
        ASSERT_FALSE(entries.isEmpty()) << report.toStdString();
        QStringList a, b;
        for (int i = 0; i < 200; ++i) {
            a << QString::number(ta.data()[i], 'g', 17);
            b << QString::number(tb.data()[i], 'g', 17);
        }
        const QString counts = pypeer::run(QStringLiteral("import sys, numpy as np\n"
                                                          "a = np.array([float(x) for x in sys.argv[1].split(',')])\n"
                                                          "b = np.array([float(x) for x in sys.argv[2].split(',')])\n"
                                                          "w = float(sys.argv[3]) / 1000\n"
                                                          "d = (b[None, :] - a[:, None]).ravel()\n"
                                                          "n, _ = np.histogram(d, bins=int(round(0.2 / w)), range=(-0.1, 0.1))\n"
                                                          "print(' '.join(str(int(x)) for x in n))\n"),
                                           {a.join(QLatin1Char(',')), b.join(QLatin1Char(',')), QString::number(binMs)})
                                   .trimmed();
        const QStringList perBin = counts.split(QLatin1Char(' '));
        const int zero = perBin.size() / 2;
        for (const QString& e : entries) {
            const QStringList f = e.split(QLatin1Char('\t'));
            ASSERT_EQ(f.size(), 3) << e.toStdString();
            const QString lagRange = f[0].mid(1, f[0].size() - 2);
            const QStringList ends = lagRange.split(QStringLiteral(" - "));
            ASSERT_EQ(ends.size(), 2) << e.toStdString();
            EXPECT_EQ(ends[0].contains(QLatin1Char('.')), binMs <= 10) << e.toStdString();
            const int bin = zero + int(std::lround(ends[0].toDouble() / binMs));
            EXPECT_DOUBLE_EQ(ends[1].toDouble() - ends[0].toDouble(), binMs) << e.toStdString();
            EXPECT_EQ(f[1], perBin.value(bin)) << e.toStdString();
            EXPECT_LT(f[2].toDouble(), 0.05) << e.toStdString();
        }
        EXPECT_TRUE(report.contains(binMs <= 10 ? QStringLiteral("[0.0 - %1]\t200\t").arg(binMs, 0, 'f', 1)
                                                : QStringLiteral("[0 - %1]\t200\t").arg(binMs)))
            << report.toStdString();
    }
}

// The panel's first values: the given ones, else a bin of 5.0 and a range of 100 ms; rows
// 15 points high and the asymmetry threshold 10 %.
TEST(SpikeTimingCells, PanelFirstValues)
{
    struct Case {
        int32_t range;
        float bin, minInterval;
        const char *binText, *rangeText, *minText;
    };
    for (const Case& k : {Case{0, 0, 0, "5.0", "100", "0.0"}, Case{250, 2.5f, 1.5f, "2.5", "250", "1.5"},
                          Case{-3, -1, 0, "5.0", "100", "0.0"}}) {
        auto* d = new SpikeTimingDialog;
        ASSERT_EQ(d->openWindow(k.range, k.bin, k.minInterval), 0);
        EXPECT_EQ(d->getString(1602), QString::fromLatin1(k.binText));
        EXPECT_EQ(d->getString(1603), QString::fromLatin1(k.rangeText));
        EXPECT_EQ(d->getString(1607), QString::fromLatin1(k.minText));
        EXPECT_EQ(d->getString(1604), QStringLiteral("15"));
        EXPECT_EQ(d->getString(1608), QStringLiteral("10.0"));
        d->close();
        delete d;
    }
}

// Regression: a row height typed into the panel (Return) left the rows as they were: only a
// slide of the field called it back. Typed, it sets the rows, within the field's 9 to 200.
TEST(SpikeTimingCells, RegressionATypedRowHeightSetsTheRows)
{
    auto* d = new SpikeTimingDialog;
    d->browser.sums.addNew()->label.set("[1]1-2");
    ASSERT_EQ(d->openWindow(100, 5, 0), 0);
    QTreeView* v = d->browser.outlineView();
    ASSERT_NE(v, nullptr);
    ASSERT_GT(v->model()->rowCount(), 0);
    auto rowHeight = [v] { return v->visualRect(v->model()->index(0, 0)).height(); };
    EXPECT_EQ(rowHeight(), 15);
    struct Case {
        const char* typed;
        int height;
        const char* shown;
    };
    for (const Case& k : {Case{"32", 32, "32"}, Case{"4", 9, "9"}, Case{"500", 200, "200"}}) {
        typeIntoPanel(d, 1604, k.typed);
        EXPECT_EQ(rowHeight(), k.height) << k.typed;
        EXPECT_EQ(d->getString(1604), QString::fromLatin1(k.shown)) << k.typed;
    }
    d->close();
    delete d;
}

// The correlogram to Igor Pro under "corrA": the float wave shown as bars, then the counts of
// the bins significant at 5 % as "corrR" and at 1 % as "corrP" (32-bit integers), each appended
// to the graph as it arrives, and the graph's style last.
TEST(SpikeTimingCells, IgorExportNamesTheLevelWaves)
{
    HandOverFolders folders;
    listT<double> ta, tb;
    for (int i = 0; i < 200; ++i) {
        ta.resize(i + 1);
        tb.resize(i + 1);
        ta.data()[i] = 0.05 + 0.047 * i;
        tb.data()[i] = ta.data()[i] + 0.002 + 0.0005 * (i % 3);
    }
    SpikeTimingUnit u;
    u.set("e", "a", "b", &ta, &tb, 10.0);
    const double range[2] = {-0.1, 0.1};
    {
        IgorHandOverScope scope(QStringLiteral("corr"));
        ASSERT_EQ(u.exportToIgor(0, range, QStringLiteral("corrA"), 1, 0.005, 0), 0);
        ASSERT_EQ(scope.finish(), 0);
    }
    std::vector<ItxWave> waves;
    std::vector<std::string> commands;
    for (const QString& path : folders.itxFiles()) {
        const ItxFile f = readItxFile(path);
        ASSERT_TRUE(f.valid) << f.error;
        waves.insert(waves.end(), f.waves.begin(), f.waves.end());
        commands.insert(commands.end(), f.commands.begin(), f.commands.end());
    }
    ASSERT_EQ(waves.size(), 3u);
    EXPECT_EQ(waves[0].name, "corrA");
    EXPECT_EQ(waves[1].name, "corrR");
    EXPECT_EQ(waves[2].name, "corrP");
    const auto& c = u.correlogram;
    for (size_t w = 1; w < 3; ++w) {
        EXPECT_NE(waves[w].flags.find("/I"), std::string::npos) << waves[w].flags;
        ASSERT_EQ(int64_t(waves[w].values.size()), c.counts.count());
    }
    int at1 = 0;
    for (int64_t i = 0; i < c.counts.count(); ++i) {
        const float p = i < c.pValues.count() ? c.pValues.data()[i] : -1;
        const double v = double(int(c.counts.data()[i]));
        EXPECT_EQ(waves[1].values[size_t(i)], p >= 0.01f && p < 0.05f ? v : 0.0) << i;
        EXPECT_EQ(waves[2].values[size_t(i)], p >= 0 && p < 0.01f ? v : 0.0) << i;
        at1 += waves[2].values[size_t(i)] > 0;
    }
    EXPECT_GT(at1, 0);
    // Each wave carries its lags: the range's start and the bin width, in milliseconds.
    const std::vector<std::string> expected = {
        "SetScale/P x -100,5,\"msec\", corrA", "Display corrA; ModifyGraph mode=5, hbFill=2",
        "SetScale/P x -100,5,\"msec\", corrR", "AppendToGraph corrR",
        "SetScale/P x -100,5,\"msec\", corrP", "AppendToGraph corrP",
        "ModifyGraph mode=5, hbFill=2, lsize=0"};
    EXPECT_EQ(commands, expected);
}

namespace {

// Stands in for R: records every statement it is sent; a statement holding `refuse` answers
// R's error text.
struct SpikePairStandInR {
    QStringList statements;
    QString refuse;
    SpikePairStandInR()
    {
        registerAppleScriptHandler(QStringLiteral("R"), [this](const QString& src) -> std::optional<AppleScriptReply> {
            const qsizetype a = src.indexOf(QStringLiteral("cmd \""));
            const qsizetype b = src.lastIndexOf(QStringLiteral("\"\rend tell"));
            statements << src.mid(a + 5, b - a - 5);
            if (!refuse.isEmpty() && statements.last().contains(refuse))
                return AppleScriptReply::text(QStringLiteral("Error: object 'to.read' not found"));
            return AppleScriptReply::text(QString());
        });
    }
    ~SpikePairStandInR() { registerAppleScriptHandler(QStringLiteral("R"), {}); }
};

void selectRows(SpikeTimingBrowser& b, std::initializer_list<unsigned long> ids)
{
    std::vector<unsigned long> v(ids);
    b.selectItems(arrayT<unsigned long>(v.data(), int64_t(v.size())), 1);
}

} // namespace

// Regression: "spike data pair to R" sent R invisible(raw.a = readBin(...)), which R refuses,
// and said nothing. R now holds the selected sum's two trains as the file gave them.
TEST(SpikeTimingDialog, RegressionTheSelectedSumsTrainsArriveInR)
{
    ASSERT_TRUE(rIsAvailable()) << "R (r-base-core, in scripts/debian-packages.txt) is not installed";
    PrivateTmpDir tmp;
    registerAppleScriptHandler(QStringLiteral("R"), {});
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    SpikeTimingBrowser& b = d->browser;
    AlertRecorder alerts;
    selectRows(b, {(1 << 16) | 1}); // [2]1-1: 0.5 and 1.5 s, and 3 ms later
    EXPECT_TRUE(b.menuCommand(1005));
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QLatin1Char('|')).toStdString();
    Rscript r;
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(raw.a, c(0.5, 1.5))))")), 0)
        << currentErrorText().toStdString();
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(raw.b, c(0.503, 1.503))))")), 0)
        << currentErrorText().toStdString();
    registerAppleScriptHandler(QStringLiteral("R"), {});
    d->close();
    delete d;
}

// "spike data pair to R" sends one sum's trains: nothing with two sums or only a child row
// selected; a hand-over R refuses is told with R's error text.
TEST(SpikeTimingDialog, RegressionASpikePairRRefusesIsTold)
{
    PrivateTmpDir tmp;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "pairs.spike", twoSums());
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    SpikeTimingBrowser& b = d->browser;
    b.outlineView()->expandAll();
    SpikePairStandInR r;
    AlertRecorder alerts;
    selectRows(b, {(0 << 16) | 1, (1 << 16) | 1});
    EXPECT_TRUE(b.menuCommand(1005));
    selectRows(b, {(0 << 16) | 2});
    EXPECT_TRUE(b.menuCommand(1005));
    EXPECT_TRUE(r.statements.isEmpty()) << r.statements.join(QLatin1Char('|')).toStdString();
    r.refuse = QStringLiteral("raw.b");
    selectRows(b, {(1 << 16) | 1});
    EXPECT_TRUE(b.menuCommand(1005));
    EXPECT_TRUE(r.statements.contains(QStringLiteral("invisible(raw.a <- readBin(to.read, double(), n=2))")))
        << r.statements.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_TRUE(alerts.texts[0].contains(QStringLiteral("object 'to.read' not found"))) << alerts.texts[0].toStdString();
    d->close();
    delete d;
}

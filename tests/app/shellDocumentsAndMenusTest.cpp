// The open panel's packet rows and message, the Export submenu's Igor Pro and PDF exports, the
// text image's time unit, the movie document's indicator in its window and the movie window's
// recording date.

#include "tests/support/itxReader.h"
#include "tests/support/saveQuestionAnswerer.h"
#include "app/model/SeqImageMovie.h"

#include "app/AVMovieWindowController.h"
#include "app/BioImageWindow.h"
#include "sequence/core/view/ImageLinkDialog.h"
#include "sequence/core/ImageTimeLink.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"
#include "app/MyTextEditWindowDeleteOnMouseInGoAway.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "app/appMenus.h"
#include "app/buttonIconName.h"
#include "platform/gui/ImageNS.h"
#include "app/fileOpenPanel.h"
#include "app/model/imageDocuments.h"
#include "tests/app/model/testMovieWriter.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"
#include "core/rtfCodec.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include "tests/support/filePanelChoice.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

namespace {

bool waitForDocuments(const std::function<bool()>& done, int ms = 10000)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(ms) * NSEC_PER_MSEC));
}

// A document window that answers the records it is given (missing: 270).
class AnsweringWindow : public MyTextEditWindow {
public:
    std::map<int64_t, int64_t> answers;
    bool picture = true;
    int64_t doCommand(messageT* m) override
    {
        auto it = answers.find(m->code);
        return it == answers.end() ? 270 : it->second;
    }
    bool canExportImage() override { return picture && MyTextEditWindow::canExportImage(); }
    WindowNS* open(const QString& title)
    {
        openWindow(rectT<double>(60, 60, 220, 160), title, true);
        return window();
    }
};

// A minimal little-endian TIFF of 4 x 3 pixels; with `fluoview` its directory holds tag 34361.
QByteArray tinyTiff16(bool fluoview)
{
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> e{{256, 3, 1, 4}, {257, 3, 1, 3},   {258, 3, 1, 16}, {259, 3, 1, 1},
                         {262, 3, 1, 1}, {273, 4, 1, 0},   {277, 3, 1, 1},  {278, 3, 1, 3},
                         {279, 4, 1, 24}};
    if (fluoview)
        e.push_back({34361, 4, 1, 0});
    QByteArray b("II*\0", 4);
    auto put16 = [&](uint16_t v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    put32(8);
    const uint32_t dataAt = 8 + 2 + uint32_t(e.size()) * 12 + 4;
    put16(uint16_t(e.size()));
    for (const Entry& x : e) {
        put16(x.tag);
        put16(x.type);
        put32(x.count);
        const uint32_t v = x.tag == 273 ? dataAt : x.value;
        if (x.type == 3) {
            put16(uint16_t(v));
            put16(0);
        } else {
            put32(v);
        }
    }
    put32(0);
    b.append(QByteArray(24, '\1'));
    return b;
}

// Answers the save question of a text window by clicking the button with the tag (1 save,
// 2 don't save, 3 cancel) as soon as the question shows; counts the questions.
void answerSaveQuestion(int64_t tag, int* asked)
{
    clickSaveQuestionButton(tag, [asked](QWidget*) { ++*asked; });
}

// A text window of a plain text file that tells when its object is deleted.
class Probe : public MyTextEditWindowDeleteOnMouseInGoAway {
public:
    explicit Probe(bool* gone) : gone_(gone) {}
    ~Probe() override { *gone_ = true; }

private:
    bool* gone_;
};

} // namespace

// ---- the text window of plain text files --------------------------------------------------

TEST(TextFileWindow, closingAsksAboutChangesThenDeletesTheObject)
{
    QTemporaryDir dir;
    struct Case {
        bool changed;
        int64_t answer;   // 0: no question expected
        bool deleted;
    };
    const Case cases[] = {{false, 0, true}, {true, 3, false}, {true, 2, true}};
    for (const Case& c : cases) {
        bool gone = false;
        auto* w = new Probe(&gone);
        w->openWindow(rectT<double>(60, 60, 300, 120), "notes.txt", true);
        w->file.setURL(QUrl::fromLocalFile(dir.filePath("notes.txt")));
        if (c.changed)
            w->appendCText("unsaved");
        int asked = 0;
        if (c.answer)
            answerSaveQuestion(c.answer, &asked);
        w->requestClose();
        qvDrainMainQueue();
        EXPECT_EQ(asked, c.answer ? 1 : 0) << c.answer;
        EXPECT_EQ(gone, c.deleted) << c.answer;
        if (!gone) {
            EXPECT_TRUE(w->isOpen());   // cancelled: the window and its object stay
            delete w;
        }
    }
}

TEST(TextFileWindow, aSaveThatOpensThePanelKeepsTheWindowUntilThePanelEnds)
{
    auto openPanel = []() -> QFileDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    };
    QTemporaryDir dir;
    for (const bool confirm : {true, false}) {
        // The text was saved as a package before: Save goes through the panel again.
        const QString package = dir.filePath(confirm ? "earlier.rtfd" : "kept.rtfd");
        ASSERT_TRUE(QDir().mkpath(package));
        bool gone = false;
        auto* w = new Probe(&gone);
        w->openWindow(rectT<double>(60, 60, 300, 120), "earlier", true);
        w->file.setURL(QUrl::fromLocalFile(package));
        w->appendCText("measured 2.5");
        int asked = 0;
        answerSaveQuestion(1, &asked);
        w->requestClose();
        qvDrainMainQueue();
        EXPECT_EQ(asked, 1);
        ASSERT_FALSE(gone) << "the object must outlive its save panel";
        EXPECT_TRUE(w->isSavePanelRunning());
        QFileDialog* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        const QString chosen = dir.filePath(confirm ? "saved.rtfd" : "never.rtfd");
        if (confirm) {
            chooseInFilePanel(panel, chosen);
            QMetaObject::invokeMethod(panel, "accept");
        } else {
            panel->reject();
        }
        qvDrainMainQueue();
        QCoreApplication::processEvents();
        qvDrainMainQueue();
        if (confirm) {
            EXPECT_TRUE(gone);   // saved, then closed
            RtfDocument saved;
            ASSERT_EQ(rtfReadFile(chosen.toStdString(), &saved), 0);
            EXPECT_EQ(saved.plainText().trimmed(), "measured 2.5");
        } else {
            ASSERT_FALSE(gone);   // the panel was cancelled: the window and its text stay
            EXPECT_TRUE(w->isOpen());
            EXPECT_TRUE(w->window()->isVisibleNS());
            EXPECT_EQ(w->text(), "measured 2.5");
            EXPECT_FALSE(QFileInfo::exists(chosen));
            delete w;
        }
    }
}

// ---- the open panel ------------------------------------------------------------------------

TEST(OpenPanelRows, dataIdTimeAndComment)
{
    // The record time is shown as local time; this test runs in UTC.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const int64_t nineFiveThirty = 1725494400 + 9 * 3600 + 5 * 60 + 30;   // 2024-09-05 09:05:30 UTC
    struct Case {
        QString dataID, comment;
        int64_t time;
        QString expect;
    };
    const Case cases[] = {
        {"cell3", "after wash", nineFiveThirty, "cell3 09:05:30 after wash"},
        {"ABCDEFGHIJKLMN", "x", nineFiveThirty, "ABCDEFGHIJ 09:05:30 x"},          // ten characters of the ID
        {"", "", 1725494400 + 5 * 60, " 00:05:00 "},                               // five past midnight
        {"id", QString(200, 'c'), 1725494400 + 23 * 3600, "id 23:00:00 " + QString(115, 'c')},   // 127 in all
    };
    for (const Case& c : cases) {
        PacketListEntry e;
        e.dataID = c.dataID;
        e.comment = c.comment;
        e.recordUnixSec = c.time;
        EXPECT_EQ(packetRowText(e), c.expect) << c.dataID.toStdString();
    }
    EXPECT_EQ(packetRowText(PacketListEntry{0, nullptr, "id", 1725494400 + 23 * 3600, QString(200, 'c'), {}}).size(), 127);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(OpenPanelRows, rowsCarryTheReadersPacketsInFileOrder)
{
    QFileDialog panel;
    QVRNFileOpenPanel acc(&panel);
    QTemporaryDir dir;
    const QString p = dir.filePath("run.dta");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    setPacketListReader([](const QString&, const std::function<bool(const PacketListEntry&)>& row,
                           const std::atomic<bool>&) {
        for (int i = 0; i < 3; ++i) {
            PacketListEntry e;
            e.position = 156 + int64_t(i) * 4096;
            e.dataID = QString("rec%1").arg(i);
            e.comment = "c";
            if (!row(e))
                break;
        }
        return true;
    });
    acc.panelSelectionDidChange(p);
    ASSERT_TRUE(waitForDocuments([&] { return !acc.buildRunning(); }));
    const auto rows = acc.rows();
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(i)].position, 156 + int64_t(i) * 4096);
        EXPECT_TRUE(rows[size_t(i)].text.startsWith(QString("rec%1 ").arg(i)));
    }
    // the table shows them once the build has ended
    acc.periodicAction();
    EXPECT_EQ(acc.tableview->rowCount(), 3);
    acc.finish();
    setPacketListReader(nullptr);
}

TEST(OpenPanelRows, aNewSelectionStopsTheRunningBuildFirst)
{
    QFileDialog panel;
    QVRNFileOpenPanel acc(&panel);
    QTemporaryDir dir;
    const QString longFile = dir.filePath("long.dta"), shortFile = dir.filePath("short.dta");
    for (const QString& p : {longFile, shortFile}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    std::atomic<bool> longStarted{false}, longStopped{false};
    setPacketListReader([&](const QString& path, const std::function<bool(const PacketListEntry&)>& row,
                            const std::atomic<bool>& abort) {
        PacketListEntry e;
        if (path == shortFile) {
            for (int i = 0; i < 2; ++i) {
                e.position = i;
                e.dataID = "short";
                row(e);
            }
            return true;
        }
        // A list that goes on until it is told to stop.
        for (int64_t i = 0; i < 100000000; ++i) {
            e.position = i;
            e.dataID = "long";
            if (!row(e) || abort) {
                longStopped = true;
                return true;
            }
            longStarted = true;
        }
        return true;
    });
    acc.panelSelectionDidChange(longFile);
    ASSERT_TRUE(waitForDocuments([&] { return longStarted.load(); }));
    acc.panelSelectionDidChange(shortFile);   // waits for the long build's end before emptying the list
    EXPECT_TRUE(longStopped.load());
    ASSERT_TRUE(waitForDocuments([&] { return !acc.buildRunning(); }));
    const auto rows = acc.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows)
        EXPECT_TRUE(r.text.startsWith("short ")) << r.text.toStdString();
    acc.finish();
    setPacketListReader(nullptr);
}

TEST(OpenPanelMessage, callersMessageUntilAFileIsSelected)
{
    QTemporaryDir dir;
    const QString fluoview = dir.filePath("fv.tif"), plain = dir.filePath("plain.tif");
    for (auto [path, fv] : {std::pair{fluoview, true}, std::pair{plain, false}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tinyTiff16(fv));
    }
    QFileDialog panel;
    QVRNFileOpenPanel acc(&panel);
    acc.setMessage("Choose an F0 image");
    EXPECT_EQ(acc.message(), "Choose an F0 image");
    acc.panelSelectionDidChange(QString());   // no URL: the message stays
    EXPECT_EQ(acc.message(), "Choose an F0 image");
    acc.panelSelectionDidChange(fluoview);
    EXPECT_EQ(acc.message(),
              "To open another file for different wave image, keep pressing control key during opening.");
    acc.panelSelectionDidChange(plain);
    EXPECT_EQ(acc.message(), "");
    acc.panelSelectionDidChange(dir.path());   // a folder: no hint either
    EXPECT_EQ(acc.message(), "");
    EXPECT_TRUE(acc.rows().empty());
    acc.finish();
}

namespace {

// The file panel's view row of `name` in the folder it shows, invalid until the listing has come.
QModelIndex panelRowOf(QAbstractItemView* view, const QString& name)
{
    if (!view || !view->model())
        return QModelIndex();
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
        const QModelIndex i = view->model()->index(r, 0, view->rootIndex());
        if (i.data().toString() == name)
            return i;
    }
    return QModelIndex();
}

} // namespace

TEST(OpenPanelRows, theRowsChosenAreThoseOfTheFileChosen)
{
    // a.dta holds packets 896 bytes apart, b.dta 1296 bytes apart: a row's position tells its file.
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dta"), b = dir.filePath("b.dta");
    for (const QString& p : {a, b}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    setPacketListReader([](const QString& path, const std::function<bool(const PacketListEntry&)>& row,
                           const std::atomic<bool>&) {
        const bool isA = QFileInfo(path).fileName() == QLatin1String("a.dta");
        for (int k = 0; k < 4; ++k) {
            PacketListEntry e;
            e.position = int64_t(k) * (isA ? 896 : 1296);
            e.dataID = QString(isA ? "a%1" : "b%1").arg(k + 1);
            if (!row(e))
                break;
        }
        return true;
    });
    struct Case {
        const char* what;
        bool typeOtherName;   // b.dta typed into the name field after a's row is chosen
        QString expectFile;
        int64_t expectPosition;
    };
    const Case cases[] = {
        // a chosen, the current item then moved onto b without choosing it (Control with an
        // arrow key, or a Control-click that deselects b): the list and the row are a's
        {"current item on an unchosen file", false, a, 896},
        // a row of a's list, then another file named: that file opens whole
        {"another file typed", true, b, 0},
    };
    for (const Case& c : cases) {
        int state = 0;
        QTimer drive;
        drive.setInterval(20);
        QObject::connect(&drive, &QTimer::timeout, [&] {
            QFileDialog* panel = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    panel = d;
            if (!panel)
                return;
            auto* view = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            auto* table = panel->findChild<QTableWidget*>();
            if (state == 0) {
                panel->setDirectory(dir.path());
                state = 1;
            } else if (state == 1) {
                const QModelIndex ia = panelRowOf(view, "a.dta"), ib = panelRowOf(view, "b.dta");
                if (!ia.isValid() || !ib.isValid())
                    return;
                view->selectionModel()->setCurrentIndex(ia, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
                view->selectionModel()->setCurrentIndex(ib, QItemSelectionModel::NoUpdate);
                state = 2;
            } else if (state == 2) {
                if (!table || table->rowCount() != 4)
                    return;
                table->selectRow(1);
                if (c.typeOtherName)
                    if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        name->setText(QStringLiteral("b.dta"));
                state = 3;
                QMetaObject::invokeMethod(panel, "accept");
            }
        });
        drive.start();
        std::vector<std::unique_ptr<PacketLocation>> list;
        ASSERT_EQ(runFileOpenPanel(&list, false, nullptr, nullptr, nullptr, nullptr, QUrl()), 0) << c.what;
        drive.stop();
        ASSERT_EQ(state, 3) << c.what;
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(QFileInfo(list[0]->fileWithURL().url.toLocalFile()).absoluteFilePath(), QFileInfo(c.expectFile).absoluteFilePath())
            << c.what;
        EXPECT_EQ(list[0]->fpos, c.expectPosition) << c.what;
    }
    setPacketListReader(nullptr);
}

// ---- the Export submenu ----------------------------------------------------------------------

TEST(ExportMenu, toIgorFallsBackToTheWindowsPicture)
{
    struct Case {
        std::map<int64_t, int64_t> answers;
        bool picture;
        int64_t expect;
        const char* error;   // the current error afterwards, or null
    };
    const Case cases[] = {
        {{{30020, 0}}, true, 0, nullptr},            // the window exports itself
        {{{30020, 256}}, true, 256, nullptr},        // and its failure is passed on
        {{}, true, 0, nullptr},                      // 270: the picture goes to Igor Pro (an Igor Text file)
        {{}, false, 270, nullptr},                   // no export and no picture
    };
    HandOverFolders folders;
    for (const Case& c : cases) {
        AnsweringWindow w;
        w.answers = c.answers;
        w.picture = c.picture;
        WindowNS* win = w.open("plot 1");
        ASSERT_NE(win, nullptr);
        errorMessageText(QStringLiteral("before"));
        fileExportSubmenu().mainWindow = win;
        EXPECT_EQ(fileExportSubmenu().doMenuCommand(30020), c.expect);
        if (c.error) {
            EXPECT_EQ(currentErrorText(), c.error);
        }
        w.close();
    }
    fileExportSubmenu().mainWindow = nullptr;
    // The picture hand-over: the PDF beside the Igor Text file that loads it.
    const QStringList pdfs = HandOverFolders::files(folders.igor(), QStringLiteral("*.pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("plot 1.itx"));
    EXPECT_TRUE(itxLoadsPictureFirst(readItxFile(files[0]), QFileInfo(pdfs[0]).fileName()));
}

TEST(ExportMenu, pdfExportIsASheetThatWritesWhenItEnds)
{
    QTemporaryDir dir;
    AnsweringWindow w;
    WindowNS* win = w.open("figure 2");
    ASSERT_NE(win, nullptr);
    fileExportSubmenu().mainWindow = win;
    EXPECT_EQ(fileExportSubmenu().doMenuCommand(30023), kErrNotHandled);   // at once
    auto* sheet = win->findChild<QFileDialog*>("exportPdfSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Export as a PDF file");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(sheet->defaultSuffix(), "pdf");
    auto* preview = sheet->findChild<QLabel*>("exportPdfPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->size(), QSize(200, 200));
    EXPECT_FALSE(preview->pixmap().isNull());
    const QString path = dir.filePath("figure 2.pdf");
    EXPECT_FALSE(QFile::exists(path));   // nothing before the sheet ends
    chooseInFilePanel(sheet, path);
    QMetaObject::invokeMethod(sheet, "accept");
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    fileExportSubmenu().mainWindow = nullptr;
    w.close();
}

// The sheet's end says a failed write as the program's other exports do, with the write's
// reason (a disk that takes no more, here a file-size limit of the process); a written PDF and a
// cancelled sheet say nothing.
TEST(ExportMenu, pdfExportSaysWhyItsWriteFailed)
{
    QTemporaryDir dir;
    QStringList said;
    setAlertHandler([&said](const AlertRequest& r) {
        said << r.text;
        return false;
    });
    std::signal(SIGXFSZ, SIG_IGN);
    AnsweringWindow w;
    WindowNS* win = w.open("figure 2");
    ASSERT_NE(win, nullptr);
    fileExportSubmenu().mainWindow = win;
    struct Case {
        const char* what;
        QString path;     // empty: the sheet is cancelled
        rlim_t sizeLimit; // 0: none
        QStringList alerts;
    };
    const Case cases[] = {
        {"a PDF written", dir.filePath("figure 2.pdf"), 0, {}},
        {"a cancelled sheet", QString(), 0, {}},
        {"a full disk", dir.filePath("full.pdf"), 64, {QStringLiteral("Disk space full!")}},
    };
    for (const Case& c : cases) {
        said.clear();
        EXPECT_EQ(fileExportSubmenu().doMenuCommand(30023), kErrNotHandled) << c.what;
        auto* sheet = win->findChild<QFileDialog*>("exportPdfSheet");
        ASSERT_NE(sheet, nullptr) << c.what;
        if (c.path.isEmpty()) {
            QMetaObject::invokeMethod(sheet, "reject");
        } else {
            chooseInFilePanel(sheet, c.path);
            rlimit before{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
            rlimit small = before;
            if (c.sizeLimit)
                small.rlim_cur = c.sizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            QMetaObject::invokeMethod(sheet, "accept"); // the write ends before this returns
            setrlimit(RLIMIT_FSIZE, &before);
        }
        EXPECT_EQ(said, c.alerts) << c.what;
        delete sheet;
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("figure 2.pdf")));
    EXPECT_FALSE(QFile::exists(dir.filePath("full.pdf")));
    setAlertHandler({});
    fileExportSubmenu().mainWindow = nullptr;
    w.close();
}

// ---- text images ---------------------------------------------------------------------------

TEST(TextImport, onlyTheSingleLetterSMeansSeconds)
{
    QTemporaryDir dir;
    struct Case {
        const char* unit;
        std::vector<uint32_t> times;   // T = 0.5
    };
    const Case cases[] = {{"s", {0, 500, 1000}}, {"S", {0, 500, 1000}}, {"ms", {0, 0, 1}},
                          {"sec", {0, 0, 1}},    {" s", {0, 0, 1}}};
    for (const Case& c : cases) {
        const QString p = dir.filePath("t.txt");
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("1,1,3 1,1,0.5,\num,um,") + c.unit + "\n1 2 3\n");
        f.close();
        ImageDocumentList::shared().closeAll();
        ASSERT_EQ(importTextImages(p), 0) << c.unit;
        ASSERT_EQ(ImageDocumentList::shared().documents().size(), 1u);
        EXPECT_EQ(ImageDocumentList::shared().last()->timeStamps, c.times) << c.unit;
    }
    ImageDocumentList::shared().closeAll();
}

// ---- the movie document in its window --------------------------------------------------------

TEST(MovieIndicator, showsInTheWindowWhileTheRunGoesOn)
{
    class CountingRecord : public TimeCourseRecord {
    public:
        statusT loadFrame(int64_t) override { return 0; }
        void measureFrame(int64_t) override {}
        void fill(int64_t, int64_t) override {}
        int roiCount() const override { return 1; }
        void applyTo(SeqImageMovie*) override {}
    };
    BioImageWindow::install();
    SeqImageBackground::setRecordMaker([](SeqImageMovie*) { return std::make_unique<CountingRecord>(); });
    {
        SeqImageMovie movie;
        movie.dataLoaded = true;
        movie.setFrameCount(2000);
        ASSERT_EQ(movie.openWindow(1, "movie.mp4", nullptr, 1, -1, 0), 0);
        BioImageWindow* w = BioImageWindow::windowFor(static_cast<SeqImageOnDisk*>(&movie));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->window(), nullptr);
        ASSERT_EQ(movie.background.start(), 0);
        // made at once, 30 x 30 in the top-left corner of the content
        QWidget* indicator = w->window()->contentView()->findChild<QWidget*>("backgroundRunIndicator");
        ASSERT_NE(indicator, nullptr);
        EXPECT_EQ(indicator->geometry(), QRect(5, 5, 30, 30));
        // gone once the run has ended and the main queue has caught up
        ASSERT_TRUE(waitForDocuments([&] {
            return !movie.background.isRunning()
                && !w->window()->contentView()->findChild<QWidget*>("backgroundRunIndicator");
        }));
        w->window()->closeNS();
    }
    qvDrainMainQueue();
    SeqImageBackground::setRecordMaker(nullptr);
    SeqImageBackground::setIndicatorHooks({});
    ImageBase::setWindowHooks({});
}

// ---- the movie window ----------------------------------------------------------------------

TEST(MovieWindow, recordingDateOfAMovieOfThisProgram)
{
    QTemporaryDir dir;
    const std::string own = dir.filePath("own.mov").toStdString(), other = dir.filePath("other.mov").toStdString();
    ASSERT_EQ(testmovie::writeGreyMovie(own, 10, 10, 64, 48,
                                        {{"com.apple.quicktime.software", "Qorvane"},
                                         {"com.apple.quicktime.creationdate", "2024-09-05T10:20:30Z"}}),
              0);
    ASSERT_EQ(testmovie::writeGreyMovie(other, 10, 10, 64, 48,
                                        {{"com.apple.quicktime.creationdate", "2024-09-05T10:20:30Z"}}),
              0);
    const double top = 1725531630.0;
    auto* c = new AVMovieWindowController(QUrl::fromLocalFile(QString::fromStdString(own)));
    ASSERT_TRUE(c->creationDate().has_value());
    EXPECT_DOUBLE_EQ(c->topUnixSec(), top);
    // the content takes the movie's size; the frame stands at the origin
    EXPECT_EQ(c->window()->frame().x(), 0);
    EXPECT_NEAR(c->window()->frame().y(), 0, 8);   // the views' minimum height may add a few points
    // by clock time: 0.2 s into an image that started 0.3 s after the movie
    EXPECT_EQ(c->seekToSec(0.2, top + 0.3), 0);
    EXPECT_NEAR(c->curRelSec(), 0.5, 1e-6);         // clock seconds near 1.7e9 hold 0.3 to 1e-7
    EXPECT_EQ(c->seekToSec(0.2, top + 0.9), 256);   // 1.1 s lies past the 1 s movie
    EXPECT_NEAR(c->curRelSec(), 0.5, 1e-6);         // the player stays where it was
    c->window()->closeNS();

    auto* d = new AVMovieWindowController(QUrl::fromLocalFile(QString::fromStdString(other)));
    EXPECT_FALSE(d->creationDate().has_value());   // a date without this program's tag
    d->window()->closeNS();
}

// The new window's picture area holds the whole movie: the window was sized to the movie and
// the controls' height but not the space between them, so 6 rows of every movie were cut off.
TEST(MovieWindow, RegressionTheNewWindowShowsTheWholeMovie)
{
    QTemporaryDir dir;
    for (const QSize size : {QSize(64, 48), QSize(320, 240)}) {
        const std::string path =
            dir.filePath(QStringLiteral("whole%1.mov").arg(size.width())).toStdString();
        ASSERT_EQ(testmovie::writeGreyMovie(path, 10, 10, size.width(), size.height(), {}), 0);
        auto* c = new AVMovieWindowController(QUrl::fromLocalFile(QString::fromStdString(path)));
        ASSERT_NE(c->playerView(), nullptr);
        c->window()->show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QRect area = c->playerView()->pictureArea();
        EXPECT_GE(area.width(), size.width()) << size.width();
        EXPECT_GE(area.height(), size.height()) << size.width();
        EXPECT_LE(area.height(), size.height() + 1) << "no band above and below the movie";
        c->window()->closeNS();
        qvDrainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(MovieWindow, followsAnImageWindowInTimeAndIsOfferedAsItsTimeLink)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("follow.mov").toStdString();
    ASSERT_EQ(testmovie::writeGreyMovie(path, 10, 10, 64, 48, {}), 0);   // 1 s
    auto* movie = new AVMovieWindowController(QUrl::fromLocalFile(QString::fromStdString(path)));
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 4, 1, 4, 1, nullptr, nullptr, 0), 0);
    img.timeUnitMs = 1.0;
    img.timeOffsetMs = 0.0;
    img.setLapseInterval(200);   // frame f at 0.2 f s
    img.recordTimeSec = 0;       // no clock time: the movie goes to the image's own seconds
    img.recordTimeFraction = 0;
    {
        BioImageWindow window(&img);   // installs the seekable windows and the link partners
        const ImageLinkCandidates partners = imageLinkCandidates()(&img);
        const auto offered = std::find_if(partners.timeLinks.begin(), partners.timeLinks.end(),
                                          [&](const auto& t) { return t.record == movie->seqLink(); });
        ASSERT_NE(offered, partners.timeLinks.end());
        EXPECT_EQ(offered->title, movie->window()->title());

        Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());   // automatic, the default
        img.setFrame(3, false);
        EXPECT_EQ(syncLinkedWindows(&img), 0);
        EXPECT_NEAR(movie->curRelSec(), 0.6, 1e-6);

        Pref(QStringLiteral("autoSeqLink")).setValue(false);
        EXPECT_EQ(syncLinkedWindows(&img), 256) << "no explicit link yet";
        linkRecords(&img.seqLink, movie->seqLink());
        img.seqLink.timeOffsetSec = 0.1;
        img.setFrame(1, false);
        EXPECT_EQ(syncLinkedWindows(&img), 0);
        EXPECT_NEAR(movie->curRelSec(), 0.3, 1e-6) << "the frame's time shifted by the link's offset";

        movie->window()->closeNS();
        qvDrainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(img.seqLink.linkedTo, nullptr) << "the closed movie takes its link with it";
        EXPECT_EQ(syncLinkedWindows(&img), 256);
        Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
        for (const SeekableWindow& w : seekableWindows()())
            EXPECT_EQ(w.owner, img.seqLink.owner) << "only the image window is left to seek";
    }
}

// A movie window followed an image whose frames have no times at a made-up millisecond a
// frame (frame 300 sent it to 0.3 s). With the windows the program installs, the movie stays
// where it is and the Log says why, once; an image window with times follows by frame.
TEST(MovieWindow, RegressionDoesNotFollowFramesWithoutTimes)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("still.mov").toStdString();
    ASSERT_EQ(testmovie::writeGreyMovie(path, 10, 10, 64, 48, {}), 0);   // 1 s
    auto* movie = new AVMovieWindowController(QUrl::fromLocalFile(QString::fromStdString(path)));
    SeqImageOffline untimed(1), timed(1);
    for (SeqImageOffline* img : {&untimed, &timed})
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 4, 1, 6, 1, nullptr, nullptr, 0), 0);
    untimed.timeStamps.clear();
    untimed.lapseIntervalSet = false;
    untimed.recordTimeSec = 0;
    untimed.recordTimeFraction = 0;
    timed.timeUnitMs = 1.0;
    timed.setLapseInterval(200);
    ASSERT_FALSE(untimed.hasFrameTimes());
    QStringList logged;
    setLogAppender([&](const QString& text) { logged << text; });
    {
        BioImageWindow untimedWindow(&untimed), timedWindow(&timed);   // install the seekable windows
        Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
        const double movieAt = movie->curRelSec();
        for (int64_t frame : {5, 4}) {
            untimed.setFrame(frame, false);
            EXPECT_EQ(syncLinkedWindows(&untimed), 0);
            qvDrainMainQueue();
            EXPECT_NEAR(movie->curRelSec(), movieAt, 1e-9) << "the movie stays";
            EXPECT_EQ(timed.currentFrame, frame) << "the image with times follows by frame";
        }
        movie->window()->closeNS();
        qvDrainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(logged.size(), 1) << logged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(logged.value(0).contains(QStringLiteral("have no times"))) << logged.value(0).toStdString();
    setLogAppender(nullptr);
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
}

// ---- button pictures -----------------------------------------------------------------------

TEST(ButtonIcons, everyNameHasAPicture)
{
    (void)buttonIconName(1);   // registers the pictures
    for (int kind = 1; kind <= 13; ++kind)
        for (float version : {1008.0f, 1012.01f, 1012.02f, 1400.0f})
            for (bool dark : {false, true}) {
                const QString name = buttonIconNameFor(kind, version, dark);
                const ImageNS picture = ImageNS::named(name);
                ASSERT_FALSE(picture.isNull()) << name.toStdString();
                EXPECT_EQ(picture.size(), QSizeF(48, 48)) << name.toStdString();
            }
}

#include "tests/support/saveQuestionAnswerer.h"
#include "ui/MyTextEditWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QTextEdit>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLabel>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <latch>
#include <thread>

#include "ui/QVControl.h"
#include "ui/TextViewNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

namespace fs = std::filesystem;

namespace {

class TestTextWindow : public MyTextEditWindow {
public:
    int panels = 0;
    QUrl panelAnswer;
    void beginSavePanel(std::function<void(const QUrl&)> done) override
    {
        ++panels;
        done(panelAnswer);
    }
};

QString readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
}

int64_t send(MyTextEditWindow& w, int64_t code)
{
    messageT m;
    m.code = code;
    return w.doCommand(&m);
}

fileT fileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

// A save panel that, like the real sheet, ends only after its beginning has returned: each
// answer in turn comes from the event loop, and `whenCancelled` runs as an empty answer is given.
class SheetPanelTextWindow : public MyTextEditWindow {
public:
    int panels = 0;
    int keptAtSessionEnd = 0;
    void keepAtSessionEnd() override { ++keptAtSessionEnd; }
    QList<QUrl> answers;
    std::function<void()> whenCancelled;
    void beginSavePanel(std::function<void(const QUrl&)> done) override
    {
        ++panels;
        const QUrl answer = answers.isEmpty() ? QUrl() : answers.takeFirst();
        QTimer::singleShot(0, [this, done, answer] {
            if (answer.isEmpty() && whenCancelled)
                whenCancelled();
            done(answer);
        });
    }
};

// Collects the alerts the window raises and answers them.
struct AlertRecorder {
    QStringList texts;
    bool pressCancel = true;
    AlertRecorder()
    {
        setAlertHandler([this](const AlertRequest& r) {
            texts << r.text;
            return pressCancel && r.withCancel;
        });
    }
    ~AlertRecorder() { setAlertHandler({}); }
};

// Clicks the button with `tag` of the save question as soon as it shows.
void answerSaveQuestion(int64_t tag, bool* cancelWasHidden = nullptr, QString* question = nullptr)
{
    clickSaveQuestionButton(tag, [=](QWidget* content) {
        if (cancelWasHidden)
            *cancelWasHidden = viewWithTagNS(content, 3)->isHidden();
        if (question)
            *question = qobject_cast<QLabel*>(viewWithTagNS(content, 100))->text();
    });
}

// A question nobody answered ends with an item no button has.
struct UnansweredWatchdog : QuestionWatchdog {
    UnansweredWatchdog() : QuestionWatchdog(-999) {}
};

} // namespace

class TextWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
};

TEST_F(TextWindowTest, PlainTextSavesAndReopensWithTheSameText)
{
    TestTextWindow w;
    ASSERT_EQ(w.openWindow(rectT<double>(60, 60, 300, 200), "untitled", true), 0);
    ASSERT_NE(w.textview, nullptr);
    w.appendCText("Gr\xC3\xBC\xC3\x9F" "e, caf\xC3\xA9\n\tsecond line \xE2\x82\xAC\n");
    w.printf("%d ROIs in %@\n", 3, QString("cell 1"));
    EXPECT_TRUE(w.isDirty_);
    const QString text = w.text();

    ASSERT_EQ(w.saveToFile(fileAt(path("notes.txt")), true), 0);
    EXPECT_FALSE(w.isDirty_);
    EXPECT_EQ(readAll(path("notes.txt")), text);
    EXPECT_EQ(w.window()->title(), "notes"); // the name without extension after a save
    EXPECT_EQ(w.fileModTime, w.file.getLastModificationTime());
    EXPECT_GT(w.fileModTime, 3600u * 24 * 365 * 66); // seconds since 1904

    TestTextWindow back;
    EXPECT_EQ(back.openFile(fileAt(path("notes.txt"))), 0);
    EXPECT_EQ(back.text(), text);
    EXPECT_FALSE(back.isDirty_);
    EXPECT_EQ(back.window()->title(), "notes.txt"); // the full name after an open
}

TEST_F(TextWindowTest, RichTextSavesAsPackageAndReopensWithFormats)
{
    RtfDocument doc;
    RtfCharFormat title;
    title.fontFamily = "DejaVu Serif";
    title.pointSize = 18;
    title.bold = true;
    RtfCharFormat red;
    red.fontFamily = "DejaVu Sans";
    red.pointSize = 10;
    red.italic = true;
    red.underline = true;
    red.color = RtfColor{200, 0, 0};
    red.background = RtfColor{255, 255, 160};
    doc.appendText("Results", title, RtfAlignment::Center);
    doc.appendText("\nmean ", red, RtfAlignment::Right);
    doc.appendText("12.5 \xC2\xB5m", title, RtfAlignment::Right);
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        picture.save(&b, "PNG");
    }
    doc.attachments.append({"trace.png", png});
    doc.paragraphs.last().runs.append(RtfRun{QString(QChar(0xFFFC)), red, "trace.png", 40, 30});

    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 200), "rich", false);
    w.textview->setRichText(doc);
    w.isDirty_ = true;
    ASSERT_EQ(w.saveToFile(fileAt(path("Report.rtfd")), false), 0);
    EXPECT_TRUE(fs::is_directory(path("Report.rtfd").toStdString()));
    EXPECT_TRUE(fs::is_regular_file(path("Report.rtfd/TXT.rtf").toStdString()));

    TestTextWindow back;
    back.openFile(fileAt(path("Report.rtfd")));
    EXPECT_EQ(back.text(), w.text());
    const RtfDocument r = back.textview->richText();
    ASSERT_EQ(r.paragraphs.size(), 2);
    EXPECT_EQ(r.paragraphs[0].alignment, RtfAlignment::Center);
    EXPECT_EQ(r.paragraphs[1].alignment, RtfAlignment::Right);
    ASSERT_EQ(r.paragraphs[1].runs.size(), 3);
    const RtfRun& mean = r.paragraphs[1].runs[0];
    EXPECT_EQ(mean.text, "mean ");
    EXPECT_EQ(mean.format, red);
    EXPECT_EQ(r.paragraphs[1].runs[1].format, title);
    EXPECT_EQ(r.paragraphs[0].runs[0].format, title);
    const RtfRun& pic = r.paragraphs[1].runs[2];
    ASSERT_TRUE(pic.isAttachment());
    EXPECT_DOUBLE_EQ(pic.attachmentWidth, 40);
    ASSERT_NE(r.attachmentNamed(pic.attachment), nullptr);
    EXPECT_EQ(r.attachmentNamed(pic.attachment)->data, png); // the picture's bytes are kept

    // The same through a flat .rtf file with the picture inside.
    ASSERT_EQ(back.saveToFile(fileAt(path("Report.rtf")), false), 0);
    TestTextWindow flat;
    flat.openFile(fileAt(path("Report.rtf")));
    EXPECT_EQ(flat.text(), w.text());
    const RtfDocument f = flat.textview->richText();
    ASSERT_EQ(f.attachments.size(), 1);
    EXPECT_EQ(QImage::fromData(f.attachments[0].data).pixelColor(3, 3), QColor(10, 200, 30));
}

TEST_F(TextWindowTest, AppendsFromSeveralThreadsArriveInOrder)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "log", true);
    constexpr int kThreads = 4, kLines = 150;
    // The threads start appending together (a gate, not a spin: on a busy machine spinning
    // threads would starve the ones still starting).
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kLines; ++i)
                w.printf("T%d %d\n", t, i);
        });
    for (auto& th : threads)
        th.join();
    const int expected = kThreads * kLines;
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return w.text().count(QLatin1Char('\n')) >= expected; },
                                    dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC)));
    QList<int> next(kThreads, 0);
    const QStringList lines = w.text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), expected);
    for (const QString& line : lines) {
        const QStringList parts = line.mid(1).split(' ');
        const int t = parts[0].toInt(), i = parts[1].toInt();
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    EXPECT_TRUE(w.isDirty_);
    // The new end is scrolled into view.
    QApplication::processEvents();
    QScrollBar* sb = w.textview->verticalScrollBar();
    EXPECT_GT(sb->value(), 0);
    QTextCursor end(w.textview->document());
    end.movePosition(QTextCursor::End);
    const QRect r = w.textview->cursorRect(end);
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), w.textview->viewport()->height());
}

// Regression: the text part kept a plain pointer to the view its closed window deleted; the next
// line written to the window (the Log's, from anywhere in the program) wrote into freed memory.
TEST_F(TextWindowTest, AppendingAfterTheClosedWindowWasDeletedWritesNothing)
{
    TestTextWindow w;
    ASSERT_EQ(w.openWindow(rectT<double>(60, 60, 300, 120), "closed", true), 0);
    QPointer<TextViewNS> view = w.textview.data();
    ASSERT_TRUE(view);
    w.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(view) << "the closed window's view is deleted with it";
    EXPECT_FALSE(w.textview);
    w.appendString(QStringLiteral("late line\n"));
    w.printf("%s", "another\n");
    EXPECT_EQ(w.text(), QString());
    send(w, 30045);   // Clear
    qvDrainMainQueue();
}

TEST_F(TextWindowTest, AppendingRulesForEmptyAndInvalidText)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", false);
    w.printf("%s", "");
    EXPECT_FALSE(w.isDirty_); // nothing appended, nothing changed
    EXPECT_EQ(w.text(), "");
    w.appendChars(3, "\xC3\x28x"); // not UTF-8
    EXPECT_EQ(w.text(), "");
    w.appendChars(2, "\xE2\x82"); // cut in the middle of a character
    EXPECT_EQ(w.text(), "");
    EXPECT_FALSE(w.isDirty_);
    w.appendChars(5, "ab\0cd");
    EXPECT_EQ(w.text(), "ab");
    EXPECT_TRUE(w.isDirty_);
    w.appendCText(nullptr);
    EXPECT_EQ(w.text(), "ab");
    send(w, 30045); // Clear
    EXPECT_EQ(w.text(), "");
    EXPECT_TRUE(w.isDirty_);
}

TEST_F(TextWindowTest, SaveOnAnUnchangedWindowWritesNothing)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", false);
    w.file.setURL(QUrl::fromLocalFile(path("never.rtfd")));
    EXPECT_EQ(send(w, 30005), 270); // Save is not available
    EXPECT_EQ(send(w, 30006), 0);
    EXPECT_FALSE(fs::exists(path("never.rtfd").toStdString()));
    EXPECT_EQ(w.panels, 0);
}

TEST_F(TextWindowTest, FileChangedByAnotherProgramAsksBeforeOverwriting)
{
    writeAll(path("shared.txt"), "original\n");
    TestTextWindow w;
    w.openFile(fileAt(path("shared.txt")));
    w.appendCText("mine\n");
    // Another program writes the file a little later.
    writeAll(path("shared.txt"), "theirs\n");
    const auto p = path("shared.txt").toStdString();
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(30));

    AlertRecorder alerts;
    alerts.pressCancel = true;
    EXPECT_EQ(send(w, 30006), 257);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], "'shared.txt' has been modified by another application.  Overwrite?");
    EXPECT_EQ(readAll(path("shared.txt")), "theirs\n"); // untouched
    EXPECT_TRUE(w.isDirty_);

    alerts.pressCancel = false;
    EXPECT_EQ(w.saveToFile(w.file, true), 0);
    EXPECT_EQ(readAll(path("shared.txt")), "original\nmine\n");
    EXPECT_EQ(alerts.texts.size(), 2);
    // Saved and unchanged since: no question the next time.
    w.appendCText("more\n");
    EXPECT_EQ(w.saveToFile(w.file, true), 0);
    EXPECT_EQ(alerts.texts.size(), 2);
}

TEST_F(TextWindowTest, SavingToAnotherFileNeverAsks)
{
    writeAll(path("a.txt"), "a\n");
    writeAll(path("other.txt"), "other\n");
    TestTextWindow w;
    w.openFile(fileAt(path("a.txt")));
    fs::last_write_time(path("a.txt").toStdString(), fs::last_write_time(path("a.txt").toStdString()) + std::chrono::seconds(30));
    w.appendCText("b\n");
    AlertRecorder alerts;
    EXPECT_EQ(w.saveToFile(fileAt(path("other.txt")), true), 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_EQ(readAll(path("other.txt")), "a\nb\n");
    EXPECT_EQ(w.file.fileName(), "other.txt");
}

TEST_F(TextWindowTest, SaveOfAPackageOrAnUnnamedWindowGoesThroughTheSavePanel)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", false);
    w.appendCText("first\n");
    // No file yet: Save asks for a name.
    w.panelAnswer = QUrl::fromLocalFile(path("Named.rtfd"));
    EXPECT_EQ(send(w, 30006), 0);
    EXPECT_EQ(w.panels, 1);
    EXPECT_TRUE(fs::is_directory(path("Named.rtfd").toStdString()));
    EXPECT_FALSE(w.isDirty_);
    // A package (a folder) stands at the file's path: Save goes through the panel again.
    w.appendCText("second\n");
    w.panelAnswer = QUrl(); // cancelled
    EXPECT_EQ(send(w, 30006), 0);
    EXPECT_EQ(w.panels, 2);
    EXPECT_TRUE(w.isDirty_);
    // Save As of an empty text: 256 and no panel.
    TestTextWindow empty;
    empty.openWindow(rectT<double>(60, 60, 300, 120), "t", false);
    EXPECT_EQ(send(empty, 30007), 270);
    EXPECT_EQ(send(empty, 30008), 256);
    EXPECT_EQ(empty.panels, 0);
}

TEST_F(TextWindowTest, UnreadableOrNonTextFilesOpenEmpty)
{
    writeAll(path("binary.dat"), QByteArray("\xFF\xFE\x00\xC3", 4));
    TestTextWindow w;
    EXPECT_EQ(w.openFile(fileAt(path("binary.dat"))), 0);
    EXPECT_EQ(w.text(), "");
    EXPECT_EQ(w.openFile(fileAt(path("missing.txt"))), 0);
    EXPECT_EQ(w.text(), "");
    EXPECT_EQ(w.window()->title(), "missing.txt");
}

TEST_F(TextWindowTest, SelectAllPutsTheTextOnTheClipboard)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", false);
    w.appendCText("clip me\nall of it");
    QApplication::clipboard()->clear();
    EXPECT_EQ(send(w, 30046), 0);
    EXPECT_EQ(send(w, 30047), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), "clip me\nall of it");
    // Cut everything: the window counts as unchanged again.
    EXPECT_EQ(send(w, 30029), 0);
    EXPECT_EQ(w.text(), "");
    EXPECT_FALSE(w.isDirty_);
    EXPECT_EQ(send(w, 30037), 0); // Paste
    EXPECT_EQ(w.text(), "clip me\nall of it");
    EXPECT_TRUE(w.isDirty_);
}

TEST_F(TextWindowTest, SaveQuestionCancelDropAndSave)
{
    UnansweredWatchdog watchdog;
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", true);
    EXPECT_EQ(w.askSaveChanges(true), 0); // nothing to save: no question

    w.file.setURL(QUrl::fromLocalFile(path("q.rtfd")));
    w.appendCText("keep?");
    QString question;
    bool cancelHidden = true;
    answerSaveQuestion(3, &cancelHidden, &question);
    EXPECT_EQ(w.askSaveChanges(true), 257);
    EXPECT_FALSE(cancelHidden);
    EXPECT_EQ(question, "The content of \"q.rtfd\" is not saved.  Save?");
    EXPECT_FALSE(fs::exists(path("q.rtfd").toStdString()));

    answerSaveQuestion(2); // don't save
    EXPECT_EQ(w.askSaveChanges(true), 0);
    EXPECT_FALSE(fs::exists(path("q.rtfd").toStdString()));
    EXPECT_TRUE(w.isDirty_);

    answerSaveQuestion(1); // save
    EXPECT_EQ(w.askSaveChanges(true), 0);
    EXPECT_TRUE(fs::is_directory(path("q.rtfd").toStdString()));
    EXPECT_FALSE(w.isDirty_);
}

TEST_F(TextWindowTest, QuitAsksOnceWithoutCancel)
{
    UnansweredWatchdog watchdog;
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", true);
    w.file.setURL(QUrl::fromLocalFile(path("quit.rtfd")));
    w.appendCText("unsaved");
    bool cancelHidden = false;
    answerSaveQuestion(1, &cancelHidden);
    EXPECT_EQ(send(w, 30004), 0);
    EXPECT_TRUE(cancelHidden);
    EXPECT_TRUE(fs::is_directory(path("quit.rtfd").toStdString()));

    TestTextWindow closed; // never opened: the broadcast asks nothing
    closed.appendCText("x");
    EXPECT_EQ(send(closed, 30004), 0);
}

TEST_F(TextWindowTest, QuitWaitsForTheSavePanelItsQuestionBegan)
{
    UnansweredWatchdog watchdog;
    // The text was last saved as a package, so Save asks for a name: the quit's question, answered
    // Save, begins the panel, and the quit goes on (closing the window) only once it has saved.
    SheetPanelTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", true);
    w.appendCText("first\n");
    w.answers = {QUrl::fromLocalFile(path("Notes.rtfd"))};
    EXPECT_EQ(send(w, 30008), 0);
    for (QDeadlineTimer deadline(20000); w.isSavePanelRunning() && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_FALSE(w.isSavePanelRunning());
    ASSERT_TRUE(fs::is_directory(path("Notes.rtfd").toStdString()));
    w.appendCText("typed after\n");
    w.answers = {QUrl::fromLocalFile(path("Kept.rtfd"))};
    answerSaveQuestion(1);
    EXPECT_EQ(send(w, 30004), 0);
    EXPECT_FALSE(w.isSavePanelRunning());
    EXPECT_FALSE(w.isDirty_);
    EXPECT_EQ(w.panels, 2);
    ASSERT_TRUE(fs::is_directory(path("Kept.rtfd").toStdString()));
    // Written as the reader of the program's packages reads it back.
    TestTextWindow reread;
    reread.openFile(fileAt(path("Kept.rtfd")));
    EXPECT_EQ(reread.text(), "first\ntyped after\n");

    // A panel cancelled at quit asks the question again: Save there saves, nothing is dropped
    // unasked.
    SheetPanelTextWindow again;
    again.openWindow(rectT<double>(60, 60, 300, 120), "t", true);
    again.appendCText("unnamed text");
    again.answers = {QUrl(), QUrl::fromLocalFile(path("Second.rtfd"))};
    int questions = 1;
    again.whenCancelled = [&questions] {
        ++questions;
        answerSaveQuestion(1);
    };
    answerSaveQuestion(1);
    EXPECT_EQ(send(again, 30004), 0);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(again.panels, 2);
    EXPECT_FALSE(again.isDirty_);
    EXPECT_TRUE(fs::is_directory(path("Second.rtfd").toStdString()));

    // The session's end cancelling the panel at quit asks nothing more: the text is kept as the
    // session's end keeps unsaved work.
    {
        struct EndCancelling {
            ~EndCancelling() { ModalLoopNS::endCancelling(); }
        } endCancelling;
        SheetPanelTextWindow ended;
        ended.openWindow(rectT<double>(60, 60, 300, 120), "t", true);
        ended.appendCText("typed before the logout");
        ended.answers = {QUrl()};
        ended.whenCancelled = [] { ModalLoopNS::cancelAll(); };
        answerSaveQuestion(1);
        EXPECT_EQ(send(ended, 30004), 0);
        EXPECT_EQ(ended.panels, 1);
        EXPECT_EQ(ended.keptAtSessionEnd, 1);
    }

    // Don't Save at the quit begins no panel and drops the changes, as the user chose.
    SheetPanelTextWindow dropped;
    dropped.openWindow(rectT<double>(60, 60, 300, 120), "t", true);
    dropped.appendCText("not wanted");
    answerSaveQuestion(2);
    EXPECT_EQ(send(dropped, 30004), 0);
    EXPECT_EQ(dropped.panels, 0);
}

TEST_F(TextWindowTest, ResizeKeepsTheTextViewFillingTheWindow)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 200), "t", true);
    vec2<double> size(5, 500);
    w.resizeContent(size, true);
    EXPECT_EQ(size.x, 20.0);
    EXPECT_EQ(size.y, 500.0);
    QApplication::processEvents();
    EXPECT_EQ(w.contentView(), static_cast<QWidget*>(w.textview));
    EXPECT_EQ(w.textview->height(), 500);
}

TEST(TextView, TagsAndTheInputPathAppends)
{
    TextViewNS v;
    v.setTag(42);
    EXPECT_EQ(v.tag(), 42);
    EXPECT_EQ(QVControl::tagOf(&v), 42);
    QTextEdit plain;
    appendText(&plain, "one");
    appendText(&plain, " two");
    EXPECT_EQ(plain.toPlainText(), "one two");
    EXPECT_TRUE(plain.document()->isUndoAvailable()); // through the input path: undoable
    plain.undo();
    EXPECT_NE(plain.toPlainText(), "one two");
    setText(&plain, "replaced");
    EXPECT_EQ(plain.toPlainText(), "replaced");
    v.appendText("direct");
    EXPECT_EQ(v.toPlainText(), "direct");
    EXPECT_FALSE(v.document()->isUndoAvailable()); // appends leave no undo record
}

TEST_F(TextWindowTest, SaveKeepsATextFileAText)
{
    writeAll(path("plain.txt"), "line 1\n");
    TestTextWindow w;
    w.openFile(fileAt(path("plain.txt")));
    w.appendCText("line 2\n");
    EXPECT_EQ(send(w, 30006), 0);
    EXPECT_TRUE(fs::is_regular_file(path("plain.txt").toStdString()));
    EXPECT_EQ(readAll(path("plain.txt")), "line 1\nline 2\n");
}

TEST_F(TextWindowTest, AppendTextBringsTheWindowForwardOnlyWhenAsked)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 120), "t", false);
    w.hide();
    ASSERT_FALSE(w.window()->isVisibleNS());
    w.appendText(false, "quiet");
    EXPECT_FALSE(w.window()->isVisibleNS());
    EXPECT_EQ(w.text(), "quiet");
    EXPECT_TRUE(w.isDirty_);

    w.isDirty_ = false;
    w.appendText(true, "");  // shown, but an empty text changes nothing
    EXPECT_TRUE(w.window()->isVisibleNS());
    EXPECT_FALSE(w.isDirty_);
    EXPECT_EQ(w.text(), "quiet");

    w.hide();
    w.appendText(true, " loud");
    EXPECT_TRUE(w.window()->isVisibleNS());
    EXPECT_EQ(w.text(), "quiet loud");
    EXPECT_TRUE(w.isDirty_);
}

// Classic text styles on a range of the text: families by font number (every unknown number is
// Times), face bits, size and colour; the characters outside the range keep theirs.
TEST_F(TextWindowTest, ClassicStylesSetTheRangesAttributes)
{
    TestTextWindow w;
    ASSERT_EQ(w.openWindow(rectT<double>(40, 40, 300, 200), "Log", false), 0);
    MyTextEditWindow::TextStyle st;
    st.size = 9;
    EXPECT_EQ(w.setStyle(MyTextEditWindow::kStyleSize, st, 0, 3), 0);   // an empty text: nothing
    EXPECT_EQ(w.text(), "");
    w.appendText(false, "abcdefghij");
    auto* view = qobject_cast<QTextEdit*>(w.textview);
    ASSERT_NE(view, nullptr);
    // The format of character i (a cursor after it).
    auto formatAt = [view](int i) {
        QTextCursor c(view->document());
        c.setPosition(i + 1);
        return c.charFormat();
    };
    const QString before = formatAt(0).font().family();
    const struct {
        int16_t font;
        const char* family;
    } fonts[] = {{20, "Times"}, {2, "Times"}, {3, "Geneva"}, {4, "Monaco"}, {21, "Helvetica"}, {22, "Courier"},
                 {23, "Symbol"}};
    for (const auto& f : fonts) {
        st.font = f.font;
        st.size = 14;
        EXPECT_EQ(w.setStyle(MyTextEditWindow::kStyleFont | MyTextEditWindow::kStyleSize, st, 1, 4), 0);
        // Characters first + 1 .. last: 2 to 4.
        for (int i : {2, 3, 4}) {
            EXPECT_EQ(formatAt(i).font().families().value(0), f.family) << f.font << " at " << i;
            EXPECT_EQ(formatAt(i).font().pointSizeF(), 14.0);
        }
        for (int i : {1, 5})
            EXPECT_EQ(formatAt(i).font().family(), before) << i;
    }
    st.face = 0x01 | 0x04 | 0x20;
    st.red = 65535, st.green = 0, st.blue = 32768;
    EXPECT_EQ(w.setStyle(MyTextEditWindow::kStyleFace | MyTextEditWindow::kStyleColor, st, 5, 7), 0);
    for (int i : {6, 7}) {
        const QTextCharFormat f = formatAt(i);
        EXPECT_TRUE(f.font().bold());
        EXPECT_FALSE(f.font().italic());
        EXPECT_TRUE(f.fontUnderline());
        EXPECT_EQ(f.font().stretch(), int(QFont::Condensed));
        EXPECT_EQ(f.foreground().color().red(), 255);
        EXPECT_EQ(f.foreground().color().green(), 0);
        EXPECT_EQ(f.foreground().color().blue(), 128);
    }
    EXPECT_FALSE(formatAt(5).fontUnderline());
    EXPECT_FALSE(formatAt(8).font().bold());
    // A size of 0 sets no font: the face's underline still applies.
    st.size = 0;
    st.face = 0x04;
    EXPECT_EQ(w.setStyle(MyTextEditWindow::kStyleSize | MyTextEditWindow::kStyleFace, st, 8, 9), 0);
    EXPECT_TRUE(formatAt(9).fontUnderline());
    EXPECT_FALSE(formatAt(9).font().bold());
    w.appendFormat(false, "%s=%d", "n", 7);
    EXPECT_EQ(w.text(), "abcdefghijn=7");
    w.close();
}


namespace {

// A 3 x 2 picture whose every pixel differs, so a picture read back shows any change of size,
// order or colour.
QImage knownPicture()
{
    QImage img(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixelColor(x, y, QColor(40 * x + 20, 100 * y + 50, 200 - 30 * x - 60 * y));
    return img;
}

QByteArray encoded(const QImage& img, const char* format)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return bytes;
}

// Whether `img` has the pixels of knownPicture().
bool isKnownPicture(const QImage& img)
{
    const QImage want = knownPicture();
    if (img.size() != want.size())
        return false;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            if (img.pixelColor(x, y).rgb() != want.pixelColor(x, y).rgb())
                return false;
    return true;
}

// The names of the picture files in an RTFD package (all but its text).
QStringList packagePictures(const QString& package)
{
    QStringList names;
    for (const auto& e : fs::directory_iterator(package.toStdString()))
        if (e.path().filename() != "TXT.rtf")
            names << QString::fromStdString(e.path().filename().string());
    names.sort();
    return names;
}

struct PastedPictureCase {
    const char* name;
    std::function<QMimeData*(const QString& folder)> offer;
    const char* savedAs; // the picture file the package holds
};

class PastedPictureTest : public TextWindowTest, public ::testing::WithParamInterface<PastedPictureCase> {};

} // namespace

// What the pasteboard holds as a picture goes into the text as one (the view imports graphics),
// and a save as a package writes it as a picture file of the same pixels, which reopens.
TEST_P(PastedPictureTest, PasteInsertsThePictureThatAPackageKeeps)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 200), "t", false);
    w.appendCText("trace: ");
    QApplication::clipboard()->setMimeData(GetParam().offer(dir.path()));
    EXPECT_TRUE(w.textview->canPaste());
    EXPECT_EQ(send(w, 30037), 0); // Paste
    EXPECT_EQ(w.text(), QStringLiteral("trace: ") + QChar(0xFFFC));
    EXPECT_TRUE(w.isDirty_);

    ASSERT_EQ(w.saveToFile(fileAt(path("Pasted.rtfd")), false), 0);
    const QStringList files = packagePictures(path("Pasted.rtfd"));
    ASSERT_EQ(files, QStringList{QString::fromLatin1(GetParam().savedAs)});
    QImage saved(path("Pasted.rtfd/") + files[0]);
    EXPECT_TRUE(isKnownPicture(saved));

    TestTextWindow back;
    back.openFile(fileAt(path("Pasted.rtfd")));
    EXPECT_EQ(back.text(), w.text());
    const RtfDocument r = back.textview->richText();
    ASSERT_EQ(r.attachments.size(), 1);
    EXPECT_TRUE(isKnownPicture(QImage::fromData(r.attachments[0].data)));
}

INSTANTIATE_TEST_SUITE_P(
    Offers, PastedPictureTest,
    ::testing::Values(
        // The program's own copies (a plot, an image window) offer TIFF and PNG bytes.
        PastedPictureCase{"ProgramsCopy",
                          [](const QString&) {
                              auto* m = new QMimeData;
                              m->setData("image/tiff", encoded(knownPicture(), "TIFF"));
                              m->setData("image/png", encoded(knownPicture(), "PNG"));
                              return m;
                          },
                          "Pasted Graphic.png"},
        // A TIFF alone is saved as PNG.
        PastedPictureCase{"TiffOnly",
                          [](const QString&) {
                              auto* m = new QMimeData;
                              m->setData("image/tiff", encoded(knownPicture(), "TIFF"));
                              return m;
                          },
                          "Pasted Graphic.png"},
        // Another Qt program's image.
        PastedPictureCase{"ImageOfAnotherProgram",
                          [](const QString&) {
                              auto* m = new QMimeData;
                              m->setImageData(knownPicture());
                              return m;
                          },
                          "Pasted Graphic.png"},
        // An image file copied in a file manager.
        PastedPictureCase{"ImageFile",
                          [](const QString& folder) {
                              const QString file = folder + "/cell.png";
                              writeAll(file, encoded(knownPicture(), "PNG"));
                              auto* m = new QMimeData;
                              m->setUrls({QUrl::fromLocalFile(file)});
                              m->setText(file);
                              return m;
                          },
                          "Pasted Graphic.png"}),
    [](const ::testing::TestParamInfo<PastedPictureCase>& info) { return std::string(info.param.name); });

// Pictures pasted twice get names of their own; a file that is no picture still pastes as its
// name, and rich text keeps going in as text.
TEST_F(TextWindowTest, PastedPicturesAreNamedApartAndOtherOffersStayText)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 200), "t", false);
    auto pngOffer = [] {
        auto* m = new QMimeData;
        m->setData("image/png", encoded(knownPicture(), "PNG"));
        return m;
    };
    QApplication::clipboard()->setMimeData(pngOffer());
    send(w, 30037);
    QApplication::clipboard()->setMimeData(pngOffer());
    send(w, 30037);
    ASSERT_EQ(w.saveToFile(fileAt(path("Two.rtfd")), false), 0);
    EXPECT_EQ(packagePictures(path("Two.rtfd")), (QStringList{"Pasted Graphic 2.png", "Pasted Graphic.png"}));

    const QString notes = path("notes.dat");
    writeAll(notes, "not a picture");
    auto* file = new QMimeData;
    file->setUrls({QUrl::fromLocalFile(notes)});
    file->setText(notes);
    QApplication::clipboard()->setMimeData(file);
    send(w, 30037);
    EXPECT_TRUE(w.text().endsWith(notes));

    auto* html = new QMimeData;
    html->setHtml("<b>bold</b>");
    html->setData("image/png", encoded(knownPicture(), "PNG"));
    QApplication::clipboard()->setMimeData(html);
    send(w, 30037);
    EXPECT_TRUE(w.text().endsWith("bold"));
}

// A picture file dragged from a file browser is taken at the drop as a picture with the file's
// bytes.
TEST_F(TextWindowTest, DroppedPictureFileGoesIntoTheText)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 200), "t", true);
    const QString png = path("cell.png");
    writeAll(png, encoded(knownPicture(), "PNG"));
    QWidget* viewport = w.textview->viewport();
    const QPoint at(20, 20);

    QMimeData picture;
    picture.setUrls({QUrl::fromLocalFile(png)});
    QDragEnterEvent enter(at, Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(w.text(), QString(QChar(0xFFFC)));
    const RtfDocument r = w.textview->richText();
    ASSERT_EQ(r.attachments.size(), 1);
    EXPECT_EQ(r.attachments[0].data, encoded(knownPicture(), "PNG")); // the file's own bytes
}

// A text file saved back holds the characters it was read with: no-break spaces and line
// separators stay what they are, and only the text appended is new.
TEST_F(TextWindowTest, PlainTextSaveKeepsTheCharactersOfTheFile)
{
    const QByteArray original = "20\xC2\xA0\xC2\xB0""C, 10\xC2\xA0\xC2\xB5m\nline\xE2\x80\xA8same paragraph\n";
    writeAll(path("chars.txt"), original);
    TestTextWindow w;
    w.openFile(fileAt(path("chars.txt")));
    w.appendCText("added\n");
    ASSERT_EQ(w.saveToFile(w.file, true), 0);
    std::ifstream in(path("chars.txt").toStdString(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(QByteArray::fromStdString(saved), original + "added\n");
}

// A text file whose text has taken a picture is not written as text on Save, which would drop the
// picture: Save asks for a name as Save As does, and the text file stays as it was.
TEST_F(TextWindowTest, SaveOfATextFileHoldingAPictureGoesThroughTheSavePanel)
{
    writeAll(path("note.txt"), "cells\n");
    TestTextWindow w;
    w.openFile(fileAt(path("note.txt")));
    w.appendCText("more\n");
    EXPECT_EQ(send(w, 30006), 0); // no picture: written as text
    EXPECT_EQ(w.panels, 0);
    EXPECT_EQ(readAll(path("note.txt")), "cells\nmore\n");

    auto* m = new QMimeData;
    m->setData("image/png", encoded(knownPicture(), "PNG"));
    QApplication::clipboard()->setMimeData(m);
    send(w, 30037);
    w.panelAnswer = QUrl::fromLocalFile(path("note.rtfd"));
    EXPECT_EQ(send(w, 30006), 0);
    EXPECT_EQ(w.panels, 1);
    EXPECT_EQ(readAll(path("note.txt")), "cells\nmore\n");
    ASSERT_EQ(packagePictures(path("note.rtfd")), QStringList{"Pasted Graphic.png"});
    EXPECT_TRUE(isKnownPicture(QImage(path("note.rtfd/Pasted Graphic.png"))));
    EXPECT_FALSE(w.isDirty_);
}

// A text file keeps the line ends it was read with when it is saved back, also on the lines
// added; a file that mixes them is saved with line feeds.
TEST_F(TextWindowTest, PlainTextSaveKeepsTheLineEndsOfTheFile)
{
    struct Case {
        QByteArray read, written;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\nc\r\nd"},
        {"a\rb\r", "a\rb\rc\rd"},
        {"a\nb\n", "a\nb\nc\nd"},
        {"a\r\nb\n", "a\nb\nc\nd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read.toStdString());
        writeAll(path("ends.txt"), c.read);
        TestTextWindow w;
        w.openFile(fileAt(path("ends.txt")));
        w.appendCText("c\nd");
        ASSERT_EQ(w.saveToFile(w.file, true), 0);
        std::ifstream in(path("ends.txt").toStdString(), std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(QByteArray::fromStdString(saved), c.written);
    }
}

// The scrolling text fills the window without a border: the column of pixels at its left edge is
// the text's background, not a frame line.
TEST_F(TextWindowTest, TextFillsTheWindowWithoutABorder)
{
    TestTextWindow w;
    w.openWindow(rectT<double>(60, 60, 300, 200), "t", true);
    QApplication::processEvents();
    const QImage shot = w.textview->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QRgb base = w.textview->viewport()->palette().color(QPalette::Base).rgb();
    for (int y = shot.height() / 4; y < 3 * shot.height() / 4; y += 7)
        EXPECT_EQ(shot.pixel(0, y), base) << "row " << y;
}

#include "app/ResultWindow.h"
#include "platform/gui/FontNS.h"

#include "scripting/spreadsheet.h"
#include "ui/TextViewNS.h"
#include "platform/gui/WindowNS.h"
#include "app/model/logText.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "core/rtfCodec.h"
#include "platform/dispatch/qvDispatch.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTextCursor>

namespace {

const rectT<double> kLaunchFrame(100, 100, 200, 300);
const char* const kLogFileName = "Qorvane Log.rtfd";

} // namespace

ResultWindow& ResultWindow::shared()
{
    static ResultWindow* log = new ResultWindow;   // lives until the process ends
    return *log;
}

ResultWindow::ResultWindow() { file.setName(QString::fromLatin1(kLogFileName)); }

ResultWindow::~ResultWindow() = default;

int64_t ResultWindow::openAtLaunch()
{
    const int64_t st = openWindow(kLaunchFrame, QStringLiteral("Log"), false);
    if (st == 0)
        installContextMenu();
    return st;
}

void ResultWindow::installContextMenu()
{
    if (!textview)
        return;
    textview->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(textview, &QWidget::customContextMenuRequested, textview, [this](const QPoint& at) {
        if (!textview)
            return;
        QMenu* menu = textview->createStandardContextMenu(at);
        const QList<QAction*> standard = menu->actions();
        auto* excel = new QAction(QStringLiteral("to Excel"), menu);
        excel->setData(QVariant::fromValue<qlonglong>(kToExcelTag));
        QObject::connect(excel, &QAction::triggered, excel, [this] { command(kToExcelTag); });
        menu->insertAction(standard.value(0), excel);
        menu->insertSeparator(standard.value(0));
        menu->exec(textview->mapToGlobal(at));
        delete menu;
    });
}

void ResultWindow::trimAndAppendStartLine(const QDateTime& now)
{
    if (!textview)
        return;
    const QString text = textview->toPlainText();
    const qsizetype cut = logTrimLength(text);
    if (cut >= 0) {
        QTextCursor c(textview->document());
        c.setPosition(0);
        c.setPosition(int(cut), QTextCursor::KeepAnchor);
        c.insertText(QStringLiteral("\n"));
    }
    QTextCursor end(textview->document());
    end.movePosition(QTextCursor::End);
    textview->setTextCursor(end);
    // The typing font is Geneva 10 pt where that font exists; else the view's default font.
    if (const QString geneva = installedFontFamily(QStringLiteral("Geneva")); !geneva.isEmpty()) {
        QTextCharFormat f;
        f.setFont(QFont(geneva, 10));
        textview->setCurrentCharFormat(f);
    }
    const bool hasText = !textview->toPlainText().isEmpty();
    textview->appendText(logStartLine(now, hasText));
}

void ResultWindow::appendQuitLine(const QDateTime& now)
{
    if (textview)
        textview->appendText(logQuitLine(now));
}

void ResultWindow::restoreFrame()
{
    WindowNS* w = window();
    if (!w)
        return;
    const rectT<double> r = Pref(QStringLiteral("ResultWindow_windowShape")).getRect(kLaunchFrame);
    if (r.s.x > 0 && r.s.y > 0)
        w->setStoredFrame(QRectF(r.o.x, r.o.y, r.s.x, r.s.y));
    if (isOpen() && !w->isVisibleNS())
        windowT::show();
}

void ResultWindow::requestClose()
{
    // Only hidden, even as the last window: the program goes on (a second start of the
    // program shows the Log again).
    windowT::hide();
}

bool ResultWindow::command(int64_t code)
{
    if (code == kToExcelTag) {
        toExcel();
        return true;
    }
    messageT m;
    m.code = code;
    return doCommand(&m) == 0;
}

bool ResultWindow::isAppearInWindowMenu(QString* title, bool* bold, bool*)
{
    if (title)
        title->clear();
    if (bold)
        *bold = true;
    return true;
}

int64_t ResultWindow::doCommand(messageT* msg)
{
    switch (msg->code) {
    case 30003:
    case 30004: {
        // The frame is stored before the preference file is written, and also at quit: the
        // quit's own save of the file does not ask the windows again.
        WindowNS* w = window();
        if (isOpen() && w && w->isVisibleNS()) {
            const QRectF f = w->frame();
            Pref(QStringLiteral("ResultWindow_windowShape"))
                .setValue(stringFromRect(rectT<double>(f.x(), f.y(), f.width(), f.height())));
        }
        return msg->code == 30004 ? MyTextEditWindow::doCommand(msg) : 0;
    }
    case 30006:
        saveLog(false);
        return 0;
    case 30016:
        saveLog(true);
        return 0;
    case 30015:
        return logPlainText().isEmpty() ? 270 : 0;
    default:
        return MyTextEditWindow::doCommand(msg);
    }
}

int64_t ResultWindow::saveLog(bool asPlainText)
{
    if (logPlainText().isEmpty())
        return 0;
    fileT current(file);
    const QString name = current.fileName();
    if (!asPlainText && !name.isEmpty() && name != QLatin1String(kLogFileName)) {
        const int64_t st = saveToFile(file, false);
        // The title keeps the whole file name the save panel gave it ("run log.txt"), rather
        // than the name without its extension that the text window's write would show.
        if (WindowNS* w = window(); st == 0 && w)
            w->setTitle(name);
        alertErrorCode(st);
        return st;
    }
    const QString proposed = QString::fromLatin1(asPlainText ? "Qorvane Log.txt" : kLogFileName);
    QFileDialog dialog(window(), QStringLiteral("Saving Log as a text file"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setSizeGripEnabled(true);
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return kErrCancel;
    const int64_t st = saveToFile(fileT(QUrl::fromLocalFile(dialog.selectedFiles().first())), asPlainText);
    if (st == 0) {
        fileT saved(file);
        if (WindowNS* w = window())
            w->setTitle(saved.fileName());
    }
    alertErrorCode(st);
    return st;
}

statusT ResultWindow::toExcel(QString* path)
{
    if (path)
        path->clear();
    if (!textview)
        return 0;
    QString text = textview->textCursor().selectedText();
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    if (text.isEmpty())
        text = textview->toPlainText();
    if (text.isEmpty())
        return 0;
    SpreadsheetWorkbook book;
    book.pasteText(book.newSheet(QStringLiteral("Log")), 1, 1, text);
    const statusT st = excelSaveAndOpen(book, QStringLiteral("Log"), path);
    alertErrorCode(st);
    return st;
}

void ResultWindow::append(const QString& text)
{
    if (!textview)
        return;
    // One line per entry: an entry that does not begin a line of its own (the notes written as
    // the session ends) starts on a new one rather than running on after the last.
    QString entry = text;
    if (!entry.startsWith(QLatin1Char('\n')) && qvIsMainThread() && textview->document() &&
        !textview->document()->lastBlock().text().isEmpty())
        entry.prepend(QLatin1Char('\n'));
    textview->appendText(entry);
    isDirty_ = true;
}

void ResultWindow::appendAndShow(const QString& text)
{
    if (!textview)
        return;
    append(text);
    WindowNS* w = window();
    if (isOpen() && w && !w->isVisibleNS())
        windowT::show();
}

bool ResultWindow::logExists() const { return const_cast<ResultWindow*>(this)->isOpen(); }

QString ResultWindow::logPlainText() const { return textview ? textview->toPlainText() : QString(); }

RtfDocument ResultWindow::logRichText() const
{
    return textview ? textview->richText() : RtfDocument();
}

void ResultWindow::replaceLogText(const QString& text)
{
    if (textview)
        textview->setPlainText(text);
}

void ResultWindow::replaceLogRichText(const RtfDocument& doc)
{
    if (textview)
        textview->setRichText(doc);
}

void ResultWindow::markLogChangedCaretAtEnd()
{
    isDirty_ = true;
    if (!textview)
        return;
    QTextCursor end(textview->document());
    end.movePosition(QTextCursor::End);
    textview->setTextCursor(end);
}

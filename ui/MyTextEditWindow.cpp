#include "ui/MyTextEditWindow.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/QVControl.h"
#include "ui/TextViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"
#include "core/rtfCodec.h"
#include "ui/saveQuestionButtons.h"
#include "ui/wincNS.h"

namespace fs = std::filesystem;

namespace {

QString localPath(const fileT& f)
{
    return f.url.isLocalFile() ? f.url.toLocalFile() : QString();
}

bool looksLikeRtf(const QString& path)
{
    std::error_code ec;
    if (fs::is_directory(path.toStdString(), ec))
        return true;
    std::ifstream in(path.toStdString(), std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    QByteArray h(head, static_cast<qsizetype>(in.gcount()));
    if (h.startsWith("\xEF\xBB\xBF"))
        h = h.mid(3);
    return h.trimmed().startsWith("{\\rtf");
}

// Writes bytes to a new file beside the target and renames it over the target.
bool writeFileReplacing(const QString& path, const QByteArray& data)
{
    const fs::path target(path.toStdString());
    fs::path tmp = target;
    tmp += ".saving";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(data.constData(), data.size());
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        // A package stands where the text goes: it is replaced only once the text is written.
        fs::path old = target;
        old += ".replaced";
        fs::rename(target, old, ec);
        if (ec) {
            fs::remove(tmp, ec);
            return false;
        }
        fs::rename(tmp, target, ec);
        if (ec) {
            std::error_code ec2;
            fs::rename(old, target, ec2);
            fs::remove(tmp, ec2);
            return false;
        }
        fs::remove_all(old, ec);
        return true;
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// Whether a file of this name is kept as plain text rather than rich text.
bool isPlainTextName(const QString& path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".text"), Qt::CaseInsensitive);
}

// The text as the view holds it, for a plain-text file: paragraphs end in `lineEnd`, while
// no-break spaces and line separators stay what they are (Qt's plain text turns them into spaces
// and line ends, which would change a file read and saved back). Pictures have no place in plain
// text.
QString plainTextOf(const QTextDocument* doc, const QString& lineEnd)
{
    QString out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin())
            out += lineEnd;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.isValid() && !f.charFormat().isImageFormat())
                out += f.text();
        }
    }
    return out;
}

// The line end a text file uses throughout: "\r\n" or "\r" when it has only those, else "\n". (The
// view keeps paragraphs, not line ends, so a saved file would otherwise get "\n" everywhere.)
QString lineEndOf(const QByteArray& bytes)
{
    const qsizetype crlf = bytes.count("\r\n");
    const qsizetype cr = bytes.count('\r');
    const qsizetype lf = bytes.count('\n');
    if (crlf > 0 && crlf == cr && crlf == lf)
        return QStringLiteral("\r\n");
    if (cr > 0 && lf == 0)
        return QStringLiteral("\r");
    return QStringLiteral("\n");
}

// Whether the text holds a picture.
bool holdsPictures(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && it.fragment().charFormat().isImageFormat())
                return true;
    return false;
}

WindowNS* buildAlertOnClose(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 360), QSizeF(420, 120)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QString());
    QWidget* content = w->contentView();
    auto* layout = new QVBoxLayout(content);
    auto* message = new QLabel;
    message->setWordWrap(true);
    QVControl::setTag(message, 100);
    layout->addWidget(message, 1);
    addSaveQuestionButtons(w, layout, owner, 2, 3);
    return w;
}

} // namespace

void MyTextEditWindow::registerNibs()
{
    if (!nibNS::hasNib(kAlertOnCloseNib))
        nibNS::registerNib(kAlertOnCloseNib, buildAlertOnClose);
}

MyTextEditWindow::MyTextEditWindow() = default;

MyTextEditWindow::~MyTextEditWindow() = default;

void MyTextEditWindow::appendText(bool bringToFront, const QString& text)
{
    if (bringToFront && isOpen()) {
        WindowNS* w = window();
        if (w && !w->isVisibleNS())
            show();
        if (w && !w->isMainWindow())
            w->makeKeyAndOrderFront();
    }
    appendString(text);
}

QString MyTextEditWindow::classicFontFamily(int16_t font)
{
    switch (font) {
    case 3: return QStringLiteral("Geneva");
    case 4: return QStringLiteral("Monaco");
    case 21: return QStringLiteral("Helvetica");
    case 22: return QStringLiteral("Courier");
    case 23: return QStringLiteral("Symbol");
    default: return QStringLiteral("Times");
    }
}

int64_t MyTextEditWindow::setStyle(int mask, const TextStyle& style, int64_t first, int64_t last)
{
    if (!textview || textview->document()->isEmpty())
        return 0;
    QTextCursor range = textview->textCursor();
    // The document's last position is its closing paragraph mark, which is no character.
    const int64_t length = std::max<int64_t>(0, textview->document()->characterCount() - 1);
    if (first >= 0) {
        const int64_t start = std::clamp<int64_t>(first + 1, 0, length);
        const int64_t end = std::clamp<int64_t>(start + std::max<int64_t>(last - first, 0), start, length);
        range.setPosition(int(start));
        range.setPosition(int(end), QTextCursor::KeepAnchor);
    }
    if (!range.hasSelection())
        return 0;
    // The attributes of the range's first character, as the new ones start from.
    QTextCursor at(textview->document());
    at.setPosition(int(std::min<int64_t>(length - 1, range.selectionStart())) + 1);
    QTextCharFormat format = at.charFormat();
    if (mask & (kStyleFont | kStyleFace | kStyleSize)) {
        QFont font = format.font();
        const QString family = (mask & kStyleFont) ? classicFontFamily(style.font) : font.family();
        const double size = (mask & kStyleSize) ? double(style.size) : font.pointSizeF();
        if (mask & kStyleFace) {
            font.setBold(style.face & 0x01);
            font.setItalic(style.face & 0x02);
            font.setStretch(style.face & 0x20 ? QFont::Condensed : style.face & 0x40 ? QFont::Expanded
                                                                                     : QFont::Unstretched);
        }
        if (size > 0 && !family.isEmpty()) {
            font.setFamilies({family});
            font.setPointSizeF(size);
            format.setFont(font, QTextCharFormat::FontPropertiesAll);
        }
        // The underline is an attribute of its own: it follows the face even without a font.
        if (mask & kStyleFace)
            format.setFontUnderline(style.face & 0x04);
    }
    if (mask & kStyleColor)
        format.setForeground(QColor::fromRgbF(float(style.red / 65535.0), float(style.green / 65535.0),
                                              float(style.blue / 65535.0), 1.0f));
    range.setCharFormat(format);
    return 0;
}

QString MyTextEditWindow::text() const
{
    return textview ? textview->toPlainText() : QString();
}

int64_t MyTextEditWindow::openWindow(const rectT<double>& frame, const QString& title, bool show)
{
    auto* w = new WindowNS(QRectF(frame.o.x, frame.o.y, frame.s.x, frame.s.y),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::Resizable);
    auto* c = new wincNS;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return kErrGeneral;
    }
    if (show)
        windowT::show();
    else
        windowT::hide();
    w->setTitle(title);

    auto* tv = new TextViewNS;
    tv->setFrameShape(QFrame::NoFrame); // the text runs to the window's edges
    w->setContentView(tv);
    textview = tv;
    scrollview = tv; // the text view scrolls itself
    // What the user types or deletes is a change: closing asks about it, the session's end
    // keeps it. (The text the program loads or saves leaves the document unmodified.)
    QObject::connect(tv->document(), &QTextDocument::modificationChanged, tv, [this](bool modified) {
        if (modified)
            isDirty_ = true;
    });

    // Made key and ordered front in every case.
    w->makeKeyAndOrderFront();
    w->makeFirstResponder(tv);
    return 0;
}

int64_t MyTextEditWindow::openFile(const fileT& f)
{
    fileT copy(f);
    const QString name = copy.fileName();
    if (isOpen()) {
        if (WindowNS* w = window())
            w->setTitle(name);
    } else {
        openWindow(rectT<double>(50, 50, 280, 380), name, true);
    }
    file.set(f);
    file.setupURL();

    const QString path = localPath(file);
    if (textview) {
        RtfDocument rich;
        if (!path.isEmpty() && looksLikeRtf(path) && rtfReadFile(path.toStdString(), &rich) == 0) {
            lineEnd_ = QStringLiteral("\n");
            textview->setRichText(rich);
        } else {
            QByteArray bytes;
            std::error_code ec;
            if (!path.isEmpty() && fs::is_regular_file(path.toStdString(), ec)) {
                std::ifstream in(path.toStdString(), std::ios::binary);
                const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                bytes = QByteArray(all.data(), static_cast<qsizetype>(all.size()));
            }
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString s = utf8(bytes);
            if (utf8.hasError())
                s.clear(); // not UTF-8 text: an empty window
            lineEnd_ = s.isEmpty() ? QStringLiteral("\n") : lineEndOf(bytes);
            textview->pictures().clear();
            textview->setPlainText(s);
        }
        textview->document()->setModified(false);
    }
    isDirty_ = false;
    fileModTime = file.getLastModificationTime();
    return 0;
}

void MyTextEditWindow::resizeContent(vec2<double>& size, bool display)
{
    windowT::resizeContent(size, display);
    QWidget* cv = contentView();
    if (scrollview && cv && scrollview != cv)
        geomNS::setFrame(scrollview, geomNS::frame(cv));
}

int64_t MyTextEditWindow::saveToFile(const fileT& target, bool asPlainText)
{
    fileT t(target);
    // A write that fails leaves the window's file as it was: Save would otherwise go on writing
    // to the place that just failed, under a title that still names the earlier file.
    const fileT previous(file);
    const uint64_t previousModTime = fileModTime;
    if (!(&target == &file) && !(t == file)) {
        // Another file: it becomes the window's file and is written without asking.
        file.set(target);
    } else {
        bool exists = false;
        if (!file.url.isEmpty()) {
            std::error_code ec;
            exists = file.url.isLocalFile() && fs::exists(fs::symlink_status(file.url.toLocalFile().toStdString(), ec));
        } else if (file.isFrefValid || file.isParentRefAndFnameValid) {
            exists = file.setupFSRef() == 0 && file.isFrefValid && FSRefExists(file.fref);
        }
        if (exists && file.getLastModificationTime() != fileModTime) {
            if (alertError(QString(), 1, "'%@' has been modified by another application.  Overwrite?",
                           file.fileName()) == kErrCancel)
                return kErrCancel;
        }
    }

    file.setupURL();
    const QString path = localPath(file);
    if (path.isEmpty() || !textview) {
        file.set(previous);
        fileModTime = previousModTime;
        return kErrGeneral;
    }
    bool ok;
    // A text file stays a text file: rich text would turn it into a package folder.
    const bool textFile = isPlainTextName(path);
    if (asPlainText || textFile) {
        ok = writeFileReplacing(path, plainTextOf(textview->document(), lineEnd_).toUtf8());
    } else if (path.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive)) {
        ok = rtfWriteFile(path.toStdString(), textview->richText()) == 0;
    } else {
        ok = rtfdWritePackage(path.toStdString(), textview->richText()) == 0;
    }
    if (!ok) {
        file.set(previous);
        fileModTime = previousModTime;
        return kErrGeneral;
    }
    isDirty_ = false;
    textview->document()->setModified(false);
    fileModTime = file.getLastModificationTime();
    if (WindowNS* w = window())
        w->setTitle(file.nameWOext());
    return 0;
}

int64_t MyTextEditWindow::askSaveChanges(bool cancelAllowed)
{
    if (!isDirty_)
        return 0;
    registerNibs();
    const QString question = sprintfNS("The content of \"%@\" is not saved.  Save?", file.fileName());
    dialogT dlg(kAlertOnCloseNib);
    int64_t item;
    if (dlg.isOpen()) {
        dlg.setString(100, question);
        if (!cancelAllowed)
            dlg.hideControl(3);
        item = dlg.runModalLoop(false);
    } else {
        // Without the dialog the question goes through an alert, so no change is lost unasked.
        item = alertError(QString(), cancelAllowed ? 1 : 0, "%@", question) == kErrCancel ? 3 : 1;
    }
    dlg.close();
    if (item == 3)
        return kErrCancel;
    if (item == 1) {
        messageT m;
        m.code = cmd::save;
        doCommand(&m);
    }
    return 0;
}

void MyTextEditWindow::keepAtSessionEnd()
{
    if (!isDirty_ || !textview)
        return;
    const QString name = file.url.isEmpty() && !file.isFrefValid ? QStringLiteral("untitled") : file.nameWOext();
    const QString own = localPath(file);
    // A text file's text is kept as text, unless it holds pictures, which only rich text keeps.
    const bool plain = isPlainTextName(own) && !holdsPictures(textview->document());
    const QString suffix = plain ? QStringLiteral("txt") : QStringLiteral("rtf");
    // The program's backups go to the desktop folder, which a Linux account need not have yet.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    const QString base = QStringLiteral("text backup (%1)").arg(name);
    QString path = QDir(folder).filePath(base + QLatin1Char('.') + suffix);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(suffix));
    const bool ok = plain ? writeFileReplacing(path, plainTextOf(textview->document(), lineEnd_).toUtf8())
                          : rtfWriteFile(path.toStdString(), textview->richText()) == 0;
    if (ok) {
        isDirty_ = false;
        textview->document()->setModified(false);
        appendToLog(QStringLiteral("The session ended with the text \"%1\" unsaved: it was saved as \"%2\".").arg(name, path));
    } else {
        appendToLog(QStringLiteral("The session ended with the text \"%1\" unsaved, and it could not be saved as \"%2\".")
                        .arg(name, path));
    }
}

int64_t MyTextEditWindow::save()
{
    if (!isDirty_)
        return 0;
    bool asSaveAs = false;
    if (!file.url.isEmpty()) {
        std::error_code ec;
        asSaveAs = file.url.isLocalFile() && fs::is_directory(file.url.toLocalFile().toStdString(), ec);
        // A text file cannot hold the pictures of the text: rather than drop them, Save asks where
        // to keep the text with them, as Save As does.
        if (!asSaveAs && textview && isPlainTextName(localPath(file)) && holdsPictures(textview->document()))
            asSaveAs = true;
    } else {
        asSaveAs = !file.isFrefValid && !(file.isParentRefAndFnameValid && !file.fname.isEmpty());
    }
    if (asSaveAs)
        return saveAs();
    return saveToFile(file, false);
}

void MyTextEditWindow::askAtQuit()
{
    // The quit closes every window as soon as this answers. When the question's Save needs a name
    // (the text was last saved as a package, or has no file), its panel has only begun: the quit
    // waits for it, or the text the user chose to save would go with the window. A panel the user
    // cancels asks the question again, so the text is dropped only by the question's own answer;
    // one that the session's end cancelled leaves the text where that end keeps unsaved work.
    for (;;) {
        if (askSaveChanges(false) == kErrCancel || !savePanelRunning_)
            return;
        wakeForNestedLoopNS();
        QEventLoop wait;
        while (savePanelRunning_)
            wait.processEvents(QEventLoop::WaitForMoreEvents);
        if (ModalLoopNS::cancelling()) {
            keepAtSessionEnd();
            return;
        }
        if (!isDirty_)
            return;
    }
}

int64_t MyTextEditWindow::saveAs()
{
    if (text().isEmpty())
        return kErrGeneral;
    savePanelRunning_ = true;
    beginSavePanel([this](const QUrl& url) {
        savePanelRunning_ = false;
        if (!url.isEmpty())
            saveToFile(fileT(url), false);
    });
    return 0;
}

void MyTextEditWindow::beginSavePanel(std::function<void(const QUrl&)> done)
{
    auto* panel = new QFileDialog(window(), QObject::tr("Save"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setNameFilter(QObject::tr("Rich text with pictures (*.rtfd)"));
    panel->setDefaultSuffix(QStringLiteral("rtfd"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    if (!file.url.isEmpty() && file.url.isLocalFile()) {
        // A text that outgrew its text file (it holds pictures) is offered the package beside it.
        QString offered = file.url.toLocalFile();
        if (textview && isPlainTextName(offered) && holdsPictures(textview->document()))
            offered = QFileInfo(offered).dir().filePath(QFileInfo(offered).completeBaseName() + QStringLiteral(".rtfd"));
        panel->selectFile(offered);
    }
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, done](int result) {
        const QList<QUrl> urls = panel->selectedUrls();
        done(result == QDialog::Accepted && !urls.isEmpty() ? urls.first() : QUrl());
    });
    panel->open();
}

int64_t MyTextEditWindow::doCommand(messageT* msg)
{
    if (!msg)
        return kErrNotSupported;
    const int64_t code = msg->code;
    if (code < 30004 || code > 30050)
        return windowT::doCommand(msg);
    switch (code) {
    case 30004:
        if (isOpen())
            askAtQuit();
        return 0;
    case 30005:
        return isDirty_ ? 0 : kErrNotSupported;
    case 30006:
        return save();
    case 30007:
        return text().isEmpty() ? kErrNotSupported : 0;
    case 30008:
        return saveAs();
    case 30028:
    case 30030:
    case 30036:
    case 30044:
    case 30046:
    case 30048:
    case 30050:
        return 0;
    case 30029:
        if (textview)
            textview->cut();
        if (text().isEmpty())
            isDirty_ = false;
        return 0;
    case 30031:
        if (textview)
            textview->copy();
        return 0;
    case 30037:
        if (textview)
            textview->paste();
        isDirty_ = true;
        return 0;
    case 30045:
        if (textview)
            textview->selectAll();
        clear();
        return 0;
    case 30047:
        if (textview) {
            textview->selectAll();
            textview->copy();
        }
        return 0;
    default:
        return windowT::doCommand(msg);
    }
}

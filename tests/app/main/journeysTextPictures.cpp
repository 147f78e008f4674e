// Pictures carried into a text window as a user carries them: a picture file dropped from the file
// browser onto the text of an opened text file, and an image window's picture through Edit › Copy
// and Edit › Paste; File › Save as... keeps both as picture files of the package.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

#include <csignal>
#include <utility>

using namespace journey;

namespace qvj_journeysTextPictures {

namespace textPictures {

// The text view of the window with the title, or null.
QTextEdit* textOf(const QString& title)
{
    QWidget* w = window(title);
    return w ? w->findChild<QTextEdit*>() : nullptr;
}

// How many pictures the text of the window holds (each is one object character).
int picturesIn(const QString& title)
{
    QTextEdit* edit = textOf(title);
    return edit ? int(edit->toPlainText().count(QChar(0xFFFC))) : -1;
}

// The pictures an RTFD package's text refers to, in the order of the text, each compared by its
// own reader with a PNG file of the expected pixels: prints "name same" or "name differs" per
// picture.
const char kComparePictures[] = R"py(import re, sys
from PIL import Image
package, wanted = sys.argv[1], sys.argv[2:]
text = open(package + '/TXT.rtf', 'rb').read().decode('latin-1')
names = re.findall(r'\\NeXTGraphic (.*?)\s*(?:\\width|\\height|\n|\})', text)
if len(names) != len(wanted):
    print('refers to', names); sys.exit(0)
for name, want in zip(names, wanted):
    a = Image.open(package + '/' + name).convert('RGB')
    b = Image.open(want).convert('RGB')
    print(name, 'same' if a.size == b.size and list(a.getdata()) == list(b.getdata()) else 'differs')
)py";

// "note.txt" with one line, beside "cell.png", a picture whose pixels all differ, written by the
// imaging library; answers the two paths.
std::pair<QString, QString> writeNoteAndPicture()
{
    const QString txt = folder() + QStringLiteral("/note.txt");
    QFile f(txt);
    check(f.open(QIODevice::WriteOnly) && f.write("cells at 20 C\n") > 0, QStringLiteral("the note written"));
    f.close();
    const QString cell = folder() + QStringLiteral("/cell.png");
    python(QStringLiteral("import sys\nfrom PIL import Image\n"
                          "im = Image.new('RGB', (7, 5))\n"
                          "im.putdata([(30 * x + 10, 40 * y + 20, (x * y * 9) % 256) for y in range(5) for x in range(7)])\n"
                          "im.save(sys.argv[1])\n"),
           {cell});
    return {txt, cell};
}

// The program started, File › Open of the text file, and the picture file dropped on its text.
void openNoteAndDropPicture(const QString& txt, const QString& cell)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({txt});
    waitWindow(QStringLiteral("note.txt"));

    step(QStringLiteral("cell.png dropped on the note's text"));
    dropFiles([] {
        QTextEdit* e = textOf(QStringLiteral("note.txt"));
        return e ? e->viewport() : nullptr;
    }, QPoint(200, 60), {cell});
    waitFor(QStringLiteral("the dropped picture in the text"), [] { return picturesIn(QStringLiteral("note.txt")) == 1; });
}

// The pictures embedded in an RTF file (PNG "\\pict" groups), in order, each compared with a PNG
// file of the expected pixels: prints "same" or "differs" per picture.
const char kCompareEmbedded[] = R"py(import re, sys, io, binascii
from PIL import Image
text = open(sys.argv[1], 'rb').read().decode('latin-1')
wanted = sys.argv[2:]
blips = re.findall(r'\\pngblip(?:\\[a-z]+-?\d+)*\s*([0-9a-fA-F\s]+)\}', text)
if len(blips) != len(wanted):
    print('embeds', len(blips)); sys.exit(0)
for hexa, want in zip(blips, wanted):
    a = Image.open(io.BytesIO(binascii.unhexlify(re.sub(r'\s', '', hexa)))).convert('RGB')
    b = Image.open(want).convert('RGB')
    print('same' if a.size == b.size and list(a.getdata()) == list(b.getdata()) else 'differs')
)py";

} // namespace textPictures

JOURNEY(text_window_keeps_a_dropped_and_a_pasted_picture)
{
    using namespace textPictures;
    const auto [txt, cell] = writeNoteAndPicture();
    // A 16-bit ramp for the image window, written by tifffile.
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import numpy as np, tifffile, sys\n"
                          "y, x = np.mgrid[0:24, 0:32]\n"
                          "tifffile.imwrite(sys.argv[1], (10 + 3 * x + y // 4).astype(np.uint16))\n"),
           {tif});
    openNoteAndDropPicture(txt, cell);

    step(QStringLiteral("Edit › Copy in the image window"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("ramp.tif"));
    onMain([] { QApplication::clipboard()->clear(); });
    journeySteps::bringImageWindowToFront(QStringLiteral("ramp.tif"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    waitFor(QStringLiteral("a picture on the clipboard"), [] {
        const QMimeData* m = QApplication::clipboard()->mimeData();
        return m && m->hasFormat(QStringLiteral("image/png"));
    });
    // What the image window put on the clipboard, kept to compare the saved picture with.
    const QString copied = folder() + QStringLiteral("/copied.png");
    check(onMain([copied] {
              return QImage::fromData(QApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"))).save(copied);
          }),
          QStringLiteral("the clipboard's picture can be read"));

    step(QStringLiteral("Edit › Paste at the end of the note"));
    bringToFront(QStringLiteral("note.txt"));
    post([] {
        if (QTextEdit* e = textOf(QStringLiteral("note.txt"))) {
            e->setFocus(Qt::MouseFocusReason);
            e->moveCursor(QTextCursor::End);
        }
    });
    waitFor(QStringLiteral("the note's text taking the keys"), [] {
        QWidget* w = window(QStringLiteral("note.txt"));
        return w && qobject_cast<QTextEdit*>(w->focusWidget()) != nullptr;
    });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the pasted picture in the text"), [] { return picturesIn(QStringLiteral("note.txt")) == 2; });

    step(QStringLiteral("File › Save as... a package"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    const QString package = folder() + QStringLiteral("/note.rtfd");
    answerSavePanel(package);
    waitWindow(QStringLiteral("note"));
    waitFor(QStringLiteral("the package written"), [package] { return QFileInfo(package).isDir() && programIdle(); });
    const QString compared = python(QString::fromLatin1(kComparePictures), {package, cell, copied}).trimmed();
    step(QStringLiteral("the package's pictures: ") + compared);
    const QStringList lines = compared.split(QLatin1Char('\n'));
    check(lines.size() == 2 && lines[0].endsWith(QStringLiteral(" same")) && lines[1].endsWith(QStringLiteral(" same")),
          QStringLiteral("the package keeps the dropped picture and the pasted one, pixel for pixel: ") + compared);
    quit();
}

// The text file's text with a picture dropped in, saved with File › Save: a text file cannot hold
// the picture, so the save panel asks for a name and offers the package beside the file; the
// package keeps the picture and the text file stays as it was.
JOURNEY(text_file_holding_a_picture_is_saved_as_a_package_beside_it)
{
    using namespace textPictures;
    const auto [txt, cell] = writeNoteAndPicture();
    openNoteAndDropPicture(txt, cell);

    step(QStringLiteral("File › Save"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the save panel"), [] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return d && d->isVisible();
    });
    const QString offered = onMain([] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        const QStringList files = d ? d->selectedFiles() : QStringList();
        return files.isEmpty() ? QString() : files.first();
    });
    const QString package = folder() + QStringLiteral("/note.rtfd");
    check(QFileInfo(offered).absoluteFilePath() == QFileInfo(package).absoluteFilePath(),
          QStringLiteral("the panel offers the package beside the text file: ") + offered);
    answerSavePanel(offered);
    waitWindow(QStringLiteral("note"));
    waitFor(QStringLiteral("the package written"), [package] { return QFileInfo(package).isDir() && programIdle(); });
    const QString compared = python(QString::fromLatin1(kComparePictures), {package, cell}).trimmed();
    step(QStringLiteral("the package's pictures: ") + compared);
    check(compared == QStringLiteral("Pasted Graphic.png same"),
          QStringLiteral("the package keeps the dropped picture, pixel for pixel: ") + compared);
    QFile note(txt);
    check(note.open(QIODevice::ReadOnly) && note.readAll() == QByteArray("cells at 20 C\n"),
          QStringLiteral("the text file is as it was"));
    quit();
}

// The end of the session (a logout, `kill`) with the text file's text holding a dropped picture,
// unsaved: the text is kept in the desktop folder as rich text with the picture, since a text
// backup would drop it, and the text file stays as it was.
JOURNEY(terminated_with_a_picture_in_a_text_files_text_keeps_it_in_the_backup)
{
    using namespace textPictures;
    const auto [txt, cell] = writeNoteAndPicture();
    openNoteAndDropPicture(txt, cell);
    const QString backup = folder() + QStringLiteral("/home/Desktop/text backup (note).rtf");
    const QString plainBackup = folder() + QStringLiteral("/home/Desktop/text backup (note).txt");
    const QString picture = cell;
    const QString note = txt;
    atQuit([backup, plainBackup, picture, note] {
        check(QFileInfo(backup).isFile() && !QFileInfo(plainBackup).exists(),
              QStringLiteral("the unsaved text was kept as rich text: ") + backup);
        const QString compared = python(QString::fromLatin1(kCompareEmbedded), {backup, picture}).trimmed();
        check(compared == QStringLiteral("same"), QStringLiteral("the backup holds the dropped picture, pixel for pixel: ") + compared);
        QFile f(note);
        check(f.open(QIODevice::ReadOnly) && f.readAll() == QByteArray("cells at 20 C\n"), QStringLiteral("the text file is as it was"));
    });
    terminate(SIGTERM);
}

} // namespace qvj_journeysTextPictures

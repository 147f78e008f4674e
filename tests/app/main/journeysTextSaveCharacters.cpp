// A text file opened, typed into and saved back with File › Save keeps every character it was
// read with: no-break spaces, line separators and its CR LF line ends come back as they were,
// with only the typed character added.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTextSaveCharacters {

namespace textSaveCharacters {

// "20 °C, 10 µm" with no-break spaces, then a line separator inside the second paragraph; the
// lines end in CR LF, as a Windows program writes them.
const QByteArray kNote = "20\xC2\xA0\xC2\xB0" "C, 10\xC2\xA0\xC2\xB5m\r\nline\xE2\x80\xA8same paragraph\r\n";

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace textSaveCharacters

JOURNEY(text_file_saved_back_keeps_its_no_break_spaces_and_line_ends)
{
    using namespace textSaveCharacters;
    const QString txt = journeySteps::startWithTextFileOpen(QStringLiteral("units.txt"), kNote);

    step(QStringLiteral("\"x\" typed at the end of the text"));
    journeySteps::typeAtTheEnd(QStringLiteral("units.txt"), Qt::Key_X, QLatin1Char('x'));

    step(QStringLiteral("File › Save"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitWindow(QStringLiteral("units"));
    waitFor(QStringLiteral("the file saved"), [txt] { return programIdle() && bytesOf(txt) != kNote; });
    const QByteArray saved = bytesOf(txt);
    check(saved == kNote + "x", QStringLiteral("the saved file is the file read with the typed x: ") +
                                    QString::fromLatin1(saved.toHex(' ')));
    quit();
}

// A text file opened with File › Open shows its text up to the window's edges: the drawn column at
// the left edge of the window's content is the text's background, not a border line.
JOURNEY(text_file_window_shows_its_text_without_a_border)
{
    using namespace textSaveCharacters;
    const QString txt = journeySteps::startWithTextFileOpen(QStringLiteral("units.txt"), kNote);
    waitFor(QStringLiteral("the text drawn"), [] { return programIdle(); });
    const QString edge = onMain([] {
        QWidget* w = window(QStringLiteral("units.txt"));
        auto* edit = w ? w->findChild<QTextEdit*>() : nullptr;
        if (!edit)
            return QStringLiteral("no text view");
        const QImage shot = edit->grab().toImage();
        const QRgb base = edit->viewport()->palette().color(QPalette::Base).rgb();
        for (int y = shot.height() / 4; y < 3 * shot.height() / 4; ++y)
            if (shot.pixel(0, y) != base)
                return QStringLiteral("row %1 is %2, the background %3").arg(y).arg(shot.pixel(0, y), 0, 16).arg(base, 0, 16);
        return QString();
    });
    check(edge.isEmpty(), QStringLiteral("the left edge shows the text's background: ") + edge);
    quit();
}

} // namespace qvj_journeysTextSaveCharacters

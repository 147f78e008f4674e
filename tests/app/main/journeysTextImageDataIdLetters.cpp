// File › Import › image data as text, with a file whose name has a letter outside ASCII at the
// tenth byte: the image's note (Edit › Log) gives the first nine letters as its data ID, and the
// image saved with File › Save as... stores them without half of that letter (a byte that starts
// a letter and is not followed by the rest of it). A TIFF of such a name opened with File › Open
// is named the same way.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFileInfo>

using namespace journey;

namespace qvj_journeysTextImageDataIdLetters {

namespace {

// Edit › Log on the image in front: its note names the data ID "Messungen" as a whole item (the
// separator, a comma by default, or the end of the line follows) and holds no broken letter.
void checkLoggedDataIdIsTheNineWholeLetters(const QString& title)
{
    journeySteps::bringImageWindowToFront(title);
    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
    waitFor(QStringLiteral("the image's note in the Log"), [before] {
        return journeySteps::logText().mid(before.size()).contains(QStringLiteral("(3 2)"));
    });
    const QString note = journeySteps::logText().mid(before.size());
    step(QStringLiteral("the note: ") + note.simplified());
    check(!note.contains(QChar(0xFFFD)), QStringLiteral("no broken letter in the note"));
    const QString id = QStringLiteral("data id: Messungen");
    const qsizetype at = note.indexOf(id);
    check(at >= 0, QStringLiteral("the note names the data ID"));
    const qsizetype after = at + id.size();
    check(after == note.size() || note[after] == QLatin1Char(',') || note[after].isSpace(),
          QStringLiteral("the data ID is the nine whole letters"));
}

} // namespace

JOURNEY(text_image_data_id_keeps_whole_letters)
{
    const QString title = QString::fromUtf8("Messungen\xc3\xa9.txt");
    const QString text = folder() + QLatin1Char('/') + title;
    // Two frames of 3 x 2 values, in seconds.
    python(QStringLiteral("import sys\n"
                          "open(sys.argv[1], 'w').write('3,2,2 1,1,0.5,\\nu,u,s\\n' + ' '.join(str(v) for v in range(12)) + '\\n')\n"),
           {text});
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("image data as text")});
    answerOpenPanel({text});
    waitWindow(title);
    checkLoggedDataIdIsTheNineWholeLetters(title);
    const QString saved = folder() + QStringLiteral("/saved.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitFor(QStringLiteral("the image saved"), [saved] { return QFileInfo(saved).size() > 3 * 2 * 2 * 4; });
    waitUntil([] { return programIdle(); }, 60000);
    // Every "Messungen" in the file goes on with a whole letter or a byte of ASCII.
    const QString found = python(QStringLiteral("import sys\n"
                                                    "b = open(sys.argv[1], 'rb').read()\n"
                                                    "stem = b'Messungen'\n"
                                                    "at = b.find(stem)\n"
                                                    "n = 0\n"
                                                    "while at >= 0:\n"
                                                    "    rest = b[at + len(stem):at + len(stem) + 2]\n"
                                                    "    n += 1\n"
                                                    "    if rest[:1] >= b'\\x80' and rest != b'\\xc3\\xa9':\n"
                                                    "        print('broken', rest.hex())\n"
                                                    "    at = b.find(stem, at + 1)\n"
                                                    "print('found', n)\n"),
                                     {saved});
    step(QStringLiteral("the saved file: ") + found.simplified());
    check(!found.contains(QStringLiteral("broken")), QStringLiteral("no half letter stored"));
    check(found.contains(QStringLiteral("found")) && !found.contains(QStringLiteral("found 0")),
          QStringLiteral("the saved file names the image"));
    quit();
}

// A 3 x 2 TIFF that tifffile writes, opened with File › Open: the TIFF opener names the image
// after its file as the text import does.
JOURNEY(tiff_data_id_keeps_whole_letters)
{
    const QString title = QString::fromUtf8("Messungen\xc3\xa9.tif");
    const QString path = folder() + QLatin1Char('/') + title;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.arange(6, dtype=numpy.uint16).reshape(2, 3))\n"),
           {path});
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    checkLoggedDataIdIsTheNineWholeLetters(title);
    quit();
}

} // namespace qvj_journeysTextImageDataIdLetters

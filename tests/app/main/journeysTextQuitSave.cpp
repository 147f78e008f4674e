// A text window whose text was saved as a package and typed into again: the quit's question,
// answered Save, asks for a name with the save panel, and the program ends only once the text is
// written there, with everything typed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextEdit>

#include <csignal>

using namespace journey;

namespace qvj_journeysTextQuitSave {

namespace {

// The plain text of an RTF file, read by a reader of its own: groups of the header (font and
// colour tables, starred destinations) skipped, \par and \line as line ends, \'hh and \uN as
// their characters.
const char kRtfText[] = R"py(import re, sys
data = open(sys.argv[1], 'rb').read().decode('latin-1')
out, stack, skip, i = [], [], False, 0
while i < len(data):
    c = data[i]
    if c == '{':
        stack.append(skip); i += 1
        m = re.match(r'\{\\(\*|fonttbl|colortbl|stylesheet|info|expandedcolortbl)', data[i - 1:])
        if m: skip = True
        continue
    if c == '}':
        skip = stack.pop() if stack else False; i += 1; continue
    if c == '\\':
        m = re.match(r"\\(?:([a-zA-Z]+)(-?\d+)? ?|'([0-9a-fA-F]{2})|(.))", data[i:], re.S)
        i += m.end()
        if skip: continue
        word, num, hexa, sym = m.groups()
        if word in ('par', 'line'): out.append('\n')
        elif word == 'tab': out.append('\t')
        elif word == 'u': out.append(chr(int(num) % 65536)); i += 1 if i < len(data) and data[i] == '?' else 0
        elif hexa: out.append(bytes([int(hexa, 16)]).decode('cp1252'))
        elif sym and sym in '\\{}': out.append(sym)
        continue
    if c in '\r\n':
        i += 1; continue
    if not skip: out.append(c)
    i += 1
sys.stdout.write(''.join(out))
)py";

// "note.txt" opened, "x" typed at its end, saved as the package "note.rtfd" and "y" typed after
// it: the window "note" holds unsaved text whose Save needs a name.
void textSavedAsAPackageAndTypedAgain()
{
    journeySteps::startWithTextFileOpen(QStringLiteral("note.txt"), "cells at 20 C\n");
    journeySteps::typeAtTheEnd(QStringLiteral("note.txt"), Qt::Key_X, QLatin1Char('x'));

    // Saved as a package: its window is titled by the name without the extension.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    const QString first = folder() + QStringLiteral("/note.rtfd");
    answerSavePanel(first);
    waitWindow(QStringLiteral("note"));
    waitFor(QStringLiteral("the package written"), [first] { return QFileInfo(first).isDir() && programIdle(); });
    journeySteps::typeAtTheEnd(QStringLiteral("note"), Qt::Key_Y, QLatin1Char('y'));
}

} // namespace

JOURNEY(quit_saves_a_packaged_text_through_the_save_panel)
{
    textSavedAsAPackageAndTypedAgain();
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    const QString question = QStringLiteral("has:is not saved.  Save?");
    waitWindow(question);
    click(question, QStringLiteral("Save"));
    const QString kept = folder() + QStringLiteral("/kept.rtfd");
    answerSavePanelAndQuit(kept);
    check(QFileInfo(kept).isDir(), QStringLiteral("the text was saved as %1").arg(kept));
    const QString text = python(QString::fromLatin1(kRtfText), {kept + QStringLiteral("/TXT.rtf")});
    check(text.trimmed() == QStringLiteral("cells at 20 C\nxy"),
          QStringLiteral("the saved text is everything typed: ") + text);
}

// The end of the session (a logout, `kill`) while the quit's save panel is up: the panel ends as
// its Cancel does, the program ends with 0, and the typed text is kept in the desktop folder.
JOURNEY(terminated_with_the_quits_save_panel_of_a_text_up)
{
    textSavedAsAPackageAndTypedAgain();
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    const QString question = QStringLiteral("has:is not saved.  Save?");
    waitWindow(question);
    click(question, QStringLiteral("Save"));
    waitFor(QStringLiteral("the save panel taking input"), [] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return d && d->isVisible();
    });
    const QString backup = folder() + QStringLiteral("/home/Desktop/text backup (note).rtf");
    atQuit([backup] {
        check(QFileInfo(backup).isFile(), QStringLiteral("the unsaved text was kept as ") + backup);
        const QString text = python(QString::fromLatin1(kRtfText), {backup});
        check(text.trimmed() == QStringLiteral("cells at 20 C\nxy"), QStringLiteral("the kept text is everything typed: ") + text);
        const QStringList written = QDir(folder()).entryList({QStringLiteral("*.rtfd")}, QDir::AllEntries);
        check(written == QStringList{QStringLiteral("note.rtfd")},
              QStringLiteral("the quit saved no file from the panel: ") + written.join(QStringLiteral(", ")));
    });
    terminate(SIGTERM);
}

} // namespace qvj_journeysTextQuitSave

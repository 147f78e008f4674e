// A time lapse under a dated file name ("20270103 cell-A.tif") sent to Igor Pro by the image's
// Igor export with the choices its dialog offers (the image, its raw1 plot, a layout named by the
// data): the plot's window name came from the window title as it was, a leading digit and a
// blank with it, and went unquoted into DoWindow/C and the layout, where Igor Pro refuses it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QLineEdit>

using namespace journey;

namespace qvj_journeysIgorLayoutDatedImageNames {

namespace igorLayoutDatedImageJourney {

// 12 frames of 1000 + 20 f, 0.5 s apart, one ROI drawn, File › Export › to Igor/E, OK: read as
// Igor Pro reads its commands, every window or picture a command names is one the file made
// under that very name, every window name is a standard Igor name, the graphs' titles and the
// layout's title box read back as whole quoted texts (the box's as the dialog's title), and the
// ROI's graph is drawn from waves the file holds, against the frame times.
JOURNEY(igorlayout_dated_image_names_every_window_legally)
{
    const QString tif = folder() + QStringLiteral("/20270103 cell-A.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (1000 + 20 * numpy.arange(12))[:, None, None] * numpy.ones((12, 32, 40))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("20270103 cell-A.tif"), QStringLiteral("0.5"));
    journeySteps::drawFirstRoi(QStringLiteral("re:20270103 cell-A"), QPoint(8, 6), QPoint(30, 24));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("20270103 cell-A.tif"));
    const QString dialog = journeySteps::openIgorExport();
    // The title the dialog offers, for the layout's title box.
    const QString title = onMain([dialog] {
        auto* f = qobject_cast<QLineEdit*>(control(dialog, 62));
        return f ? f->text() : QString();
    });
    step(QStringLiteral("the title the dialog offers: ") + title);
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='utf-8').read()
box_title = sys.argv[2]
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)

def statements(line):
    # Split at ';' outside double quotes; a backslash inside quotes takes the next character.
    out, cur, quoted, i = [], '', False, 0
    while i < len(line):
        c = line[i]
        if quoted and c == '\\' and i + 1 < len(line):
            cur += line[i:i + 2]; i += 2; continue
        if c == '"':
            quoted = not quoted
        if c == ';' and not quoted:
            out.append(cur.strip()); cur = ''
        else:
            cur += c
        i += 1
    assert not quoted, 'a quoted text left open: %r' % line
    out.append(cur.strip())
    return out

def quoted_at(s, at):
    # The string literal that starts at s[at] == '"', as Igor reads it, and where it ends.
    assert s[at] == '"', s
    out, i = '', at + 1
    while s[i] != '"':
        if s[i] == '\\' and s[i + 1] in '"\\':
            i += 1
        elif s[i] == '\\':
            out += s[i]; i += 1
        out += s[i]; i += 1
    return out, i + 1

legal = re.compile(r'^[A-Za-z][A-Za-z0-9_]{0,30}$')
made, named, graph_titles, boxes, displays = [], [], {}, [], []
for line in (l[2:] for l in text.splitlines() if l.startswith('X ')):
    last_title = None
    for st in statements(line):
        # The whole rest of the statement is the name: a name with a blank stays as it was sent.
        m = re.match(r'DoWindow\s*/C\s*(.*)$', st)
        if m:
            made.append(m.group(1))
            if last_title is not None:
                graph_titles[m.group(1)] = last_title
            continue
        m = re.match(r'DoWindow\s*/[FT]\s*([^,]*)', st)
        if m:
            named.append(m.group(1).strip())
            continue
        m = re.match(r'(Display|Layout)\b(.*?) as (".*)$', st)
        if m:
            last_title, end = quoted_at(st, st.index(' as "') + 4)
            assert end == len(st), 'text after the title: %r' % st
        m = re.match(r'LoadPICT\b.*,\s*(\w+)$', st)
        if m:
            made.append(m.group(1))   # a picture, placed in the layout as an object
        if st.startswith('Display'):
            displays.append(st)
            n = re.match(r'Display\s*/N=(\w+)', st)
            if n:
                made.append(n.group(1))
        if re.match(r'(AppendToLayout|Layout)\b', st):
            objects = re.sub(r' as ".*$', '', st)
            objects = re.sub(r'^\w+((\s*/\w+(=\w+)?)*)', '', objects)
            objects = re.sub(r'\([^)]*\)', ' ', objects)
            objects = re.sub(r'/\w+(=\w+)?', ' ', objects)
            named.extend(objects.split())
        m = re.match(r'Text[Bb]ox\b[^"]*"', st)
        if m:
            box, end = quoted_at(st, m.end() - 1)
            boxes.append(box)
assert made, 'no window made: %r' % text[:2000]
for name in made + named:
    assert legal.match(name), 'not a legal Igor window name: %r' % name
for name in named:
    assert name in made, '%s named but never made (made: %r)' % (name, made)
# The ROI's graph: its traces are waves of the file, drawn against the frame times, titled.
roi = [n for n, v in waves.items() if v.size == 12 and np.array_equal(v, 1000 + 20 * np.arange(12.0))]
assert roi, 'no wave holds the ROI mean of every frame: %r' % sorted(waves)
graph = [d for d in displays if re.match(r'Display (\S+,)*%s( |,|$)' % re.escape(roi[0]), d)]
assert len(graph) == 1, 'one graph of the ROI, not %r' % displays
m = re.match(r'^Display (\S+) vs (\S+) as ', graph[0])
assert m, graph[0]
assert m.group(2) in waves, 'time wave %s not in the file' % m.group(2)
assert np.allclose(waves[m.group(2)], np.arange(12) * 0.5, atol=1e-6), waves[m.group(2)]
for name, t in graph_titles.items():
    assert t == name, 'graph %s titled %r' % (name, t)
assert ('\\Z20\\f01' + box_title) in boxes, 'title box %r not among %r' % (box_title, boxes)
print(' '.join(sorted(set(made))))
)py"),
                               {itx, title});
    step(QStringLiteral("the windows: ") + out.trimmed());
    quit();
}

} // namespace igorLayoutDatedImageJourney

} // namespace qvj_journeysIgorLayoutDatedImageNames

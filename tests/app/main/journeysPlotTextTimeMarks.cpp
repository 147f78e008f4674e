// The text export of a time-course plot whose record holds an event mark, as a user makes it:
// numpy writes a sparse image packet whose comment holds the mark "mark0.200sec"; File › Open
// shows the image with its pixel plot; File › Export › Text as File of the plot window writes the
// table, which starts with the record's time marks (the mark at 0.2 s) before its lapse column and
// then holds one line per frame. Python reads the table and checks both against what it wrote.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QString>

using namespace journey;

namespace qvj_journeysPlotTextTimeMarks {

namespace plotTextTimeMarksJourney {

constexpr int kMarksPixels = 2;
constexpr int kMarksFrames = 400;

// Two pixels over 400 frames, the comment holding one event mark at 0.2 s.
constexpr const char* kMarksWriter = R"PY(
import sys, numpy
pixels, frames = 2, 400
data = spiking_courses(pixels, frames, 5, {0: [100], 1: [300]}).astype(numpy.float32)
write_sparse_packet(sys.argv[1], data, numpy.arange(frames), b'mark01', b'mark0.200sec\0')
)PY";

// Python's verdict on the table: "ok" when it starts with the marks block of the one mark at
// 0.2 s, then the lapse heading, then one line per frame.
QString compareTable(const QString& table)
{
    return python(QStringLiteral("import sys\n"
                                 "lines = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
                                 "head = lines[0] == 'time marks [sec]'\n"
                                 "mark = lines[1].split('\\t')\n"
                                 "at = len(mark) == 3 and mark[0] == '' and mark[1] == '1' and abs(float(mark[2]) - 0.2) < 1e-6\n"
                                 "lapse = lines[2].startswith('lapse [sec]\\t')\n"
                                 "rows = [l for l in lines[3:] if l]\n"
                                 "ok = head and at and lapse and len(rows) == int(sys.argv[2])\n"
                                 "print('ok' if ok else 'differs: %r, %d rows' % (lines[:4], len(rows)))\n"),
                  {table, QString::number(kMarksFrames)})
        .trimmed();
}

} // namespace plotTextTimeMarksJourney

using namespace plotTextTimeMarksJourney;

JOURNEY(plot_text_export_starts_with_the_records_time_marks)
{
    const QString image = folder() + QStringLiteral("/marked.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kMarksWriter), {image});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the image whose comment holds a mark"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    const QString plot = QStringLiteral("re: sparse plot$");
    waitWindow(plot);
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the pixel plot of the image"), [] {
        return onMain([] { return journeySpikeTab::sparsePlotOf(journeySpikeTab::lastSparseImage(kMarksFrames, kMarksPixels)) != nullptr; });
    });
    step(QStringLiteral("File › Export › Text as File of the plot window"));
    bringToFront(plot);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString table = folder() + QStringLiteral("/marked.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    const QString verdict = compareTable(table);
    check(verdict == QStringLiteral("ok"), QStringLiteral("the table starts with the time marks: ") + verdict);
    quit();
}

} // namespace qvj_journeysPlotTextTimeMarks

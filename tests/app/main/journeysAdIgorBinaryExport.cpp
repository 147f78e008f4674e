// An A/D record whose channel is shown by offset and span, the span reaching past the top of the
// 16-bit counts, exported from its window's File › Export › Igor binary file(s) into the folder
// the panel offers to name: python-igor reads the wave's full scale as the record's display range
// in millivolts, from the offset to offset + span - 1 counts.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include <QDir>

using namespace journey;

namespace qvj_journeysAdIgorBinaryExport {

JOURNEY(ad_igor_binary_export_keeps_a_wide_display_span_as_its_full_scale)
{
    const QString sample = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/17o05027_ic_ramp.abf");
    const QString record = folder() + QStringLiteral("/wide.DTA");
    // The sample's first sweep at 0.01 mV a count, shown from count 0 over a span of 65534 counts.
    python(journeySteps::adRecordWriterPython() +
               QStringLiteral("import sys, neo, numpy as np\n"
                              "s = neo.io.AxonIO(sys.argv[1]).read_block().segments[0].analogsignals[0]\n"
                              "c = np.round(np.asarray(s.rescale('mV').magnitude[:, 0], float) / 0.01).astype('<i2')\n"
                              "write_ad_record(sys.argv[2], c, b'17o05027', b'neo IC')\n"
                              "b = bytearray(open(sys.argv[2], 'rb').read())\n"
                              "struct.pack_into('<h', b, 264, 0)\n"
                              "open(sys.argv[2], 'wb').write(bytes(b))\n"),
           {sample, record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("wide"));

    step(QStringLiteral("File › Export › Igor binary file(s)"));
    bringToFront(QStringLiteral("wide"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Igor binary file(s)")});
    const QString waves = folder() + QStringLiteral("/waves");
    answerSavePanel(waves);
    waitFor(QStringLiteral("the Igor binary wave written"), [waves] {
        return !QDir(waves).entryList({QStringLiteral("*.ibw")}, QDir::Files).isEmpty() && programIdle();
    });
    const QStringList files = QDir(waves).entryList({QStringLiteral("*.ibw")}, QDir::Files);
    check(files.size() == 1, QStringLiteral("one wave for the one channel: ") + files.join(QLatin1Char(' ')));
    const QString scale = python(QStringLiteral("import sys, igor.binarywave as bw\n"
                                                "h = bw.load(sys.argv[1])['wave']['wave_header']\n"
                                                "print('%.6f %.6f' % (h['botFullScale'], h['topFullScale']))\n"),
                                 {waves + QLatin1Char('/') + files.value(0)})
                              .trimmed();
    // 0 and 65533 counts at 0.01 mV.
    check(scale == QStringLiteral("0.000000 655.330000"), QStringLiteral("the wave's full scale in mV: ") + scale);
    quit();
}

} // namespace qvj_journeysAdIgorBinaryExport

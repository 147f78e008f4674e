// File › Export neurites › Save Neurites As... with a name typed without an extension ("cell"):
// the panel gives it the first of its types, so the SWC header dialog is asked and, after its OK,
// cell.swc holds the model's SWC header with the dialog's defaults, read back by Python.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFile>

using namespace journey;

namespace qvj_journeysTracerNeuritesNamedWithoutExtension {

JOURNEY(tracer_save_neurites_named_without_an_extension_writes_swc)
{
    journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field.tif"), 40, 30, 120);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export neurites"), QStringLiteral("Save Neurites As...")});
    const QString typed = folder() + QStringLiteral("/cell");
    answerSavePanel(typed);
    waitWindow(QStringLiteral("SWC"));
    click(QStringLiteral("SWC"), QStringLiteral("OK"));
    const QString swc = typed + QStringLiteral(".swc");
    waitFileWritten(swc);
    check(!QFile::exists(typed), QStringLiteral("no file without an extension"));
    // The header lines as an SWC reader splits them: key and text after "# ".
    const QString said = python(QStringLiteral("import sys\n"
                                               "lines = open(sys.argv[1]).read().splitlines()\n"
                                               "head = dict(l[2:].split(' ', 1) for l in lines if l.startswith('# ') and ' ' in l[2:])\n"
                                               "print(head.get('ORIGINAL_SOURCE'), '|', head.get('SCALE'), '|',\n"
                                               "      sum(1 for l in lines if l.strip() and not l.startswith('#')))\n"),
                                {swc});
    step(QStringLiteral("cell.swc: ") + said.trimmed());
    check(said.trimmed() == QStringLiteral("QvNeuron 0.9.92 | 1.0 1.0 1.0 | 0"),
          QStringLiteral("cell.swc holds the dialog's header and the empty model: ") + said);
    quit();
}

} // namespace qvj_journeysTracerNeuritesNamedWithoutExtension

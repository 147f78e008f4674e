// The 3-D view's settings in an image's parameter file as a user meets them: the 3-D settings of
// a native packet looked at through ImageOption(each image) › 3D › "3D View of a 2D image..." and
// cancelled, then File › Export › "Parameter file of this image segment (.qvprm)": the file
// Python reads holds no 3-D view block (12), since no 3-D window is open.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysView3dParamBlock {

namespace {

// The block ids of a parameter file (each block: length and id, little-endian, then the bytes),
// as Python reads them.
constexpr const char* kView3dParamBlockIds = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
at, ids = 0, []
while at + 8 <= len(b):
    n, t = struct.unpack_from('<II', b, at)
    ids.append(str(t))
    at += 8 + n
print(','.join(ids), 'end' if at == len(b) else 'cut')
)PY";

} // namespace

JOURNEY(view3d_settings_cancelled_leave_no_3d_block_in_the_exported_parameter_file)
{
    const QString title = journeySteps::startAndOpenTwoPacketSeries();

    step(QStringLiteral("ImageOption(each image) › 3D › 3D View of a 2D image..., then Cancel"));
    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"),
                QStringLiteral("3D View of a 2D image...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("3D view settings"));

    step(QStringLiteral("File › Export › Parameter file of this image segment (.qvprm)"));
    const QString exported = folder() + QStringLiteral("/cancelled3d.qvprm");
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"),
                QStringLiteral("Parameter file of this image segment (.qvprm)")});
    answerSavePanel(exported);
    waitFileWritten(exported);
    const QString blocks = python(QString::fromUtf8(kView3dParamBlockIds), {exported}).trimmed();
    const QStringList words = blocks.split(QLatin1Char(' '));
    check(words.size() == 2 && words[1] == QStringLiteral("end") && words[0].startsWith(QStringLiteral("5,")),
          QStringLiteral("the exported file reads as whole blocks: ") + blocks);
    check(!words[0].split(QLatin1Char(',')).contains(QStringLiteral("12")),
          QStringLiteral("no 3-D view block without an open 3-D window: ") + blocks);
    quit();
}

} // namespace qvj_journeysView3dParamBlock

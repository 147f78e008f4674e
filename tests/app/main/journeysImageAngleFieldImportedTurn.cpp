// An image whose frames are turned by -3.5 rad, a turn a parameter file written by Python holds
// (File › Import › "image parameter file...", the "image deform/correction parameters" entry
// ticked): the angle field of the window's tool row reads the same turn as "159.5°", not the
// field's end.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractSpinBox>

#include <cmath>

using namespace journey;

namespace qvj_journeysImageAngleFieldImportedTurn {

namespace {

// A parameter file of one correction block (tag 3): the three frames' x shift, y shift and angle
// as little-endian floats, every frame turned by -3.5 rad. Python also prints the turn in degrees
// between -180 and 180, one decimal.
constexpr const char* kTurnFileWriter = R"PY(
import math, struct, sys
records = b''.join(struct.pack('<fff', 0.0, 0.0, -3.5) for _ in range(3))
open(sys.argv[1], 'wb').write(struct.pack('<II', len(records), 3) + records)
d = math.degrees(struct.unpack('<f', struct.pack('<f', -3.5))[0])
print('%.1f' % math.remainder(d, 360.0))
)PY";

QString importedTurnFieldText()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    BioImageWindow* w = im ? BioImageWindow::windowFor(im) : nullptr;
    auto* field = w ? qobject_cast<QAbstractSpinBox*>(w->toolControl(13)) : nullptr;
    return field ? field->text() : QString();
}

} // namespace

JOURNEY(image_angle_field_reads_an_imported_turn_below_zero)
{
    const QString title = journeySteps::startAndOpenTwoPacketSeries();

    step(QStringLiteral("Python writes a parameter file turning every frame by -3.5 rad"));
    const QString turned = folder() + QStringLiteral("/turned.qvprm");
    const QString degrees = python(QString::fromUtf8(kTurnFileWriter), {turned}).trimmed();
    check(degrees == QStringLiteral("159.5"), QStringLiteral("the turn in degrees: ") + degrees);

    journeySteps::importParameterFileEntry(title, turned, QStringLiteral("image deform/correction parameters"));
    waitFor(QStringLiteral("the frame turned by -3.5 rad"), [] {
        return onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return im && std::abs(im->deformCorrect.currentRecord().angle - double(-3.5f)) < 1e-9;
        });
    });
    waitFor(QStringLiteral("the angle field reads ") + degrees + QChar(0x00B0),
            [degrees] { return onMain([] { return importedTurnFieldText(); }) == degrees + QChar(0x00B0); });
    quit();
}

} // namespace qvj_journeysImageAngleFieldImportedTurn

// The angle field of an image window's tool row stepped up once from 0°: the image turns by the
// field's half-degree step and the field reads "0.5°" (the step is not pulled back onto 0°).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractSpinBox>
#include <QTest>

#include <cmath>

using namespace journey;

namespace qvj_journeysImageAngleFieldStep {

namespace {

QAbstractSpinBox* angleFieldStepField()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    BioImageWindow* w = im ? BioImageWindow::windowFor(im) : nullptr;
    return w ? qobject_cast<QAbstractSpinBox*>(w->toolControl(13)) : nullptr;
}

QString angleFieldStepText()
{
    QAbstractSpinBox* field = angleFieldStepField();
    return field ? field->text() : QString();
}

} // namespace

JOURNEY(image_angle_field_steps_half_a_degree)
{
    journeySteps::startAndOpenLsmSample();
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return angleFieldStepText() == QString("0.0") + QChar(0x00B0); }),
          QStringLiteral("the angle field of a new image reads 0.0° (it reads \"%1\")")
              .arg(onMain([] { return angleFieldStepText(); })));
    step(QStringLiteral("press the up arrow in the angle field"));
    post([] {
        if (QAbstractSpinBox* field = angleFieldStepField()) {
            field->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(field, Qt::Key_Up);
        }
    });
    // Half a degree in radians is the independent value.
    waitFor(QStringLiteral("the image turned by half a degree"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && std::abs(im->deformCorrect.currentRecord().angle - 0.5 * M_PI / 180.0) < 1e-9;
    });
    waitFor(QStringLiteral("the angle field reads 0.5°"),
            [] { return angleFieldStepText() == QString("0.5") + QChar(0x00B0); });
    quit();
}

} // namespace qvj_journeysImageAngleFieldStep

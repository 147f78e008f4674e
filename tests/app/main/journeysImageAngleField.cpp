// An image turned by a whole degree with the "{" key: the angle field of the window's tool row
// reads the turn in degrees, "1.0°".
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractSpinBox>
#include <QTest>

#include <cmath>

using namespace journey;

namespace qvj_journeysImageAngleField {

namespace {

QString angleFieldText()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    BioImageWindow* w = im ? BioImageWindow::windowFor(im) : nullptr;
    auto* field = w ? qobject_cast<QAbstractSpinBox*>(w->toolControl(13)) : nullptr;
    return field ? field->text() : QString();
}

} // namespace

JOURNEY(image_angle_field_reads_degrees)
{
    journeySteps::startAndOpenLsmSample();
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return angleFieldText() == QString("0.0") + QChar(0x00B0); }),
          QStringLiteral("the angle field of a new image reads 0.0° (it reads \"%1\")").arg(onMain([] { return angleFieldText(); })));
    step(QStringLiteral("press \"{\" in the image"));
    post([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        BioImageWindow* w = im ? BioImageWindow::windowFor(im) : nullptr;
        if (QWidget* view = w ? w->imageView() : nullptr) {
            view->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(view, '{');
        }
    });
    // The image's own turn, one degree in radians, is the independent value.
    waitFor(QStringLiteral("the image turned by one degree"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && std::abs(im->deformCorrect.currentRecord().angle - M_PI / 180.0) < 1e-9;
    });
    waitFor(QStringLiteral("the angle field reads 1.0°"),
            [] { return angleFieldText() == QString("1.0") + QChar(0x00B0); });
    quit();
}

} // namespace qvj_journeysImageAngleField

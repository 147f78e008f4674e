// A four-channel picture in the Merge display, which shows each channel less its background: the
// fixed values typed in "Average, Bleach, Autofluorescence..." for the three channels it offers
// (each above every pixel) take those channels to black, while the fourth channel, which has no
// fixed value, stays drawn. It used to lose the third channel's value as well, and the whole
// picture turned black.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysMergeFourthChannelFixedBackground {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace mergeFourthChannelJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");
const QString kImage = QStringLiteral("four.tif");
constexpr int kWidth = 64, kHeight = 48;

// The image's picture as the window last painted it on screen.
QImage pictureShown()
{
    return onMain([] {
        QWidget* view = journeySteps::imageViewport(kImage);
        QWidget* w = view ? view->window() : nullptr;
        if (!w || !w->screen())
            return QImage();
        const QPoint at = view->mapTo(w, QPoint(0, 0));
        return w->screen()
            ->grabWindow(w->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    });
}

// Black pixels of a picture (-1 for none).
int blackPixelsIn(const QImage& shot)
{
    if (shot.isNull())
        return -1;
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8 ? 1 : 0;
        }
    return n;
}

// The number field of the dialog's row labelled `label` (main thread).
QDoubleSpinBox* fieldLabelled(const QString& label)
{
    for (QWidget* w : windows(kDialog))
        for (QFormLayout* form : w->findChildren<QFormLayout*>())
            for (int r = 0; r < form->rowCount(); ++r) {
                QLayoutItem* l = form->itemAt(r, QFormLayout::LabelRole);
                QLayoutItem* f = form->itemAt(r, QFormLayout::FieldRole);
                auto* text = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
                if (!text || !f || text->text() != label)
                    continue;
                if (auto* box = qobject_cast<QDoubleSpinBox*>(f->widget()))
                    return box;
                if (QLayout* row = f->layout(); row && row->count() > 0)
                    if (auto* box = qobject_cast<QDoubleSpinBox*>(row->itemAt(0)->widget()))
                        return box;
            }
    return nullptr;
}

// Types `value` into the field of the row `label` and leaves it with Tab, as a user does.
void typeIntoRow(const QString& label, int value)
{
    step(QStringLiteral("type %1 into \"%2\"").arg(value).arg(label));
    check(onMain([&] { return fieldLabelled(label) != nullptr; }), QStringLiteral("no field \"%1\"").arg(label));
    const QString text = QString::number(value);
    post([label, text] {
        if (QDoubleSpinBox* e = fieldLabelled(label)) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, text);
            QTest::keyClick(e, Qt::Key_Tab);
        }
    });
    waitFor(QStringLiteral("%1 in \"%2\"").arg(value).arg(label), [label, value] {
        QDoubleSpinBox* e = fieldLabelled(label);
        return e && !e->hasFocus() && std::abs(e->value() - value) < 0.5;
    });
}

JOURNEY(merge_fourth_channel_keeps_its_picture_under_the_fixed_values_of_the_others)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Every channel grows to the right from 100 to 1360: a fixed value of 5000 is above all of it.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "c, y, x = numpy.mgrid[0:4, 0:%1, 0:%2]\n"
                          "a = 100 + 20 * x\n"
                          "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'CYX'})\n")
               .arg(kHeight)
               .arg(kWidth),
           {folder() + QLatin1Char('/') + kImage});
    journeySteps::openWrittenTimeLapse(kImage);
    waitFor(QStringLiteral("a four-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 4;
    });
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("Merge"), 5);
    journeySteps::bringImageWindowToFront(kImage);
    const int pixels = kWidth * kHeight;
    waitFor(QStringLiteral("the merged picture drawn"), [pixels] {
        const int n = blackPixelsIn(pictureShown());
        return n >= 0 && n < pixels / 4;
    });

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    waitDialogTakesInput(kDialog);
    click(kDialog, QStringLiteral("fixed values"));
    typeIntoRow(QStringLiteral("background ch1"), 5000);
    typeIntoRow(QStringLiteral("background ch2"), 5000);
    typeIntoRow(QStringLiteral("background ch3"), 5000);
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    waitFor(QStringLiteral("the image subtracting the three fixed values"), [] {
        return onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return im && im->stored.fixedBackgroundOn && im->stored.backgroundValue[2] == 5000.0;
        });
    });
    // The first three channels lie wholly below their backgrounds; the fourth is drawn alone, as
    // the grey ramp of its pixels over its display range (the data's 100 to 1360): column x at
    // 255 × 20x / 1260. The merged picture before was white from column 16 on, the black one
    // of every channel lost is no ramp.
    waitFor(QStringLiteral("the fourth channel drawn alone, its ramp"), [] {
        const QImage after = pictureShown();
        if (after.width() < kWidth || after.height() < kHeight)
            return false;
        for (int x = 0; x < kWidth; ++x) {
            const QRgb p = after.pixel(x, kHeight / 2);
            const double expected = 255.0 * 20.0 * x / 1260.0;
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p) || std::abs(qRed(p) - expected) > 3.0)
                return false;
        }
        return true;
    });
    quit();
}

} // namespace mergeFourthChannelJourney

} // namespace qvj_journeysMergeFourthChannelFixedBackground

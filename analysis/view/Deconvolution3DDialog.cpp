#include "analysis/view/Deconvolution3DDialog.h"

#include "analysis/Deconvolution3D.h"
#include "analysis/Deconvolution3DWorker.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "sequence/core/dispParamsCopy.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "ui/windowT.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr const char* kDeconvNib = "DialogDeconvolution3Dclarity";
constexpr const char* kDeconvSigmaKey = "DialogDeconvolution3Dclarity_sigma";
constexpr const char* kDeconvSigmaZKey = "DialogDeconvolution3Dclarity_sigmaZ";
constexpr const char* kDeconvIterKey = "DialogDeconvolution3Dclarity_iter";
constexpr const char* kDeconvFloatKey = "DialogDeconvolution3Dclarity_fpdata";

enum DeconvTag : int64_t {
    kDecSigma = 3,
    kDecSigmaZ = 4,
    kDecIterations = 5,
    kDecFloat = 6,
    kDecSigmaUnit = 8,
    kDecSigmaZUnit = 9,
    kDecPixelSize = 20,
    kDecZStep = 21,
};

QWidget* deconvRow(QWidget* field, int64_t unitTag)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(field);
    h->addWidget(tagged(new QLabel, unitTag));
    h->addStretch(1);
    return row;
}

WindowNS* buildDeconvDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(380, 260)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Deconvolution 3D"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* form = new QFormLayout;
    auto field = [owner](int64_t tag) {
        auto* f = taggedAction(new SlideTextEditNS, tag, owner);
        f->setFixedWidth(80);
        f->setAlignment(Qt::AlignRight);
        return f;
    };
    form->addRow(QStringLiteral("PSF sigma (x, y)"), deconvRow(field(kDecSigma), kDecSigmaUnit));
    form->addRow(QStringLiteral("PSF sigma (z)"), deconvRow(field(kDecSigmaZ), kDecSigmaZUnit));
    form->addRow(QStringLiteral("iterations"), field(kDecIterations));
    form->addRow(QStringLiteral("pixel size"), tagged(new QLabel, kDecPixelSize));
    form->addRow(QStringLiteral("z step"), tagged(new QLabel, kDecZStep));
    layout->addLayout(form);
    layout->addWidget(taggedAction(new QCheckBox(QStringLiteral("float pixels")), kDecFloat, owner));
    addOkCancel(w, layout, owner);
    return w;
}

double deconvPixelSize(const SeqImageOnDisk& image)
{
    return image.pixelSizeUm > 0 ? double(image.pixelSizeUm) : -1;
}

double deconvZStep(const SeqImageOnDisk& image)
{
    return image.zCount >= 2 && image.stored.zIntervalUm > 0 ? double(image.stored.zIntervalUm) : -1;
}

} // namespace

DeconvolutionOffer deconvolutionOffer(const SeqImageOnDisk& image)
{
    DeconvolutionOffer o;
    const double sigma = Pref(kDeconvSigmaKey).floatValue(0), sigmaZ = Pref(kDeconvSigmaZKey).floatValue(0);
    const int iterations = Pref(kDeconvIterKey).intValue(0);
    // What the user set last; where nothing runs (nothing set yet), a PSF one pixel and one
    // slice wide in the units the dialog shows, and ten iterations.
    const double p = deconvPixelSize(image), q = deconvZStep(image);
    o.sigma = sigma > 0 && std::isfinite(sigma) ? sigma : p > 0 ? double(std::max(1, image.binning.x)) * p : 1.0;
    o.sigmaZ = sigmaZ > 0 && std::isfinite(sigmaZ) ? sigmaZ : q > 0 ? q : 1.0;
    o.iterations = iterations >= 1 ? iterations : kDeconvOfferedIterations;
    return o;
}

void deconvolutionWidthsInPixels(const SeqImageOnDisk& image, double sigma, double sigmaZ, double* sigmaPx,
                                 double* sigmaZpx)
{
    const double p = deconvPixelSize(image), q = deconvZStep(image);
    *sigmaPx = p > 0 ? sigma / (double(std::max(1, image.binning.x)) * p) : sigma;
    *sigmaZpx = q > 0 ? sigmaZ / q : sigmaZ;
}

statusT deconvolution3DclarityWith(SeqImageOnDisk& image, const std::function<int64_t(dialogT&)>& pass,
                                   SeqImageOnDisk** resultOut, WindowNS* imageWindow)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kDeconvNib), buildDeconvDialog);
    }
    const double p = deconvPixelSize(image), q = deconvZStep(image);
    {
        dialogT dlg(kDeconvNib);
        if (!dlg.isOpen())
            return kErrGeneral;
        dlg.setString(kDecSigmaUnit, p > 0 ? QStringLiteral("[µm]") : QStringLiteral("[pixel]"));
        dlg.setString(kDecSigmaZUnit, q > 0 ? QStringLiteral("[µm]") : QStringLiteral("[pixel]"));
        dlg.setString(kDecPixelSize, p > 0 ? QString::asprintf("%.3f µm", p) : QStringLiteral("-"));
        dlg.setString(kDecZStep, q > 0 ? QString::asprintf("%.1f µm", q) : QStringLiteral("-"));
        const DeconvolutionOffer offer = deconvolutionOffer(image);
        dlg.setStringf(kDecSigma, "%g", offer.sigma);
        dlg.setStringf(kDecSigmaZ, "%g", offer.sigmaZ);
        dlg.setInt(kDecIterations, offer.iterations);
        dlg.setControlState(kDecFloat, Pref(kDeconvFloatKey).getBool(false));
        // A sheet on the window whose image it deconvolves, as the image's option menu was chosen
        // there; a sheet on a hidden window would not be seen, so then a window of its own.
        if (imageWindow && imageWindow->isVisible() && dlg.window())
            dlg.window()->beginSheetOn(imageWindow);
        else
            dlg.show();
        int64_t item = 0;
        do
            item = pass(dlg);
        while (item != 1 && item != 2);
        if (item == 2)
            return kErrCancel;
        Pref(kDeconvSigmaKey).setValue(QVariant(dlg.getFloat(kDecSigma)));
        Pref(kDeconvSigmaZKey).setValue(QVariant(dlg.getFloat(kDecSigmaZ)));
        Pref(kDeconvIterKey).setValue(QVariant(std::max(0, dlg.getInt(kDecIterations))));
        Pref(kDeconvFloatKey).setValue(QVariant(dlg.isControlOn(kDecFloat)));
    }
    double sigmaPx = 0, sigmaZpx = 0;
    deconvolutionWidthsInPixels(image, Pref(kDeconvSigmaKey).floatValue(0), Pref(kDeconvSigmaZKey).floatValue(0),
                                &sigmaPx, &sigmaZpx);
    // Widths of 0 would fill the whole result with NaN, and no iteration leaves it black.
    if (deconvGaussianKernel(sigmaPx, sigmaZpx).empty())
        return errorMessageText(QStringLiteral("The widths of the PSF must be above 0."));
    if (Pref(kDeconvIterKey).intValue(0) < 1)
        return errorMessageText(QStringLiteral("The number of iterations must be 1 or more."));
    auto result = std::make_unique<SeqImageOffline>(1);
    if (const statusT st = deconvolutionResultLike(image, Pref(kDeconvFloatKey).getBool(false), *result); st != 0)
        return st;
    // The result window opens empty and fills as the worker proceeds.
    result->setDataLoaded(true);
    const QByteArray id = image.dataIDString().left(10).toLatin1();
    result->setDataID(id.constData(), false);
    result->magnification = image.magnification;
    copyDispParamsTo(image, *result);
    rectT<double> place = image.windowRect;
    place.o.x += 50;
    place.o.y += 50;
    if (const statusT open = result->openWindow(1, QStringLiteral("deconvolved"), &place, 1, -1, 0); open != 0)
        return open;
    result->setNeedsRedisplay();
    SeqImageOnDisk* made = result.release(); // the window owns it once the run has begun
    if (const statusT st = deconvolutionStartWorker(image, sigmaPx, sigmaZpx, Pref(kDeconvIterKey).intValue(0), *made);
        st != 0) {
        delete made; // its window goes with it
        return st;
    }
    made->handToItsWindow();
    if (resultOut)
        *resultOut = made;
    return 0;
}

statusT deconvolution3Dclarity(SeqImageOnDisk& image, WindowNS* imageWindow)
{
    return deconvolution3DclarityWith(image, [](dialogT& d) { return d.runModalLoop(false); }, nullptr, imageWindow);
}

#include "analysis/view/AfmAnalysisDialog.h"

#include "analysis/AfmAnalysis.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ui/windowT.h"
#include "ui/wincNS.h"
#include "scripting/igorText.h"

#include <algorithm>

#include <QApplication>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kAfmNib = "DialogAFManalysis";
constexpr int64_t kAfmTrial = 3, kAfmThreshold = 4;

WindowNS* buildAfmDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(340, 160)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("AFM analysis"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* form = new QFormLayout;
    auto* field = taggedAction(new SlideTextEditNS, kAfmThreshold, owner);
    field->setFixedWidth(100);
    field->setAlignment(Qt::AlignRight);
    form->addRow(QStringLiteral("particle threshold (height)"), field);
    layout->addLayout(form);
    layout->addWidget(taggedAction(new QPushButton(QStringLiteral("trial fit (all pixels)")), kAfmTrial, owner));
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT afmAnalysisWith(SeqImageOnDisk& image, const std::function<int64_t(dialogT&)>& pass)
{
    AfmAnalysis afm;
    afm.source = &image;
    // Every wave of the run goes to Igor Pro as one hand-over (one Igor Text file), written when
    // the run ends.
    IgorHandOverScope handOver(image.dataIDString().left(10) + QStringLiteral(" AFM analysis"));
    statusT st = afm.loadFrame();
    if (st == 0)
        st = afm.exportHistogram("rawpixel");
    // The run says what stopped it, once: its caller passes the status on without a word.
    if (st != 0) {
        alertErrorCode(st);
        return st;
    }
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kAfmNib), buildAfmDialog);
    }
    int64_t item = 0;
    {
        dialogT dlg(kAfmNib);
        if (!dlg.isOpen()) {
            alertErrorCode(256);
            return 256;
        }
        if (auto* f = qobject_cast<SlideTextEditNS*>(dlg.viewWithTag(kAfmThreshold)); f && f->slideTextEdit()) {
            SlideTextEdit* te = f->slideTextEdit();
            te->step = 1.0f;
            te->minValue = -134217727;
            te->maxValue = 134217727;
        }
        dlg.setStringf(kAfmThreshold, "%.1f", image.curDispRecord ? image.curDispRecord->dispMin : 0.0);
        afm.threshold = dlg.getDouble(kAfmThreshold);
        dlg.show();
        for (;;) {
            item = pass(dlg);
            if (item == 1 || item == 2)
                break;
            if (item == kAfmThreshold)
                afm.setThreshold(dlg.getDouble(kAfmThreshold));
            else if (item == kAfmTrial) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                afm.fitBackground(true);
                afm.showFiltered();
                afm.exportHistogram("initialFitpixel");
                afm.loadFrame();
                QApplication::restoreOverrideCursor();
                if (afm.resultImage && afm.resultImage->curDispRecord) {
                    afm.resultImage->curDispRecord->dispMin = afm.threshold;
                    afm.resultImage->setNeedsRedisplay();
                }
            }
        }
        if (item == 1)
            afm.setThreshold(dlg.getDouble(kAfmThreshold));
    }
    if (item == 2)
        return kErrCancel;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const statusT fit = afm.fitBackground(false);
    if (fit != 0 && !afm.passLimitReached) {
        // No substrate under the threshold: nothing was levelled, nothing is measured.
        QApplication::restoreOverrideCursor();
        const QString why = currentErrorText();
        appendToLog(QStringLiteral("AFM analysis of %1: %2\n").arg(image.dataIDString(), why));
        alertErrorCode(fit);
        return fit;
    }
    afm.showFiltered();
    afm.exportHistogram("finalFitAllPix");
    const std::vector<float> maxima = afm.particleMaxima();
    afm.exportParticleMaxima(maxima);
    QApplication::restoreOverrideCursor();
    float highest = 0;
    for (float m : maxima)
        highest = std::max(highest, m);
    QString line = QStringLiteral("AFM analysis of %1: threshold %2, %3 particles, highest %4, residual %5 after %6 %7")
                       .arg(image.dataIDString())
                       .arg(afm.threshold, 0, 'g', 6)
                       .arg(maxima.size())
                       .arg(double(highest), 0, 'g', 6)
                       .arg(afm.residual, 0, 'g', 6)
                       .arg(afm.iterations)
                       .arg(afm.iterations == 1 ? QStringLiteral("pass") : QStringLiteral("passes"));
    if (afm.leastSquaresSolved)
        line += QStringLiteral(" and the least-squares solve");
    if (afm.passLimitReached)
        line += QStringLiteral(" (the fit stopped at its pass limit; the best background found was subtracted)");
    appendToLog(line + QStringLiteral("\n"));
    return 0;
}

statusT afmAnalysisDialog(SeqImageOnDisk& image)
{
    return afmAnalysisWith(image, [](dialogT& d) { return d.runModalLoop(false); });
}

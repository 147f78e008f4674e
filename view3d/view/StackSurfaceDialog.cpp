#include "view3d/view/StackSurfaceDialog.h"

#include "view3d/view/BioImageOpenGL.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace view3d;

StackSurfaceDialog::StackSurfaceDialog(BioImageOpenGL* gl, QWidget* parent) : QDialog(parent), gl_(gl)
{
    setWindowTitle(QStringLiteral("Surface Analysis"));
    const StackSurfaceAnalysisParam& p = StackSurfaceAnalysisParam::shared();
    auto* form = new QFormLayout;
    form_ = form;
    const int channels = int(std::clamp<int64_t>(gl->image ? gl->image->chanN : 1, 1, 5));
    for (int c = 0; c < channels; ++c) {
        auto* box = new QDoubleSpinBox(this);
        box->setDecimals(3);
        box->setRange(-1e9, 1e9);
        // A threshold not yet set (NaN) shows as 0.
        box->setValue(std::isfinite(gl->thresholds[c]) ? gl->thresholds[c] : 0.0);
        form->addRow(QStringLiteral("Threshold (channel %1):").arg(c + 1), box);
        thresholdBoxes.push_back(box);
    }
    sdMode = new QComboBox(this);
    sdMode->addItems({QStringLiteral("None"), QStringLiteral("SD along time axis"), QStringLiteral("SD in each frame")});
    sdMode->setCurrentIndex(std::clamp<int>(p.backgroundMode, 0, 2));
    form->addRow(QStringLiteral("Mask:"), sdMode);
    sdFactor = new QDoubleSpinBox(this);
    sdFactor->setDecimals(3);
    sdFactor->setRange(-1000, 1000);
    sdFactor->setValue(std::isfinite(p.sdFactor) ? p.sdFactor : 0.0);
    form->addRow(QStringLiteral("x SD:"), sdFactor);
    timeWindow = new QCheckBox(QStringLiteral("Time window with line regression"), this);
    timeWindow->setChecked(p.timeWindowLineRegression);
    form->addRow(timeWindow);
    windowFrames = new QSpinBox(this);
    windowFrames->setRange(3, std::numeric_limits<int>::max());
    windowFrames->setValue(std::max(3, p.timeWindowFrames));
    form->addRow(QStringLiteral("Time window (frames):"), windowFrames);
    particleTable = new QCheckBox(QStringLiteral("Particle table"), this);
    particleTable->setChecked(p.reportTable);
    form->addRow(particleTable);
    simpleTable = new QCheckBox(QStringLiteral("Simple method"), this);
    simpleTable->setChecked(p.simpleMethod);
    form->addRow(simpleTable);
    drawParticleTable = new QCheckBox(QStringLiteral("Draw particle table"), this);
    drawParticleTable->setChecked(gl->drawParticleTable);
    form->addRow(drawParticleTable);
    showRaw = new QCheckBox(QStringLiteral("Show raw stack"), this);
    showRaw->setChecked(p.showRawStack);
    form->addRow(showRaw);
    showResult = new QCheckBox(QStringLiteral("Show result stack"), this);
    showResult->setChecked(p.showResultStack);
    form->addRow(showResult);
    showSdStack = new QCheckBox(QStringLiteral("Show sd stack"), this);
    showSdStack->setChecked(p.showSdStack);
    form->addRow(showSdStack);
    minParticleSize = new QSpinBox(this);
    minParticleSize->setRange(0, std::numeric_limits<int>::max());
    minParticleSize->setValue(std::max(0, gl->minParticlePixels));
    form->addRow(QStringLiteral("Minimum particle size (pixels):"), minParticleSize);
    limitParticles = new QCheckBox(QStringLiteral("Limit the number of particles"), this);
    limitParticles->setChecked(gl->limitParticles);
    form->addRow(limitParticles);
    maxParticles = new QSpinBox(this);
    maxParticles->setRange(1, std::numeric_limits<int>::max());
    maxParticles->setValue(std::max(1, gl->maxParticles));
    form->addRow(QStringLiteral("Maximum particles:"), maxParticles);
    fitPlane = new QCheckBox(QStringLiteral("Fit to a plane"), this);
    fitPlane->setChecked(gl->fitPlane);
    form->addRow(fitPlane);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        store();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    for (QCheckBox* b : {timeWindow, particleTable, limitParticles})
        connect(b, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    connect(sdMode, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
    updateEnabled();
}

void StackSurfaceDialog::updateEnabled()
{
    const bool alongTime = sdMode->currentIndex() == 1;
    // The factor belongs to the two SD masks and the frame count to the along-time one; the
    // rows stand only where they act, and keep their values while hidden.
    form_->setRowVisible(sdFactor, sdMode->currentIndex() != 0);
    form_->setRowVisible(windowFrames, alongTime);
    timeWindow->setEnabled(alongTime);
    showSdStack->setEnabled(alongTime && timeWindow->isChecked());
    // The method stays open without the table: the simple one still measures every particle
    // for the browser.
    drawParticleTable->setEnabled(particleTable->isChecked());
    maxParticles->setEnabled(limitParticles->isChecked());
}

void StackSurfaceDialog::store()
{
    StackSurfaceAnalysisParam& p = StackSurfaceAnalysisParam::shared();
    for (size_t c = 0; c < thresholdBoxes.size(); ++c)
        gl_->thresholds[c] = thresholdBoxes[c]->value();
    p.backgroundMode = int16_t(sdMode->currentIndex());
    p.sdFactor = float(sdFactor->value());
    p.timeWindowLineRegression = timeWindow->isChecked();
    p.timeWindowFrames = windowFrames->value();
    p.reportTable = particleTable->isChecked();
    p.simpleMethod = simpleTable->isChecked();
    p.showRawStack = showRaw->isChecked();
    p.showResultStack = showResult->isChecked();
    p.showSdStack = showSdStack->isChecked();
    gl_->drawParticleTable = drawParticleTable->isChecked();
    gl_->minParticlePixels = minParticleSize->value();
    gl_->limitParticles = limitParticles->isChecked();
    gl_->maxParticles = maxParticles->value();
    gl_->fitPlane = fitPlane->isChecked();
}

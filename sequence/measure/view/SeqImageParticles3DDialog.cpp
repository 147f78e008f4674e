#include "sequence/measure/view/SeqImageParticles3DDialog.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/SeqImageParticles3D.h"
#include "sequence/measure/view/SeqImageChannelCorrelationDialog.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "ui/wincNS.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QLocale>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

QSpinBox* particles3DNumberField(int32_t value)
{
    auto* f = new QSpinBox;
    f->setRange(-1000000000, 1000000000);
    f->setValue(value);
    return f;
}

// A threshold as a text field: shown with two decimals, read back with every decimal typed, so
// that a float stack can be counted from 0.125 (a two-decimal spin box made it 0.13).
QLineEdit* particles3DThresholdField(double value)
{
    auto* f = new QLineEdit(QString::asprintf("%.2f", value));
    auto* numbers = new QDoubleValidator(f);
    numbers->setLocale(QLocale::c());
    numbers->setNotation(QDoubleValidator::ScientificNotation);
    f->setValidator(numbers);
    return f;
}

// The field's number; the value it opened with while its text is no number (left empty).
double particles3DThresholdValue(const QLineEdit* f, double opened)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(f->text().trimmed(), &ok);
    return ok && std::isfinite(v) ? v : opened;
}

} // namespace

SeqImageParticles3DDialog::SeqImageParticles3DDialog(const Particles3DSettings& s, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Dialog3DParticleAnalysis"));
    setWindowTitle(QStringLiteral("3D Particle Analysis"));
    low_ = particles3DThresholdField(s.lowThreshold);
    high_ = particles3DThresholdField(s.highThreshold);
    lowOpened_ = s.lowThreshold;
    highOpened_ = s.highThreshold;
    steps_ = particles3DNumberField(s.thresholdSteps);
    least_ = particles3DNumberField(s.minParticleVoxels);
    width_ = particles3DNumberField(s.sizeBinWidth);
    top_ = particles3DNumberField(s.sizeHistogramMax);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("low threshold"), low_);
    form->addRow(QStringLiteral("high threshold"), high_);
    form->addRow(QStringLiteral("threshold steps"), steps_);
    form->addRow(QStringLiteral("least particle size (voxels)"), least_);
    form->addRow(QStringLiteral("size bin width (voxels)"), width_);
    form->addRow(QStringLiteral("size histogram max (voxels)"), top_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(buttons);
}

QSpinBox* SeqImageParticles3DDialog::number(int tag) const
{
    switch (tag) {
    case 9: return steps_;
    case 11: return least_;
    case 13: return width_;
    case 15: return top_;
    default: return nullptr;
    }
}

Particles3DSettings SeqImageParticles3DDialog::settings() const
{
    Particles3DSettings s;
    s.lowThreshold = particles3DThresholdValue(low_, lowOpened_);
    s.highThreshold = particles3DThresholdValue(high_, highOpened_);
    s.thresholdSteps = steps_->value();
    s.minParticleVoxels = least_->value();
    s.sizeBinWidth = width_->value();
    s.sizeHistogramMax = top_->value();
    particles3DLimit(&s);
    return s;
}

statusT runSeqImageParticles3DCommand(SeqImage* seq, QWidget* parent)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g))
        return kErrGeneral;
    if (g.sparsePixels)
        return kErrNotSupported;
    if (seq->roiList.count() < 1) {
        // The menu that ran the command shows the message.
        return errorMessageText(QStringLiteral("No ROI is specified."));
    }
    Particles3DSettings& kept = particles3DSettings();
    particles3DFirstUse(seq, &kept);
    SeqImageParticles3DDialog dialog(kept, parent);
    if (dialog.exec() != QDialog::Accepted)
        return kErrCancel;
    kept = dialog.settings();
    Particles3DResult result;
    if (const statusT st = seqImageParticles3D(seq, kept, &result); st != 0)
        return st;
    // The table is read where it is written: the Log comes in front of the image it was counted
    // on, shown when hidden, and the result image opens over both.
    bringLogToFront();
    if (!result.report.isEmpty())
        appendToLog(result.report);
    std::unique_ptr<SeqImageOnDisk> made;
    const statusT st = particles3DHistogramImage(result, &made);
    if (st == 0 && made && particleImageShower())
        particleImageShower()(std::move(made), QStringLiteral("histogram of 3D particle analysis"));
    return st;
}

#include "sequence/measure/view/SeqImageChannelCorrelationDialog.h"

#include "sequence/core/SeqImage.h"
#include "sequence/measure/SeqImageChannelCorrelation.h"
#include "ui/wincNS.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QVBoxLayout>

QDoubleSpinBox* measureThresholdField(double value, int decimals)
{
    auto* f = new QDoubleSpinBox;
    f->setRange(-1e12, 1e12);
    f->setDecimals(decimals);
    f->setValue(value);
    return f;
}

SeqImageChannelCorrelationDialog::SeqImageChannelCorrelationDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DialogSeqImageCorrelation"));
    setWindowTitle(QStringLiteral("Correlation of Two Channels"));
    const double* t = channelCorrelationThresholds();
    first_ = measureThresholdField(t[0], 1);
    second_ = measureThresholdField(t[1], 1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("threshold ch1"), first_);
    form->addRow(QStringLiteral("threshold ch2"), second_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(buttons);
}

statusT runSeqImageChannelCorrelationDialog(SeqImage* seq, QWidget* parent)
{
    if (!seq)
        return kErrGeneral;
    SeqImageChannelCorrelationDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return kErrCancel;
    double* t = channelCorrelationThresholds();
    t[0] = dialog.field(6)->value();
    t[1] = dialog.field(8)->value();
    // The coefficients show first; the pairs then go to Igor Pro in one hand-over.
    QString log;
    std::vector<ChannelCorrelationRoi> results;
    const statusT st = seqImageChannelCorrelation(seq, seq->currentFrame, 0, 1, t, &log, &results);
    if (!log.isEmpty())
        appendToLog(log);
    const statusT handed = channelCorrelationToIgor(seq, results);
    return st != 0 ? st : handed;
}

statusT runSeqImageChannelCorrelationCommand(SeqImage* seq, QWidget* parent)
{
    if (!seq)
        return kErrGeneral;
    statusT st = 0;
    if (channelCorrelationComparesParticles(seq)) {
        st = alertNote(QString(), 1,
                       "Because results of particle analysis is displayed, correlation of particle patterns are "
                       "calculated.");
        if (st != 0)
            return st;
        QString log;
        st = seqImageParticlePatternCorrelation(seq, &log);
        if (!log.isEmpty())
            appendToLog(log);
    } else {
        st = runSeqImageChannelCorrelationDialog(seq, parent);
    }
    // The menu that ran the command shows a failure.
    return st;
}

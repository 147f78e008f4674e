#include "events/view/EventEnsembleClusterController.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsemblePlotData.h"
#include "events/view/EventEnsemblePlotController.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "ui/QVControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

EventEnsembleClusterController* EventEnsembleClusterController::initWithClusterAnalysis(
    EventEnsembleClusterAnalysis* parameters, EventEnsembleClusterAnalysisWaveform* waveform,
    EventEnsemblePlotController* plot)
{
    EventEnsembleClusterAnalysis* analysis = parameters ? parameters : waveform;
    if (!analysis || !plot)
        return nullptr;
    auto* c = new EventEnsembleClusterController(analysis, !parameters, plot, plot->widget()->window());
    c->setAttribute(Qt::WA_DeleteOnClose);
    // Document-modal: the rest of the program stays usable.
    c->setWindowModality(Qt::WindowModal);
    c->open();
    return c;
}

EventEnsembleClusterController::EventEnsembleClusterController(EventEnsembleClusterAnalysis* analysis, bool isWaveform,
                                                               EventEnsemblePlotController* plot, QWidget* parent)
    : QDialog(parent), analysis_(analysis), isWaveform_(isWaveform), plot_(plot)
{
    setObjectName(QStringLiteral("EventEnsembleClusterAnalysis"));
    setWindowTitle(QObject::tr("Cluster analysis"));
    build();
}

void EventEnsembleClusterController::build()
{
    auto* top = new QVBoxLayout(this);
    EventEnsemble* ens = analysis_->ensemble;
    if (!isWaveform_ && ens && ens->plot1) {
        top->addWidget(new QLabel(QObject::tr("Parameters to cluster")));
        for (const auto& it : eventEnsembleParamList(*ens, *ens->plot1, true)) {
            if (!EventEnsembleClusterAnalysis::isCapablePlotType(it.identifier))
                continue;
            auto* b = new QCheckBox(it.title);
            b->setProperty("identifier", it.identifier);
            b->setProperty("tag", qint64(it.tag));
            for (const auto& p : analysis_->clusterParameters)
                if (p->plotType == it.identifier && p->tag() == it.tag)
                    b->setChecked(true);
            connect(b, &QCheckBox::toggled, this, [this] { action(); });
            top->addWidget(b);
            checkboxes_.push_back(b);
        }
        alert_ = new QLabel(QObject::tr("Select at least one parameter."));
        top->addWidget(alert_);
    } else {
        auto* row = new QFormLayout;
        pointN_ = new QLineEdit(QString::number(static_cast<EventEnsembleClusterAnalysisWaveform*>(analysis_)->waveformDataPointN));
        row->addRow(QObject::tr("resampling points"), pointN_);
        top->addLayout(row);
    }

    auto* form = new QFormLayout;
    clusterN_ = new QSpinBox;
    clusterN_->setRange(2, 9);   // nine cluster colours
    clusterN_->setValue(std::clamp(analysis_->clusterN, 2, 9));
    kmIter_ = new QSpinBox;
    kmIter_->setRange(1, 1000);
    kmIter_->setValue(std::max(analysis_->kmIter, 1));
    emIter_ = new QSpinBox;
    emIter_->setRange(1, 1000);
    emIter_->setValue(std::max(analysis_->emIter, 1));
    diag_ = new QCheckBox(QObject::tr("diagonal covariance"));
    diag_->setChecked(analysis_->isMethodDiag != 0);
    maha_ = new QCheckBox(QObject::tr("Mahalanobis distance in learning"));
    maha_->setChecked(analysis_->isDistanceInLearnMaha != 0);
    prob_ = new QCheckBox(QObject::tr("assign by probability"));
    prob_->setChecked(analysis_->isDistanceInAssignProb != 0);
    seed_ = new QComboBox;
    seed_->addItems({QObject::tr("random subset"), QObject::tr("keep existing"), QObject::tr("static subset"),
                     QObject::tr("static spread"), QObject::tr("random spread")});
    seed_->setCurrentIndex(std::clamp(analysis_->sheedModeIndex, 0, 4));
    varFloor_ = new QLineEdit(QString::number(double(analysis_->varFloor)));
    form->addRow(QObject::tr("clusters"), clusterN_);
    form->addRow(QObject::tr("k-means iterations"), kmIter_);
    form->addRow(QObject::tr("EM iterations"), emIter_);
    form->addRow(QObject::tr("seeding"), seed_);
    form->addRow(QObject::tr("variance floor"), varFloor_);
    form->addRow(diag_);
    form->addRow(maha_);
    form->addRow(prob_);
    top->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { endSheet(true); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { endSheet(false); });
    top->addWidget(buttons);
    action();
}

void EventEnsembleClusterController::action()
{
    if (isWaveform_)
        return;
    bool any = false;
    for (QCheckBox* b : checkboxes_)
        any = any || b->isChecked();
    ok_->setEnabled(any);
    alert_->setVisible(!any);
}

void EventEnsembleClusterController::endSheet(bool ok)
{
    if (ended_)
        return;
    ended_ = true;
    EventEnsemble* ens = analysis_->ensemble;
    if (!ok) {
        // Cancel switches the clustering display off again and keeps the settings.
        if (ens && ens->plot1) {
            if (isWaveform_)
                ens->plot1->isWaveformCluster = false;
            else
                ens->plot1->isEventParamCluster = false;
        }
    } else {
        analysis_->clusterN = clusterN_->value();
        analysis_->kmIter = kmIter_->value();
        analysis_->emIter = emIter_->value();
        analysis_->isMethodDiag = diag_->isChecked() ? 1 : 0;
        analysis_->isDistanceInLearnMaha = maha_->isChecked() ? 1 : 0;
        analysis_->isDistanceInAssignProb = prob_->isChecked() ? 1 : 0;
        analysis_->sheedModeIndex = seed_->currentIndex();
        // The learner refuses a negative or non-finite floor: such a text keeps the old floor.
        bool fine = false;
        const double floor = varFloor_->text().toDouble(&fine);
        if (fine && std::isfinite(floor) && floor >= 0)
            analysis_->varFloor = float(floor);
        QString key;
        if (isWaveform_) {
            auto* w = static_cast<EventEnsembleClusterAnalysisWaveform*>(analysis_);
            // The field's integer value, as the platform reads it: the whole number the text
            // starts with ("50.7" is 50 points).
            const int64_t n = QVControl::integerValue(pointN_);
            if (n >= 1 && n <= EventEnsembleClusterAnalysisWaveform::kMaxWaveformDataPointN)
                w->waveformDataPointN = int(n);
            key = QStringLiteral("EventEnsembleClusterAnalysisWaveformPrefs");
        } else {
            analysis_->clusterParameters.clear();
            for (QCheckBox* b : checkboxes_) {
                if (!b->isChecked())
                    continue;
                auto p = std::make_shared<EventEnsemblePlotSingle>(ens);
                p->readIdentifier(b->property("identifier").toString(), b->property("tag").toLongLong());
                analysis_->clusterParameters.push_back(std::move(p));
            }
            key = QStringLiteral("EventEnsembleClusterAnalysisPrefs");
        }
        Pref(key).setValue(keyedArchive(analysis_->encodeWithCoder()));
        if (ens)
            ens->isDirty = true;
    }
    if (plot_)
        plot_->refreshWindow();
    QDialog::done(ok ? Accepted : Rejected);
}

void EventEnsembleClusterController::reject() { endSheet(false); }

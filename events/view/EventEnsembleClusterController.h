#pragma once
// The sheet that sets up a cluster analysis of an ensemble when clustering is switched on in its
// plot window: the parameters to cluster (one check box per clusterable parameter) or, for the
// waveform clustering, the number of resampling points, and the mixture settings both share.
// OK keeps the settings in the preferences (new ensembles start from them) and redraws with a
// fresh clustering; Cancel switches the clustering off again. The sheet deletes itself when it
// ends. Main thread only.

#include <QDialog>

#include <vector>

class EventEnsembleClusterAnalysis;
class EventEnsembleClusterAnalysisWaveform;
class EventEnsemblePlotController;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class EventEnsembleClusterController : public QDialog {
    Q_OBJECT
public:
    // The parameter sheet (waveform null) or the waveform sheet (parameters null), shown as a
    // sheet on the plot's window.
    static EventEnsembleClusterController* initWithClusterAnalysis(EventEnsembleClusterAnalysis* parameters,
                                                                   EventEnsembleClusterAnalysisWaveform* waveform,
                                                                   EventEnsemblePlotController* plot);

    const std::vector<QCheckBox*>& checkboxes() const { return checkboxes_; }
    QPushButton* okButton() const { return ok_; }
    QLabel* selectParamAlert() const { return alert_; }
    QLineEdit* waveformDataPointNField() const { return pointN_; }
    QSpinBox* clusterNField() const { return clusterN_; }
    // OK (stores and redraws) or Cancel.
    void endSheet(bool ok);
    // Escape and the window's close button end the sheet as Cancel does: the sheet has no third
    // way out that leaves the clustering on without its settings confirmed.
    void reject() override;

private:
    EventEnsembleClusterController(EventEnsembleClusterAnalysis* analysis, bool isWaveform,
                                   EventEnsemblePlotController* plot, QWidget* parent);
    void build();
    void action();

    EventEnsembleClusterAnalysis* analysis_;
    bool isWaveform_;
    EventEnsemblePlotController* plot_;
    std::vector<QCheckBox*> checkboxes_;
    QLabel* alert_ = nullptr;
    QPushButton* ok_ = nullptr;
    QLineEdit* pointN_ = nullptr;
    QSpinBox* clusterN_ = nullptr;
    QSpinBox* kmIter_ = nullptr;
    QSpinBox* emIter_ = nullptr;
    QCheckBox* diag_ = nullptr;
    QCheckBox* maha_ = nullptr;
    QCheckBox* prob_ = nullptr;
    QComboBox* seed_ = nullptr;
    QLineEdit* varFloor_ = nullptr;
    bool ended_ = false;
};

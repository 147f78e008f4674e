#pragma once
// The mirror two-photon configuration dialog and its graph of the acousto-optic modulator's power
// calibration: the view strokes its frame 1 inside its bounds and, once a calibration is set,
// the calibration's line inside that.

#include <QWidget>

struct AOMcalibrationT;

class AOMcalibrationGraphView : public QWidget {
public:
    explicit AOMcalibrationGraphView(QWidget* parent = nullptr);
    // Not owned; null: only the frame is drawn.
    void setAOMcalibrationT(const AOMcalibrationT* calibration);
    const AOMcalibrationT* calibration() const { return aom_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AOMcalibrationT* aom_ = nullptr;
};

class DialogMirror2Pconfig : public QWidget {
public:
    explicit DialogMirror2Pconfig(QWidget* parent = nullptr);
    AOMcalibrationGraphView* aomGrafView() const { return graph_; }

private:
    AOMcalibrationGraphView* graph_ = nullptr;
};

// Shows the configuration dialog (made on first use, kept for the run) and brings it forward.
DialogMirror2Pconfig* openMirror2Pconfig();

#pragma once
// The window controller of the peak panel ("DialogPeak"). The panel's controls live in its
// main view; everything they do goes through the panel object (AdDialog::PeakDialog).

#include "wincNS.h"

#include <QPointer>

class QWidget;

class PeakDialogNS : public dialogNS {
    Q_OBJECT
public:
    PeakDialogNS() = default;
    QWidget* mainView() override;
    QPointer<QWidget> peakMainView;  // the view that holds the panel's controls
    QPointer<QWidget> plotPart;      // the peak plot's controls at the right of the main view
    QPointer<QWidget> peakPlotSw;    // the plot check box

    // The plot part follows the window's peak plot switch.
    void showPlotPart();
    void hidePlotPart();
};

// Registers the layout "DialogPeak" (done on first use; idempotent).
void registerPeakDialogNib();

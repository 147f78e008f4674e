#pragma once
// The window controller of the peak panel ("DialogPeak"). The panel's controls live in its
// main view; everything they do goes through the panel object (AdDialog::PeakDialog).

#include "ephys/data/AdPeak.h"
#include "ui/wincNS.h"

#include <QPointer>

class QWidget;

class PeakDialogNS : public dialogNS {
    Q_OBJECT
public:
    PeakDialogNS() = default;
    // The second value of a measure: a double-exponential fit's second time constant, else the
    // base level in the channel's units.
    static double peakSecondaryValue(const AdPeak::Peak& p);
    QWidget* mainView() override;
    QPointer<QWidget> peakMainView;  // the view that holds the panel's controls
    QPointer<QWidget> plotPart;      // the peak plot's controls at the right of the main view
    QPointer<QWidget> peakPlotSw;    // the plot check box

    // The plot part follows the window's peak plot switch: shown, it widens the panel by its own
    // width; hidden, it gives that width back.
    void showPlotPart();
    void hidePlotPart();

    // The table part: the measures of every listed trace of an overlay window (null: empty).
    void setAd(class AdDialogMultiSweep* overlay);
    class AdDialogMultiSweep* ad() const { return ad_; }
    class QTableWidget* tableview() const { return table_; }
    // Rebuilds the rows from the overlay's traces, each record's measures evaluated anew.
    void reloadData();
    void setColumnHeader(int identifier, const QString& title);
    // The table part widens the panel by its width (and the spacing before it) and gives that back.
    static constexpr int kTableViewWidth = 150;
    void showTableView();
    void hideTableView();
    // Copy: the table as tab-separated text on the clipboard; false (nothing written) when empty.
    bool copyTableText();
    // The text of one cell: column identifier 1000 the data ID, 1001 + 2k and 1002 + 2k
    // measure k's value and second value; empty when it cannot be evaluated.
    QString cellText(int identifier, int row);
    QPointer<QWidget> tableviewExtern;   // encloses the table, at the right of the main view

private:
    class AdDialogMultiSweep* ad_ = nullptr;   // not owned
    int plotPartWidth_ = 0;                    // what showing the plot part added to the panel
    int tableWidth_ = 0;                       // what showing the table added to the panel
    class QTableWidget* table_ = nullptr;      // inside tableviewExtern
};

// Registers the layout "DialogPeak" (done on first use; idempotent).
void registerPeakDialogNib();

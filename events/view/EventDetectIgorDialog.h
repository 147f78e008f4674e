#pragma once
// The dialog of the export of detection results to Igor Pro: which event measures are sent as
// waves (peak values, open and close times, slopes, baselines, maximum amplitudes, pulse counts),
// whether each becomes a histogram (bins of a width or a number of bins, a Gaussian fitted) and
// the unit of the exported times. Its controls are bound by tag; OK stores the program-wide
// settings (eventDetectIgorSettings) and then sends the sets' measures (eventDetectExportSetToIgor)
// as one Igor Text hand-over, their summary in the Log.

#include "core/qvStatus.h"

#include <QDialog>

#include <functional>
#include <map>

class EventDetect;

class EventDetectIgorDialog : public QDialog {
public:
    explicit EventDetectIgorDialog(const EventDetect& detector, QWidget* parent = nullptr);
    // The control of a tag (check boxes 5-8, 18, 22, 23, 26, 33, 100; radio buttons 9 and 11;
    // width fields 10, 13, 14, 19, 24, 27, 101; count fields 15-17, 20, 25, 28, 103; the
    // time-unit pop-up 110; unit texts 21, 29, 30, 34, 102); null for another tag.
    QWidget* control(int tag) const;
    // Stores the controls into the settings: widths of 0 or less become 0, counts below 2 become 1.
    void apply() const;

    // Runs the dialog: 257 after Cancel (the settings unchanged); after OK the settings are
    // stored and every set's measures handed over: 0, or the status of the first that failed.
    static int run(EventDetect& detector, QWidget* parent = nullptr);
    // Tests: runs the shown dialog in place of exec() and answers its result.
    using Runner = std::function<int(EventDetectIgorDialog&)>;
    static void setRunner(Runner runner);

private:
    void enableBins();
    std::map<int, QWidget*> controls_;
};

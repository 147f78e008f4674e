#pragma once
// The event detector of an A/D window: it reads one channel of the window's sweep (the
// filtered copy when the channel's filter is on) in the channel's units, with the record's
// sampling interval as its time base, and shows its results over the window's sweep view. The
// window owns it (AdDialog::eventDetector) and keeps it for its lifetime.

#include "events/eventDetect.h"

class AdDialog;

class AdEventDetect : public EventDetect {
public:
    explicit AdEventDetect(AdDialog& window);

    // ms / interval truncated; 1 point for every duration when the interval is not above 0.
    int64_t pointsForMs(double ms) const override;
    double msOfPoint(int64_t i) const override;
    int64_t pointAtMs(double ms) const override;
    // (raw sample - zero level) x scale of channel `chan`; 0 outside the sweep or without data.
    float valueAt(int64_t i) const override;
    // The channel's displayed raw range in its units.
    float displayMax() const override;
    float displayMin() const override;
    QString dataName() const override;
    QString valueUnit() const override;
    int32_t dataSetCount() const override;
    int64_t pointCount() const override;
    bool hasData() const override;
    void setNeedsRedraw() override;
    double recordingDuration() const override;
    std::pair<double, double> shownTimeRange() const override;
    void setShownTimeRange(double startSec, double endSec) override;
    int64_t firstShownPoint() const override;
    int64_t lastShownPoint() const override;
    QRect windowFrame() const override;
    // The A/D window's own command handling.
    int64_t windowCommand(int64_t code, int64_t value1, int64_t value2) override;
    // The window's recording as an event-ensemble experiment: its channel's values, the sets in
    // use and the window's comment marks as the period bounds.
    std::shared_ptr<EventEnsembleExp> ensembleExp() const override;
    // The table of a set as the window's File › Export writes it (times in seconds, the titles
    // alone for a set without events), so the event information's exports and the settings
    // dialog's copy give the same table. allEventTablesText leaves sets without events out.
    QString eventTableText(int set) const override;
    // An A/D detector starts an event ensemble: "Create event ensemble" opens a new ensemble
    // window on it (0; 256 when the window cannot be made).
    bool canSendToEnsemble() const { return true; }
    statusT sendToEnsemble();
    bool canOpenEventEnsemble() const override { return canSendToEnsemble(); }
    statusT openEventEnsemble() override { return sendToEnsemble(); }

    AdDialog& window() const { return window_; }

private:
    double intervalMs() const;
    int channel() const;
    // The shown time (s) as a point: truncated, clamped to the sweep (0 without points).
    int64_t shownPoint(double sec) const;
    AdDialog& window_;
};

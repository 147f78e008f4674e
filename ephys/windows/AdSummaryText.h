#pragma once
// The summary text of an A/D record: one line of tab-separated items (data ID, date and time,
// channel count, sampling interval, duration, channel gains), a line feed, then the peak log
// (a row of column titles and a row of values, one column group per peak measure). Which items
// appear is the program-wide choice of summary items (AdWindowSettings::summaryItems). It is
// what the log command writes, what the segment list shows for every packet and what command
// record 30060 answers.
//
// Times are formatted in local time; numbers never follow the desktop's locale.

#include <QString>

#include <cstdint>
#include <vector>

// One channel as the summary shows it.
struct AdSummaryChannel {
    double scale = 1.0;          // physical units per count
    double defaultScale = 1.0;   // the board's hardware scale
    int16_t scale0 = 0;          // zero level in counts
    QString unit;                // "mV", "pA" ...
};

// One peak measure as the peak log shows it.
struct AdSummaryMeasure {
    int channel = -1;            // negative: not set
    int mode = 0;                // 0-10
    double baseStartMs = 0, baseWidthMs = 0;     // base window
    double searchStartMs = 0, searchWidthMs = 0; // search window
    double measuredValue = 0;
    double base = 0;             // raw base level in counts
    int fitType = 0;
    double k[5] = {0, 0, 0, 0, 0};
    int64_t count = 0;           // mode 10: the raw peak value (the count)
    // The compact kinetics of a peak measure (modes 0, 1, 8): its title row and its value row,
    // shown after the peak columns when the record asks for kinetics.
    QString kineticsTitles, kineticsValues;
};

struct AdSummaryRecord {
    QString dataID;              // at most 11 characters are shown
    int64_t expTime = 0;         // seconds since 1970
    int channelCount = 0;
    double intervalMs = 0;       // sampling interval in milliseconds
    double duration = 0;         // seconds
    int board = 0;
    double hardwareScale = 1.0;  // the board's default scale
    std::vector<AdSummaryChannel> channels;
    std::vector<AdSummaryMeasure> measures;
    int selectedMeasure = 0;
    bool withKinetics = false;   // the peak measures' kinetics follow their columns
};

// The whole summary: the items chosen in `items`, "\n" when any was written, then the peak
// log with its title row.
QString adSummaryText(const AdSummaryRecord& record, uint16_t items);
// The summary up to its line feed, without the peak log (windows with a peak log of their own
// append it).
QString adSummaryHeadText(const AdSummaryRecord& record, uint16_t items);
// The peak log: with `withHeader` a title row, then a value row; each row ends with "\n".
QString adPeakLogText(const AdSummaryRecord& record, uint16_t items, bool withHeader);
// "MM/DD/YYYY HH:MM:SS" of a time in local time.
QString adSummaryDateTime(int64_t unixSeconds);

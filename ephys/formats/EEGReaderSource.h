#pragma once
// The EEG source and channel protocols. The EEG viewer knows its readers (EDF/BDF, Nihon Kohden
// waveform files, Nihon Kohden text exports) only through these: a source is opened once from a
// URL and hands out channels, which deliver raw sample values (not physical units); the viewer
// scales them with the source's vertical range.

#include "core/arrayT.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

class EEGChannelProtocol {
public:
    virtual ~EEGChannelProtocol() = default;
    virtual int64_t sampleN() const = 0;
    // Seconds per sample.
    virtual double sampleSec() const = 0;
    // Index of the sample at a time; may lie outside 0..sampleN-1 (callers clamp).
    virtual int64_t sec2idx(double sec) const = 0;
    // The name shown at the left of the trace; may be null.
    virtual QString label() const = 0;
    // The physical unit text; may be null.
    virtual QString unit() const = 0;
    virtual vec2<int32_t> digRange() const = 0;
    virtual vec2<double> physRange() const = 0;
    // How the viewer puts the channel's values on its one vertical scale, drawn = factor × value
    // + offset. Values already on that scale (signed 16-bit counts) are drawn as they are.
    struct ViewScale {
        double factor = 1;
        double offset = 0;
    };
    virtual ViewScale viewScale() const { return {}; }
    // Resizes buf to n and fills it with the values from `start` on. Safe to call for any
    // channels of one source at the same time, the same channel too (the viewer reads the ends
    // of neighbouring column pieces in parallel); never changes the source's state.
    virtual void readDataAt(int64_t start, int64_t n, heapT<double>& buf) const = 0;
    // The smallest and largest value of each block of `factor` samples (the last one may be
    // shorter), as readDataAt gives the values, when the source took them while reading the
    // file already; false (nothing set) otherwise.
    virtual bool blockExtents(int64_t factor, std::vector<double>* lo, std::vector<double>* hi) const
    {
        (void)factor;
        (void)lo;
        (void)hi;
        return false;
    }
};

class EEGReaderSourceProtocol {
public:
    virtual ~EEGReaderSourceProtocol() = default;
    // Reads the recording: 0, or a status (266 when the text is stored with errorMessage).
    virtual statusT openFile(const QUrl& url) = 0;
    virtual bool ready() const = 0;
    // Length of the recording in seconds; the time axis runs from 0 to it.
    virtual double totalDurationSec() const = 0;
};

// A run of one channel's raw values for EEGReaderSource::readRuns.
struct EEGSampleRun {
    int64_t channel = 0;   // index into the source's channels
    int64_t start = 0;
    int64_t n = 0;
    double* out = nullptr;   // n values
    bool ok = false;         // set by the read: the n values were delivered
};

struct EEGAnnotation {
    double onsetSec = 0;     // on the recording's time axis
    double durationSec = 0;  // 0 when the reader has none
    QString text;
};

// What every source shares: its channels (the viewer's channel index is the index here), its
// annotations and its vertical range.
class EEGReaderSource : public EEGReaderSourceProtocol {
public:
    ~EEGReaderSource() override;

    // Reads runs of several channels, each as the channel's readDataAt would (a run whose values
    // do not all come is marked not ok). A source whose channels share data records reads each
    // record once for all the runs in it; this default reads channel by channel. Safe to call
    // from several threads, like readDataAt.
    virtual void readRuns(std::vector<EEGSampleRun>& runs) const;

    int64_t channelCount() const { return int64_t(channels.size()); }
    // Null when the index is outside the channels.
    EEGChannelProtocol* channelAt(int64_t index) const;
    // The vertical data range (low, high); signed 16-bit samples unless a reader says otherwise.
    virtual vec2<double> yrange() const { return {-32767.0, 32767.0}; }

    std::vector<std::unique_ptr<EEGChannelProtocol>> channels;
    std::vector<EEGAnnotation> annotations;
    // What the file departs from its format in and was read in spite of, in words for the Log
    // ("signal 65 (\"EDF Annotations\"): its physical dimension reads \"-\" where EDF+ asks for
    // blanks"); empty for a file that keeps every rule.
    QString departures;

    // What the recording says of itself, carried into exports: its calendar start, and the
    // patient and recording identification as the file stores them (EDF's two 80-character
    // fields, trailing blanks cut), with whether they follow EDF+'s subfield rules. Unknown
    // parts stay unset (a zero year, empty texts).
    struct Identity {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        QByteArray patient, recording;
        bool plusFields = false;
    };
    Identity identity;
};

// A time stamp of the EEG family: a calendar time, a sub-second count in 100-ns units and the
// record's bytes.
class CN3Info {
public:
    std::tm datetime{};
    int32_t usec = 0;
    QByteArray dat;

    // This minus other in seconds: the calendar times taken as local time, plus the difference
    // of the sub-second counts times 1e-7.
    double diffSec(const CN3Info& other) const;
};

// Texts of a byte field as UTF-8; empty when the bytes are not valid UTF-8.
QString eegUtf8OrEmpty(const char* bytes, int64_t length);

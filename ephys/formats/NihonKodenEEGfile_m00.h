#pragma once
// Nihon Kohden text exports (".m00"): a header line, a line of channel names (Shift JIS) and one
// line of values per time point. The whole file is read at the open and held as floats; the
// source's vertical range is that of the data (each end within -1000..1000).

#include "ephys/formats/EEGReaderSource.h"
#include "core/geometry.h"
#include "core/matT.h"

#include <QStringList>

#include <cstdint>

class NihonKodenEEGfile_m00 : public EEGReaderSource {
public:
    // 0; 256 when the file cannot be read or its samples have no positive time step; -108 when
    // its samples do not fit in memory or the header claims more channels or values than the
    // file's length can hold.
    statusT openFile(const QUrl& url) override;
    bool ready() const override { return ready_; }
    void setReady(bool r) { ready_ = r; }
    double totalDurationSec() const override { return double(sampleN) * sampleSec(); }
    vec2<double> yrange() const override { return yrange_; }

    double sampleSec() const { return double(intervalMs) * 0.001; }
    // (t x 1000 - delayMs) / intervalMs, truncated toward zero (0 without an interval).
    int64_t sec2idx(double sec) const;
    EEGChannelProtocol* channel(int32_t index) const { return channelAt(index); }

    const QStringList& labels() const { return labels_; }
    // Width: the time points the file has lines for (at most sampleN); height: chanN.
    const matT<float>& data() const { return data_; }
    const heapT<vec2<double>>& mnmx() const { return mnmx_; }

    int32_t chanN = 0;
    int32_t sampleN = 0;
    int32_t absTime0sec = 0;     // the header's clock time as seconds of the day
    float delayMs = 0;
    float intervalMs = 0;
    float intervalMs_rev = 0;
    float uV = 0;                // Bins/uV x 100

private:
    QStringList labels_;
    matT<float> data_;
    heapT<vec2<double>> mnmx_;
    vec2<double> yrange_{0, 0};
    bool ready_ = false;
};

class NihonKoden_m00_Channel : public EEGChannelProtocol {
public:
    NihonKoden_m00_Channel(const NihonKodenEEGfile_m00* reader, int32_t channel) : chan_(channel), reader_(reader) {}

    int64_t sampleN() const override { return reader_->sampleN; }
    double sampleSec() const override { return reader_->sampleSec(); }
    int64_t sec2idx(double sec) const override { return reader_->sec2idx(sec); }
    // Null when the names line has no name for it.
    QString label() const override;
    QString unit() const override { return QStringLiteral("\u00b5V"); }
    // The smallest and largest value, each truncated toward zero.
    vec2<int32_t> digRange() const override;
    vec2<double> physRange() const override;
    // n values from time point `start` on; zeros when the range lies outside the data.
    void readDataAt(int64_t start, int64_t n, heapT<double>& buf) const override;

private:
    int32_t chan_;
    const NihonKodenEEGfile_m00* reader_;
};

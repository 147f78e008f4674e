#pragma once
// The EEG source of EDF, EDF+, BDF and BDF+ files: the file is opened through the EDF module,
// each ordinary signal becomes an EDFChannel, each annotation an EEGAnnotation.

#include "ephys/formats/EEGReaderSource.h"
#include "ephys/formats/edfFile.h"

#include <memory>
#include <mutex>

class EDFReader : public EEGReaderSource {
public:
    EDFReader();
    // Closes the file when open.
    ~EDFReader() override;
    EDFReader(const EDFReader&) = delete;
    EDFReader& operator=(const EDFReader&) = delete;

    // 0, or 266 with the module's failure stored as the error text.
    statusT openFile(const QUrl& url) override;
    bool ready() const override { return ready_; }
    void setReady(bool r) { ready_ = r; }
    // file_duration / 10,000,000.
    double totalDurationSec() const override;

    QUrl edfURL() const { return edfURL_; }
    void setEdfURL(const QUrl& url) { edfURL_ = url; }
    edf_hdr_struct* hdr() { return hdr_.get(); }
    const edf_hdr_struct* hdr() const { return hdr_.get(); }
    // edfsignals when ready, else 0.
    int64_t chanN() const;

    // Runs that lie inside their channels are read together, one positional read per data
    // record (no lock, no stream state); the others, and all of them should that read fail, go
    // channel by channel.
    void readRuns(std::vector<EEGSampleRun>& runs) const override;

    // One channel's seek and read as one step; different readers never wait for each other.
    int readDigital(int chan, int64_t start, int n, int32_t* out) const;

private:
    // Closes the file when it is open (whatever the ready switch says) and marks it not ready.
    void closeFile();

    // The recording's start and identification fields into `identity`.
    void readIdentity(const QByteArray& path);

    std::unique_ptr<edf_hdr_struct> hdr_;
    bool ready_ = false;
    QUrl edfURL_;
    mutable std::mutex readLock_;
};

class EDFChannel : public EEGChannelProtocol {
public:
    EDFChannel(EDFReader* reader, int32_t channel);

    int64_t sampleN() const override { return prm_->smp_in_file; }
    double sampleSec() const override { return sampleSec_; }
    void setSampleSec(double s) { sampleSec_ = s; }
    // seconds / sampleSec, truncated toward zero (0 for a recording of no duration).
    int64_t sec2idx(double sec) const override;
    // The label (trailing spaces kept) as UTF-8; empty when empty or not valid UTF-8.
    QString label() const override;
    QString unit() const override;
    vec2<int32_t> digRange() const override { return {prm_->dig_min, prm_->dig_max}; }
    vec2<double> physRange() const override { return {prm_->phys_min, prm_->phys_max}; }
    // A channel is drawn as the counts a 16-bit recording of its physical range holds: through
    // its own digital-to-physical factor, so a 24-bit BDF draws as its 16-bit EDF twin does.
    ViewScale viewScale() const override;
    // The digital values (clamped to the digital range); unreadable values are 0. A reader that
    // is not ready empties the buffer. Runs of up to kEdfShortRead samples read only their bytes.
    static constexpr int64_t kEdfShortRead = 1024;
    void readDataAt(int64_t start, int64_t n, heapT<double>& buf) const override;
    // Those an EDF+ or BDF+ file gave as it was opened (blocks of edf_block_samples).
    bool blockExtents(int64_t factor, std::vector<double>* lo, std::vector<double>* hi) const override;

    int32_t chan() const { return chan_; }

private:
    int32_t chan_;
    EDFReader* edfReader_;
    const edf_hdr_struct* hdr_;
    const edf_param_struct* prm_;
    double sampleSec_ = 0;
};

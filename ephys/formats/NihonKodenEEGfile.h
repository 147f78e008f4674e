#pragma once
// Nihon Kohden recordings: the waveform file (".eeg") with its event log (".LOG"), patient file
// (".pnt") and electrode-name file (".21E") of the same base name. The whole waveform file is
// held in memory; every sample read is a lookup there. Positions that a damaged file puts
// beyond its end are never read (they give 0).

#include "ephys/formats/EEGReaderSource.h"
#include "core/arrayT.h"
#include "core/refsT.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>

struct NihonKodenDataBlock {
    uint32_t address = 0;   // file offset of the data block
    uint32_t recordN = 0;   // 0.1-second records in it
};

struct NihonKodenControlBlock {
    uint32_t address = 0;
    int64_t recordN = 0;    // records of its data blocks, summed
    heapT<NihonKodenDataBlock> dataBlocks;
};

// The format class of the 16-byte device signature at `offset` of the buffer: 1 or 2, 0 when
// the signature is not accepted (or does not lie within the buffer).
int checkNihonKodenSignature(const QByteArray& buffer, int64_t offset);

// The electrode names of the 256 codes before any electrode-name file is read.
QString nihonKodenBuiltInElectrodeName(int code);

class NihonKodenEEGfile : public EEGReaderSource {
public:
    NihonKodenEEGfile();
    ~NihonKodenEEGfile() override;

    // Reads the waveform file, the log, the patient file and the electrode names (see the
    // statuses in the .cpp); 0 on success.
    statusT openFile(const QUrl& url) override;
    bool ready() const override { return ready_; }
    void setReady(bool r) { ready_ = r; }
    double totalDurationSec() const override { return double(sampleN()) * sampleSec(); }

    int64_t sampleN() const { return raster * rasterN; }
    double sampleSec() const { return samplefrequency > 0 ? 1.0 / double(samplefrequency) : 0.0; }
    int64_t sec2idx(double sec) const;
    // Null when the index is outside the channels.
    EEGChannelProtocol* channel(int32_t index) const { return channelAt(index); }
    // File offset of the first sample row of a 0.1-second record; 0 beyond the last block.
    int64_t rasterOffset(int64_t record) const;
    // The same for record `record` of the data block `block`.
    int64_t recordOffset(const NihonKodenDataBlock& block, int64_t record) const
    {
        return int64_t(block.address) + 39 + 10 * chanN + record * raster * (chanN + 1) * 2;
    }
    // File offset of one sample of one channel.
    int64_t dataOffset(int64_t sample, int32_t channel) const;
    // The sample word at a file offset, as a signed value (0 beyond the end of the file).
    double sampleAt(int64_t offset) const;

    QUrl filePnt() const { return filePnt_; }
    QUrl fileEEG() const { return fileEEG_; }
    const QByteArray& rawdata() const { return rawdata_; }

    refsT<NihonKodenControlBlock>* controlBlocks = nullptr;
    int64_t rasterN = 0;          // 0.1-second records of the whole recording
    int64_t chanN = 0;
    int64_t raster = 0;           // samples per record per channel
    int64_t samplefrequency = 0;  // Hz

private:
    statusT readLog(const QUrl& url, int formatClass);
    statusT readPatient(int formatClass);
    // The start and the patient from the patient file, as EDF+ subfields.
    void readIdentity(const QByteArray& pnt);

    bool ready_ = false;
    QUrl filePnt_;
    QUrl fileEEG_;
    QByteArray rawdata_;
};

class NihonKodenChannel : public EEGChannelProtocol {
public:
    NihonKodenChannel(const NihonKodenEEGfile* reader, int32_t channel) : chan_(channel), reader_(reader) {}

    int64_t sampleN() const override { return reader_->sampleN(); }
    double sampleSec() const override { return reader_->sampleSec(); }
    int64_t sec2idx(double sec) const override { return reader_->sec2idx(sec); }
    QString label() const override { return label_; }
    QString unit() const override { return unit_; }
    vec2<int32_t> digRange() const override { return digRange_; }
    vec2<double> physRange() const override { return physRange_; }
    // Resizes the buffer to n zeros and fills it with the sample words from `start` on (raw
    // values, as every EEG source delivers them; digRange and physRange give their units).
    void readDataAt(int64_t start, int64_t n, heapT<double>& buf) const override;

    void setLabel(const QString& s) { label_ = s; }
    void setUnit(const QString& s) { unit_ = s; }
    void setPhysRange(const vec2<double>& r) { physRange_ = r; }
    void setDigRange(const vec2<int32_t>& r) { digRange_ = r; }
    int32_t chan() const { return chan_; }

private:
    int32_t chan_;
    const NihonKodenEEGfile* reader_;
    QString label_;
    QString unit_;
    vec2<double> physRange_{0, 0};
    vec2<int32_t> digRange_{0, 0};
};

// The recording system's calibration of its 16-bit words (as in the EDF export it writes of a
// recording): EEG inputs span ±3200 µV, DC inputs ±12002.9 mV over the words' ±32768.
inline constexpr double kNihonKohdenMicrovoltsPerWord = 3200.0 / 32768.0;
inline constexpr double kNihonKohdenDcMillivoltsPerWord = 12002.9 / 32768.0;

#pragma once
// Builders of small EDF/BDF recordings and helpers for the EEG reader tests. Every field can be
// overridden so that one fault at a time can be put into an otherwise valid file.

// The benchmark that builds these recordings names the sample folder on its command line.
#ifndef QV_SAMPLES_DIR
#include "tests/support/testPaths.h"
#endif

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace eegtest {

// `s` cut or padded with spaces to n characters, as header fields are stored.
std::string pad(const std::string& s, size_t n);

struct Signal {
    std::string label = "EEG Fp1";
    std::string transducer = "";
    std::string dimension = "uV";
    std::string physMin = "-3276.8";
    std::string physMax = "3276.7";
    std::string digMin = "-32768";
    std::string digMax = "32767";
    std::string prefilter = "";
    int samplesPerRecord = 4;
    std::string reserved = "";
    // Sample k of record r; an annotation signal takes its bytes from `annotation` instead.
    std::function<int32_t(int r, int k)> value = [](int r, int k) { return r * 100 + k; };
    std::function<std::string(int r)> annotation;   // set for annotation sigs
};

struct Recording {
    bool bdf = false;
    std::string version;   // empty: "0" or 0xFF BIOSEMI by kind
    std::string patient = "X X X X";
    std::string recording = "Startdate X X X X";
    std::string startDate = "01.02.03";
    std::string startTime = "10.20.30";
    std::string reserved = "EDF+C";
    std::string recordCount;  // empty: the real count
    std::string duration = "1";
    std::string headerSize;   // empty: the right size
    int records = 3;
    std::vector<Signal> sigs;
    int sizeDelta = 0;        // bytes added (or cut when negative) at the end

    // An EDF+ annotation signal whose time-keeping onsets follow the record duration.
    static Signal annotations(int samples, std::function<std::string(int r)> extra = {}, double step = 1.0);

    QByteArray bytes() const;
};

// A plain EDF+ recording of two ordinary sigs and an annotation signal.
Recording plusRecording();

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

inline QString samplesDir() { return QString::fromUtf8(QV_SAMPLES_DIR); }

// Runs Debian's MNE on a script; empty when python3 or mne is missing (the caller skips).
QString runMne(const QString& script);

} // namespace eegtest

#include "tests/ephys/formats/eegTestFiles.h"

#include <cstdio>

namespace eegtest {

std::string pad(const std::string& s, size_t n)
{
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

Signal Recording::annotations(int samples, std::function<std::string(int r)> extra, double step)
{
    Signal s;
    s.label = "EDF Annotations";
    s.dimension = "";
    s.physMin = "-1";
    s.physMax = "1";
    s.samplesPerRecord = samples;
    s.annotation = [extra, step](int r) {
        char onset[32];
        std::snprintf(onset, sizeof onset, "+%g", r * step);
        std::string t = std::string(onset) + "\x14\x14";
        t.push_back('\0');
        if (extra)
            t += extra(r);
        return t;
    };
    return s;
}

QByteArray Recording::bytes() const
{
    const int n = int(sigs.size());
    const int bps = bdf ? 3 : 2;
    std::string h;
    if (!version.empty())
        h += pad(version, 8);
    else if (bdf)
        h += std::string("\xff") + "BIOSEMI";
    else
        h += pad("0", 8);
    h += pad(patient, 80) + pad(recording, 80) + pad(startDate, 8) + pad(startTime, 8);
    h += pad(headerSize.empty() ? std::to_string(256 * (n + 1)) : headerSize, 8);
    h += pad(reserved, 44);
    h += pad(recordCount.empty() ? std::to_string(records) : recordCount, 8);
    h += pad(duration, 8) + pad(std::to_string(n), 4);
    for (auto& s : sigs) h += pad(s.label, 16);
    for (auto& s : sigs) h += pad(s.transducer, 80);
    for (auto& s : sigs) h += pad(s.dimension, 8);
    for (auto& s : sigs) h += pad(s.physMin, 8);
    for (auto& s : sigs) h += pad(s.physMax, 8);
    for (auto& s : sigs) h += pad(s.digMin, 8);
    for (auto& s : sigs) h += pad(s.digMax, 8);
    for (auto& s : sigs) h += pad(s.prefilter, 80);
    for (auto& s : sigs) h += pad(std::to_string(s.samplesPerRecord), 8);
    for (auto& s : sigs) h += pad(s.reserved, 32);
    QByteArray out(h.data(), qsizetype(h.size()));
    for (int r = 0; r < records; ++r) {
        for (auto& s : sigs) {
            const int size = s.samplesPerRecord * bps;
            if (s.annotation) {
                std::string a = s.annotation(r);
                a.resize(size_t(size), '\0');
                out.append(a.data(), size);
            } else {
                for (int k = 0; k < s.samplesPerRecord; ++k) {
                    const uint32_t v = uint32_t(s.value(r, k));
                    out.append(char(v & 0xFF));
                    out.append(char((v >> 8) & 0xFF));
                    if (bps == 3)
                        out.append(char((v >> 16) & 0xFF));
                }
            }
        }
    }
    if (sizeDelta > 0)
        out.append(QByteArray(sizeDelta, '\0'));
    else if (sizeDelta < 0)
        out.chop(-sizeDelta);
    return out;
}

Recording plusRecording()
{
    Recording r;
    Signal a;
    a.label = "EEG Fp1";
    Signal b;
    b.label = "EEG Fp2";
    b.samplesPerRecord = 2;
    b.value = [](int rec, int k) { return -(rec * 10 + k); };
    r.sigs = {a, b, Recording::annotations(30)};
    return r;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QString runMne(const QString& script)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import mne, warnings\nwarnings.simplefilter('ignore')\n"
                                       "mne.set_log_level('ERROR')\n" + script});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace eegtest

#include "tests/support/spokenSamples.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr QLatin1String kFlitePrefix("flite:");

}  // namespace

bool canSpeak() { return canSpeakWith(QStringLiteral("en-us")); }

bool canSpeakWith(const QString& voice)
{
    const QString synthesiser = voice.startsWith(kFlitePrefix) ? QStringLiteral("flite") : QStringLiteral("espeak-ng");
    return !QStandardPaths::findExecutable(synthesiser).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

std::vector<int16_t> wavSamples(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return {};
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        uint32_t length = 0;
        std::memcpy(&length, file.constData() + at + 4, 4);
        const qsizetype body = at + 8;
        if (file.mid(at, 4) == "data") {
            const qsizetype bytes = std::min<qsizetype>(qsizetype(length), file.size() - body);
            std::vector<int16_t> out(size_t(bytes / 2));
            std::memcpy(out.data(), file.constData() + body, out.size() * 2);
            return out;
        }
        at = body + qsizetype(length) + qsizetype(length & 1);
    }
    return {};
}

namespace {

std::vector<int16_t> synthesisedSamples(const QString& text, const QString& voice)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString mono = dir.filePath(QStringLiteral("mono.wav"));
    // The text is one argument of its own, never read as an option or a file.
    const int spokeStatus =
        voice.startsWith(kFlitePrefix)
            ? QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-voice"), voice.mid(kFlitePrefix.size()),
                                                          QStringLiteral("-o"), spoken, QStringLiteral("-t"), text})
            : QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                                              QStringLiteral("150"), QStringLiteral("-w"), spoken, text});
    if (spokeStatus != 0)
        return {};
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                           spoken, QStringLiteral("-af"), QStringLiteral("adelay=500,apad=pad_dur=0.5"),
                           QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                           QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), mono}) != 0)
        return {};
    QFile f(mono);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return wavSamples(f.readAll());
}

}  // namespace

// The synthesisers and FFmpeg give the same samples for the same text and voice every time, and
// the recogniser's tests say the same words again and again: each is made once per process (the
// two start-ups cost a quarter of those tests' time under the sanitizers).
std::vector<int16_t> spokenSamples(const QString& text, const QString& voice)
{
    static std::mutex lock;
    static std::map<std::pair<QString, QString>, std::vector<int16_t>> made;
    const std::pair<QString, QString> key(voice, text);
    {
        const std::lock_guard<std::mutex> held(lock);
        if (const auto it = made.find(key); it != made.end())
            return it->second;
    }
    std::vector<int16_t> samples = synthesisedSamples(text, voice);
    if (!samples.empty()) {
        const std::lock_guard<std::mutex> held(lock);
        made.emplace(key, samples);
    }
    return samples;
}

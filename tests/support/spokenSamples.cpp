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

// The synthesiser's own file of `text` in `voice`, at `path`; false when it failed.
bool synthesise(const QString& text, const QString& voice, const QString& path)
{
    // The text is one argument of its own, never read as an option or a file.
    const int status =
        voice.startsWith(kFlitePrefix)
            ? QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-voice"), voice.mid(kFlitePrefix.size()),
                                                          QStringLiteral("-o"), path, QStringLiteral("-t"), text})
            : QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                                              QStringLiteral("150"), QStringLiteral("-w"), path, text});
    return status == 0;
}

// The texts spoken by `voice` as 16 kHz mono samples with half a second of quiet before and
// after, by one FFmpeg run for them all: each output has its own filter chain, so a text comes
// out as a run of its own would make it, and FFmpeg's start-up (a fifth of the recogniser's tests'
// time under the sanitizers, when it ran once per text) is paid once. Empty entries where a tool
// failed.
std::vector<std::vector<int16_t>> synthesisedSamples(const QStringList& texts, const QString& voice)
{
    std::vector<std::vector<int16_t>> out(size_t(texts.size()));
    QTemporaryDir dir;
    if (!dir.isValid() || texts.isEmpty())
        return out;
    QStringList arguments{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    std::vector<qsizetype> spoken;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("spoken%1.wav").arg(i));
        if (!synthesise(texts[i], voice, path))
            continue;
        arguments << QStringLiteral("-i") << path;
        spoken.push_back(i);
    }
    if (spoken.empty())
        return out;
    for (size_t k = 0; k < spoken.size(); ++k)
        arguments << QStringLiteral("-map") << QStringLiteral("%1:a").arg(k) << QStringLiteral("-af")
                  << QStringLiteral("adelay=500,apad=pad_dur=0.5") << QStringLiteral("-ar") << QStringLiteral("16000")
                  << QStringLiteral("-ac") << QStringLiteral("1") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le")
                  << dir.filePath(QStringLiteral("mono%1.wav").arg(spoken[k]));
    if (QProcess::execute(QStringLiteral("ffmpeg"), arguments) != 0)
        return out;
    for (qsizetype i : spoken) {
        QFile f(dir.filePath(QStringLiteral("mono%1.wav").arg(i)));
        if (f.open(QIODevice::ReadOnly))
            out[size_t(i)] = wavSamples(f.readAll());
    }
    return out;
}

std::mutex madeLock;
std::map<std::pair<QString, QString>, std::vector<int16_t>> made;

}  // namespace

// The synthesisers and FFmpeg give the same samples for the same text and voice every time, and
// the recogniser's tests say the same words again and again: each is made once per process (the
// two start-ups cost a quarter of those tests' time under the sanitizers).
void prepareSpokenSamples(const QStringList& texts, const QString& voice)
{
    QStringList missing;
    {
        const std::lock_guard<std::mutex> held(madeLock);
        for (const QString& text : texts)
            if (!made.count({voice, text}) && !missing.contains(text))
                missing.append(text);
    }
    std::vector<std::vector<int16_t>> samples = synthesisedSamples(missing, voice);
    const std::lock_guard<std::mutex> held(madeLock);
    for (qsizetype i = 0; i < missing.size(); ++i)
        if (!samples[size_t(i)].empty())
            made.emplace(std::make_pair(voice, missing[i]), std::move(samples[size_t(i)]));
}

std::vector<int16_t> spokenSamples(const QString& text, const QString& voice)
{
    const std::pair<QString, QString> key(voice, text);
    {
        const std::lock_guard<std::mutex> held(madeLock);
        if (const auto it = made.find(key); it != made.end())
            return it->second;
    }
    prepareSpokenSamples({text}, voice);
    const std::lock_guard<std::mutex> held(madeLock);
    const auto it = made.find(key);
    return it != made.end() ? it->second : std::vector<int16_t>{};
}

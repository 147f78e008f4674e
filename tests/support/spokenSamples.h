#pragma once
// Speech for the recogniser's tests: espeak-ng (or flite) speaks a text, FFmpeg turns it into
// 16 kHz mono samples, with half a second of quiet before and after as a microphone would hear it.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Whether espeak-ng and ffmpeg are on the path.
bool canSpeak();
// Whether the synthesiser of `voice` (see spokenSamples) and ffmpeg are on the path.
bool canSpeakWith(const QString& voice);
// The samples of `text` spoken by `voice`: an espeak-ng voice ("en-us", "en", "en-us+m3"), or
// "flite:" and one of flite's voices ("flite:slt"); empty when the tools failed.
std::vector<int16_t> spokenSamples(const QString& text, const QString& voice = QStringLiteral("en-us"));
// Makes the samples of all `texts` in `voice` at once, so that spokenSamples of each then only
// looks them up (a test about to say many texts calls it first).
void prepareSpokenSamples(const QStringList& texts, const QString& voice = QStringLiteral("en-us"));
// The samples of a 16-bit PCM WAV file's data chunk; empty when it has none.
std::vector<int16_t> wavSamples(const QByteArray& file);

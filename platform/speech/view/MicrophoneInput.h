#pragma once
// The default audio input (through the sound server) as the speech recogniser's source. It
// asks for 16 kHz mono 16-bit samples; a device that offers only its own format is converted
// (its first channel, resampled).

#include "platform/speech/speechAudioInput.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;

class MicrophoneInput : public QObject, public SpeechAudioInput {
    Q_OBJECT
public:
    // Null, with the reason in `error`, when there is no microphone or it cannot be opened.
    static std::unique_ptr<SpeechAudioInput> open(Feed feed, QString* error);
    ~MicrophoneInput() override;

private:
    MicrophoneInput(Feed feed, int rate, int channels, int bytesPerSample);
    void takeSound();

    Feed feed_;
    int rate_;
    int channels_;
    int bytesPerSample_;
    double position_ = 0;   // where the next 16 kHz sample falls, in device samples
    std::unique_ptr<QAudioSource> source_;
    QIODevice* io_ = nullptr;
    std::vector<int16_t> converted_;
};

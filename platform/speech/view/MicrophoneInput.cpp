#include "platform/speech/view/MicrophoneInput.h"

#include "platform/speech/phraseRecognizer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>

std::unique_ptr<SpeechAudioInput> MicrophoneInput::open(Feed feed, QString* error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("no microphone is found");
        return nullptr;
    }
    QAudioFormat format;
    format.setSampleRate(PhraseRecognizer::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        format = device.preferredFormat();
        if (format.sampleFormat() != QAudioFormat::Int16 && format.sampleFormat() != QAudioFormat::Float)
            format.setSampleFormat(QAudioFormat::Int16);
    }
    if (!device.isFormatSupported(format) || format.sampleRate() <= 0 || format.channelCount() <= 0) {
        if (error)
            *error = QStringLiteral("the microphone \"%1\" offers no usable format").arg(device.description());
        return nullptr;
    }
    std::unique_ptr<MicrophoneInput> in(
        new MicrophoneInput(std::move(feed), format.sampleRate(), format.channelCount(), format.bytesPerSample()));
    in->source_ = std::make_unique<QAudioSource>(device, format);
    in->io_ = in->source_->start();
    if (!in->io_ || in->source_->error() != QAudio::NoError) {
        if (error)
            *error = QStringLiteral("the microphone \"%1\" cannot be opened").arg(device.description());
        return nullptr;
    }
    MicrophoneInput* self = in.get();
    connect(in->io_, &QIODevice::readyRead, self, [self] { self->takeSound(); });
    return in;
}

MicrophoneInput::MicrophoneInput(Feed feed, int rate, int channels, int bytesPerSample)
    : feed_(std::move(feed)), rate_(rate), channels_(channels), bytesPerSample_(bytesPerSample)
{
}

MicrophoneInput::~MicrophoneInput()
{
    if (source_)
        source_->stop();
}

void MicrophoneInput::takeSound()
{
    const QByteArray bytes = io_->readAll();
    const int frameBytes = channels_ * bytesPerSample_;
    const qsizetype frames = bytes.size() / frameBytes;
    if (frames <= 0 || !feed_)
        return;
    if (rate_ == PhraseRecognizer::kSampleRate && channels_ == 1 && bytesPerSample_ == 2) {
        converted_.resize(size_t(frames));
        std::memcpy(converted_.data(), bytes.constData(), size_t(frames) * 2);
    } else {
        // The first channel, at 16 kHz by the nearest earlier device sample.
        converted_.clear();
        const double step = double(rate_) / PhraseRecognizer::kSampleRate;
        for (; position_ < double(frames); position_ += step) {
            const char* at = bytes.constData() + qsizetype(position_) * frameBytes;
            if (bytesPerSample_ == 4) {
                float f = 0;
                std::memcpy(&f, at, 4);
                converted_.push_back(int16_t(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
            } else {
                int16_t v = 0;
                std::memcpy(&v, at, 2);
                converted_.push_back(v);
            }
        }
        position_ -= double(frames);
    }
    feed_(converted_.data(), converted_.size());
}

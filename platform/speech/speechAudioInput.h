#pragma once
// A source of sound for the speech recogniser (the microphone): while it exists it hands
// the recogniser 16 kHz mono samples as they arrive, on the main thread.

#include <cstddef>
#include <cstdint>
#include <functional>

class SpeechAudioInput {
public:
    using Feed = std::function<void(const int16_t* samples, size_t count)>;
    virtual ~SpeechAudioInput() = default;
};

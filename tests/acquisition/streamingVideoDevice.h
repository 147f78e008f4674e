#pragma once
// A video device that streams one picture from a thread of its own every few milliseconds, as a
// camera does once started, and an opener that hands out such devices in place of the program's
// (which comes back when it goes).
#include "acquisition/VideoCapture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class StreamingVideoDevices {
public:
    // The picture every device sends: BGRA rows `bytesPerRow` apart.
    std::vector<uint8_t> picture;
    int32_t width = 0, height = 0;
    int64_t bytesPerRow = 0;
    // After this many frames of a start the device stops on its own (a camera unplugged); 0:
    // never.
    int64_t framesBeforeFailing = 0;
    std::atomic<int> starts{0};
    std::atomic<int64_t> framesSent{0};
    std::atomic<bool> streaming{false};

    StreamingVideoDevices(std::vector<uint8_t> bgra, int32_t w, int32_t h, int64_t bpr)
        : picture(std::move(bgra)), width(w), height(h), bytesPerRow(bpr), saved_(VideoCapture::opener())
    {
        VideoCapture::opener() = [this](const QString&) -> std::unique_ptr<VideoDevice> {
            return std::make_unique<Device>(this);
        };
    }
    ~StreamingVideoDevices() { VideoCapture::opener() = saved_; }
    StreamingVideoDevices(const StreamingVideoDevices&) = delete;
    StreamingVideoDevices& operator=(const StreamingVideoDevices&) = delete;

    // A picture w x h whose left half is white and right half black, rows padded by `pad` bytes.
    static std::vector<uint8_t> halfWhite(int32_t w, int32_t h, int64_t pad)
    {
        const int64_t bpr = int64_t(w) * 4 + pad;
        std::vector<uint8_t> b(size_t(bpr * h), 0x77);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = b.data() + y * bpr + 4 * int64_t(x);
                const uint8_t v = x < w / 2 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        return b;
    }

private:
    class Device : public VideoDevice {
    public:
        explicit Device(StreamingVideoDevices* owner) : owner_(owner) {}
        ~Device() override
        {
            stop();
            if (thread_.joinable())
                thread_.join();
        }
        QString uniqueId() const override { return QStringLiteral("streaming"); }
        statusT start(FrameSink sink) override
        {
            if (thread_.joinable()) {
                if (std::this_thread::get_id() == thread_.get_id())
                    return kErrGeneral;
                stop();
                thread_.join();
            }
            stopRequest_ = false;
            running_ = true;
            owner_->streaming = true;
            ++owner_->starts;
            thread_ = std::thread([this, sink = std::move(sink)] {
                int64_t n = 0;
                while (!stopRequest_) {
                    if (owner_->framesBeforeFailing > 0 && n >= owner_->framesBeforeFailing)
                        break;
                    sink(owner_->picture.data(), owner_->width, owner_->height, owner_->bytesPerRow);
                    ++n;
                    ++owner_->framesSent;
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                }
                running_ = false;
                owner_->streaming = false;
            });
            return 0;
        }
        // Also asked from a frame (the first one after a setup): the thread ends by itself.
        void stop() override
        {
            stopRequest_ = true;
            running_ = false;
        }
        bool isRunning() const override { return running_; }

    private:
        StreamingVideoDevices* owner_;
        std::thread thread_;
        std::atomic<bool> stopRequest_{false}, running_{false};
    };

    VideoCapture::Opener saved_;
};

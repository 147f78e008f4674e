#pragma once
// OlympusFV3000file: the image document of an Olympus FV3000 recording (an ".oir" file and its
// continuation files). Opening reads the file set's layout and metadata (OIRformatFile), sets
// up the geometry, pixel type and counts, starts loading every plane in the background, gives
// the channels their colour tables and display ranges and opens the window at once; the
// window shows the frames as they arrive, and the plot windows hear of the progress at most
// every 2 s (and once when the last frame is in).

#include "image/formats/BioImageExternalFormat.h"
#include "image/formats/OIRformatFile.h"
#include "platform/dispatch/qvDispatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PacketLocation;

class OlympusFV3000file : public BioImageExternalFormat {
public:
    OlympusFV3000file();
    // Stops the background loading (the planes being read are finished, no other is started)
    // and waits for it before anything is freed.
    ~OlympusFV3000file() override;

    QString formatName() override { return QStringLiteral("Olympus FV3000"); }
    QString externalFormatName() override { return QStringLiteral("Olympus FV3000"); }
    // "Olympus FV3000" and one piece per channel (see channelDescription), joined with the
    // separator; "" before a file set was read. There is no longer form.
    QString cameraSettingsText(bool longForm, const QString& separator) override;
    // The same with the caller's separator.
    QString settingsText(const QString& separator) const;

    // Opens the file set of the request's ".oir" file (`paramFile`, may be null: the external
    // parameter file to apply) and starts loading its planes; with `show` the window opens.
    // 0; the status of reading the file set (its file error, 257, 260); 266 with a stored
    // message for a file set without a readable image (no size, channel or pixel block, a bit
    // depth above 16) or one declaring far more pixel data than its files hold; -108 when the
    // frames do not fit in memory; the status of a plane that failed before the open returned.
    statusT open(PacketLocation* request, const fileT* paramFile, bool show = true);

    std::unique_ptr<OIRformatFile> oirFile;
    // Set by the destructor: the background loading reads no further plane.
    std::atomic<bool> closing{false};
    // The loaded-frames count: the number of leading frames whose planes have all been read
    // (negative: all frames, for an image that is not loading).
    std::atomic<int64_t> loadedFrameCount{-1};
    // The status shared with the background loading: the first plane read that failed.
    std::atomic<statusT> sharedStatus{0};

    // Whether plane (t, z, c) has been read (successfully or not).
    bool planeLoaded(int64_t t, int64_t z, int64_t c) const;
    // Blocks until the background loading has ended (at once when none was started).
    void waitForLoading();
    // Held while the frames load; free (signalled once) when the loading has ended.
    dispatch_semaphore_t dataSemaphore() const override { return loadDone_; }

    // Called on the loading thread before each plane is read; unset in the program. Tests order
    // and slow the loading through it.
    static std::function<void(int64_t t, int64_t z, int64_t c)>& planeReadHook();
    // Seconds between progress notices to the plot windows.
    static constexpr double kProgressInterval = 2.0;

private:
    // One flag per stored plane: index (z count x c + z) x time count + t.
    std::vector<uint8_t> planeFlags_;
    dispatch_semaphore_t loadDone_;
    mutable std::mutex progressLock_;    // the flags, the loaded-frames count and the stopwatch
    std::condition_variable progressChanged_;
    bool loadEnded_ = true;
    std::chrono::steady_clock::time_point stopwatch_;

    int64_t flagIndex(int64_t t, int64_t z, int64_t c) const;
    void startLoading();
    void loadPlanesOf(int64_t t, int64_t z);
    // Advances the loaded-frames count over the frames now complete; under progressLock_.
    void advanceLoadedFrames();
    void postProgressNotice();
    // Waits until frame 0 is whole or the loading has ended.
    void waitForFirstFrame();
    void applyColourTables();
};

#pragma once
// The size a file may grow to while the object lives: a write past it fails (EFBIG) as one on a
// disk that has filled up does, so a test can show what a save does when its bytes cannot all
// reach the disk. The signal the kernel sends for such a write is ignored meanwhile, and the
// limit and the signal's handling come back when it goes.

#include <sys/resource.h>

#include <csignal>

class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ok_ = oldSignal_ != SIG_ERR && getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit cap = old_;
        if (old_.rlim_cur == RLIM_INFINITY || old_.rlim_cur > bytes)
            cap.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    ~FileSizeCap()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        if (oldSignal_ != SIG_ERR)
            std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_ERR;
    bool ok_ = false;
};

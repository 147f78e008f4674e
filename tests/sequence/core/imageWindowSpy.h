#pragma once
// Stands in for the window layer of image documents in tests: keeps the documents opened in a
// window and counts those whose windows are told they went away. Restores the hooks it found.
#include "image/core/ImageBase.h"

#include <vector>

struct ImageWindowSpy {
    std::vector<ImageBase*> opened;
    std::vector<ImageBase*> handed;   // handed to their windows to keep
    int deleted = 0;
    ImageWindowHooks saved = ImageBase::windowHooks();
    ImageWindowSpy()
    {
        ImageWindowHooks h;
        h.openWindow = [this](ImageBase* b, const QString&) {
            opened.push_back(b);
            return statusT(0);
        };
        h.documentDeleted = [this](ImageBase*) { ++deleted; };
        h.handToItsWindow = [this](ImageBase* b) { handed.push_back(b); };
        ImageBase::setWindowHooks(h);
    }
    ~ImageWindowSpy() { ImageBase::setWindowHooks(saved); }
    ImageWindowSpy(const ImageWindowSpy&) = delete;
    ImageWindowSpy& operator=(const ImageWindowSpy&) = delete;
};

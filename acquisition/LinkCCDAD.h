#pragma once
// LinkCCDAD: the camera / A-D link settings, one program-wide object. It ties the first camera
// panel to the on-line A/D window; its settings travel in the 782-byte record 2220 of the
// preference file (written only while the link dialog's window exists) and in every experiment
// parameter set of a panel.

#include <cstdint>

class LinkCCDAD {
public:
    // What the link dialog's window tells; none is attached until a window is made for it.
    class Window {
    public:
        virtual ~Window();
        virtual bool isOpen() const = 0;
        // The window's frame, origin and size (the size may be negative).
        virtual void frame(double* x, double* y, double* w, double* h) const = 0;
    };

    // The program's link object; made on first use, when it also becomes the owner of record
    // 2220 of the preference file.
    static LinkCCDAD& shared();
    // (Again) makes the link object the owner of record 2220.
    static void registerRecordOwner();

    // Takes a 782-byte record: flags on for any non-zero field, counts below 0 read as 0.
    // Answers 0.
    int loadParam(const uint8_t* record);
    // Fills a 782-byte record; every byte that is not a field is zero.
    void storeParam(uint8_t* record) const;

    bool windowExists() const { return window && window->isOpen(); }

    Window* window = nullptr;
    double x = 0, y = 0;   // dialog position
    bool isLinked = false;
    bool isLinkedAdAutoSave = false;
    bool isPrecedingAD = false;
    bool isPrecedingADautoSave = false;
    bool isPrecedingADenableTrain = false;
    bool isInterleaveExpose = false;
    int32_t interleaveExposeOn = 1;
    int32_t interleaveExposeOff = 0;
    int32_t interleaveCounter = 0;
    int32_t lastSweepCount = 0;

    LinkCCDAD();
    LinkCCDAD(const LinkCCDAD&) = delete;
    LinkCCDAD& operator=(const LinkCCDAD&) = delete;
    ~LinkCCDAD();
};

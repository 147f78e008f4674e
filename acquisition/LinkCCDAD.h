#pragma once
// LinkCCDAD: the camera / A-D link settings, one program-wide object. It ties the first camera
// panel to the on-line A/D window; its settings travel in the 782-byte record 2220 of the
// preference file (written only while the link dialog's window exists) and in every experiment
// parameter set of a panel.

#include <cstdint>
#include <functional>
#include <string>

class LinkCCDAD {
public:
    // What the link dialog's window tells; none is attached until a window is made for it.
    class Window {
    public:
        virtual ~Window();
        virtual bool isOpen() const = 0;
        // The window's frame, origin and size (the size may be negative).
        virtual void frame(double* x, double* y, double* w, double* h) const = 0;
        // The dialog's controls by tag, as refresh sets them.
        virtual void setControl(int tag, bool on);
        virtual void enableControl(int tag, bool enabled);
        virtual void showControl(int tag, bool shown);
        virtual void setControlText(int tag, const std::string& text);
        virtual bool isVisible() const { return isOpen(); }
        virtual void show() {}
        virtual void hide() {}
        // Brings the window to the front.
        virtual void select() {}
    };
    // Makes the dialog's window (sets `window`) when the link box asks for it and none exists;
    // installed by the window layer (none: the box changes only the switch).
    static std::function<void(LinkCCDAD&)>& windowMaker();
    // The camera panel's link box: sets the link switch, then shows the dialog (made when
    // missing) and brings it to the front, or hides it. Refreshes the box and the dialog.
    void linkBox(bool on);
    // What refresh reads of the on-line A/D window and the first camera panel, and the link
    // box (control 111) of that panel it sets. Installed by the application (none: both
    // windows count as not visible and there is no box to set).
    class Peers {
    public:
        virtual ~Peers();
        virtual bool onlineVisible() = 0;
        virtual bool onlineRecording() = 0;
        virtual bool cameraVisible() = 0;
        virtual bool cameraRunning() = 0;
        virtual void setCameraLinkBox(bool on, bool enabled) = 0;
        // Whether a command's first argument word is the on-line A/D window (its global
        // reference), and the first camera panel's sequence image telling its child windows.
        virtual bool isOnlineWindow(int64_t /*reference*/) { return false; }
        virtual void notifyCameraSequence(int64_t /*code*/) {}
    };

    // The dialog's controls: 2, 3, 6 and 7 toggle linked-A/D-auto-save, preceding-A/D,
    // preceding-A/D-auto-save and preceding-A/D-enable-train, 8 toggles interleaving (turning
    // it on counts again from 0); each then refreshes. 9 and 11 take their field's integer
    // (`fieldValue`, below 0 read as 0) as the interleave "on" and "off" counts. True when the
    // tag is one of these.
    bool action(int tag, int64_t fieldValue = 0);
    // The window commands: 31014, 31015 and 31019 from the on-line A/D window while linked make
    // the camera panel's sequence image tell its windows 31052; 31020 and 31021 (the A/D window
    // shown or hidden) refresh the open dialog. Every command from 31014 to 31021 ends here
    // (true, result 0); false for the others.
    bool doCommand(int64_t code, int64_t firstArgument);
    // The dialog's close box: the dialog hides, the link goes off and the camera panel's link
    // box with it.
    void requestClose();

    // What camera runs ask of the on-line A/D window and its record. Installed by the
    // application (none: the link is never active).
    class AdWindow {
    public:
        virtual ~AdWindow();
        // External or automatic trigger is on: the A/D window starts its own sweeps.
        virtual bool inTriggerMode() = 0;
        // The A/D window saves its record after its next sweep.
        virtual void setSaveFlag(bool on) = 0;
        // Arms the A/D sweep of a camera run (index -1: the train index stays): 0 or the
        // failure; *latencyUs (when given) receives the microseconds the arming took.
        virtual int64_t startLinked(int64_t* latencyUs, bool startNow, int32_t index) = 0;
        // The A/D record: its data ID, the ID that would follow it (the record keeps its own),
        // whether it holds a sweep and whether that sweep is saved, and saving it (0 or the
        // failure).
        virtual std::string dataID() = 0;
        virtual std::string nextDataID() = 0;
        virtual bool hasData() = 0;
        virtual bool isSaved() = 0;
        virtual int64_t saveRecord() = 0;
        // A segment series starts: the A/D recording counts its sweeps from the start again.
        virtual void resetCount() = 0;
    };
    AdWindow* adWindow = nullptr;
    // The link is on and the A/D window and the first camera panel are both visible (and the
    // A/D window can be reached).
    bool isActive() const;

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

    // Brings the camera panel's link box and the dialog in step with the switches and with the
    // two windows' state. Answers 0.
    int refresh();
    // Linked auto save, and the preceding-A/D switches, are enabled only while both windows
    // are visible and the A/D window does not record.
    void updateEnabling();

    Window* window = nullptr;
    Peers* peers = nullptr;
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

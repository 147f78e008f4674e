#pragma once
// Stimulator: the stimulus side of the on-line recording window, an A/D window of its own
// (board code 7) whose record shows the built output samples. It holds the commands of four
// analog outputs (DA0-DA3) and four digital lines (TTL0-TTL3), three user-variable texts and
// its switches; the on-line window owns it as a member and is its owner.
//
// Controls of its window by tag: use boxes 97, 67, 69, 71 (DA0-DA3) and 73, 75, 77, 79
// (TTL0-TTL3); command fields 66, 68, 70, 72 and 74, 76, 78, 80; error marks 81-88; update 89;
// "on" 90; user texts x, y, z 92, 94, 96; single sweep 98; commands-to-comment 100; sweep
// counter 102.

#include "ephys/windows/view/AdDialog.h"
#include "ephys/online/OnlineRecords.h"
#include "core/arrayT.h"

#include <string>

class AdOnline;

struct StimOutput {
    StimulatorParamUnitT param;
    int64_t lastStatus = 0;   // status of the output's last build; 0 when it succeeded
    StimOutput();
};

struct StimDigitalOutput : StimOutput {
    heapT<short> samples;     // the line's own buffer, allocated only while the line is used
};

class Stimulator : public AdDialog {
public:
    static constexpr const char* kNibName = "Stimulator";
    // The line under the buttons that says whether a board takes the outputs.
    static constexpr int64_t kTagBoardStatus = 104;
    static constexpr const char* kNoBoardText =
        "No A/D board is connected: the outputs send nothing, and Sweep records an empty sweep in the "
        "Oscillo window (every point reads 0).";

    AdOnline* owner = nullptr;
    std::string userVar[3] = {"0.01", "0.12", "0"};
    bool stimOn = true;
    bool usesSweepCounter = false;
    uint32_t counter = 0;
    bool modified = true;
    StimOutput da[4];
    StimDigitalOutput dout[4];
    bool stimOutputActive = false;

    Stimulator();
    ~Stimulator() override;

    // Opens the window when it is not open; 0 or the status of the opening.
    int64_t openWindow();
    bool action(int64_t tag) override;
    void updateLegend(bool rerender) override;
    // Commands 30028-30031, 30036 and 30037 are not supported here (270); others as in an A/D
    // window.
    int64_t doCommand(messageT* msg) override;
    // Each used analog output's channel in its colour, then each used digital line on the
    // digital channel with its dash pattern (TTL0 solid, TTL1 2/1, TTL2 2/2, TTL3 1/2 points).
    void drawTraces(QPainter& painter, const QRectF& r) override;
    // The digital channel as each used line from its own buffer with its dash pattern (also in
    // printed frames and layout copies); other channels as in an A/D window.
    void drawChannelTrace(int channel, QPainter& painter, const QRectF& r, const QColor& colour, double lineWidth,
                          bool yDown = true) override;
    // The channel the digital lines share: after the used analog outputs; -1 when no line is used.
    int digitalChannel() const;
    // After the A/D readout: the up-down cursor over a user-variable field holding one number
    // or over the counter field, the arrow once when the pointer leaves them.
    bool mouseMoved(const EventNS& event) override;
    // Return or Enter presses the update button when it may be pressed.
    bool keyDown(const EventNS& event) override;
    void requestClose() override { AdDialog::hide(); }
    // Showing the window never brings a correlation window with it: the record is a built
    // waveform, not a recording.
    bool mayShowCorrelation() override { return false; }
    bool hasOwnClose() override { return true; }
    // Listed in the Window menu under its own title ("Stimulator"), as the spoken word
    // "stimulator" brings it forward.
    bool isAppearInWindowMenu(QString* title, bool*, bool*) override
    {
        if (title)
            title->clear();
        return true;
    }
    statusT clearData() override;
    // Brought to the front: without a board the Log is told so, once, as the Oscillo window
    // tells it (a user may start from the stimulator and never see that window).
    bool activate(bool becameMain) override;

    // Builds the output samples of one sweep from the commands: each used analog output is one
    // channel of the record (in output order), the used digital lines have their own buffers
    // (3200 + 640 x line where a line is on) and share the channel after them. counterValue is c,
    // or -1 for the on-line window's sweep number. 256 when the window is not open or the
    // on-line record is busy, -108 when buffers cannot be had, else 0; an output that fails
    // keeps its status in lastStatus and an all-0 buffer.
    statusT buildWaveforms(int64_t counterValue);
    // The sampling interval handed to the waveform generator, in 10 ns units.
    uint32_t generatorInterval() const;
    // The record with that data ID (case ignored) as openAdDataFile finds it: shown in an open A/D
    // data window, another of such a window's file (the window moves to it), or one a record
    // browser's file holds (a new window); null when none.
    AdConv* findRecord(const char* dataID) const;
    // The sample matrix and the used lines' buffers at points per channel; -108 on failure.
    statusT prepareBuffers();
    void refreshControls();

    // The command of output k (0-3 analog, 4-7 digital).
    StimOutput& output(int k) { return k < 4 ? da[k] : static_cast<StimOutput&>(dout[k - 4]); }
    static void setCommand(StimulatorParamUnitT& p, const std::string& text);

    // Tags of output k's use box, command field and error mark.
    static int useTag(int k);
    static int commandTag(int k);
    static int markTag(int k);
    // How many numbers a user-variable text holds.
    static int numberCount(const QString& text);

private:
    bool slideCursorShown_ = false;
    bool toldNoBoard_ = false;
};

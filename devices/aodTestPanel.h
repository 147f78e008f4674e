#pragma once
// The rules of the AOD scan controller's test panel and detector controls that need no window:
// the deflector words of a test point, the control word of the nine bit switches, the command
// record that holds the deflectors on one point, and which module, channel and parameter a
// detector control stands for.

#include <cstdint>
#include <vector>

// The word a deflector frequency (MHz) is sent as, after holding it in the band that the laser
// wavelength (nm) gives.
int32_t aodDeflectorWord(double mhz, double wavelength);
// The test point's output word: x word + 65536 × y word.
uint32_t aodTestPointWord(double xMHz, double yMHz, double wavelength);
// Bits 0–7 from switches 1130–1137, bit 8 from switch 1140.
uint32_t aodControlWord(const bool switches[9]);

// The record that holds the deflectors on one point: 100 samples at 1000 Hz, every digital line
// carrying `word` for 100 samples and two analog channels at 5.0. The buffers it points at are
// kept in `digital` and `analog`, which must outlive its run.
std::vector<uint8_t> aodTestRecord(uint32_t word, std::vector<uint32_t>& digital, std::vector<float>& analog);

// Drives one test point on the scanner: configure (retried), the control word on the control
// lines, the run; with a dwell above 0 waits until it has passed since the run started and
// clears the lines. The status of the configure or the run.
int32_t aodRunTestPoint(void* handle, uint32_t word, uint32_t controlWord, double dwellMs);

// A detector control: the entry of the active detector-control module list (tags from 20000
// belong to entry 1), the channel (B for tag + 10000) and the tag of entry 0, channel A.
struct AodDetectorControl {
    int entry = 0;
    bool channelB = false;
    int32_t base = 0;
};
// False for tags that are not detector controls.
bool aodDetectorControl(int64_t tag, AodDetectorControl* out);
// The module parameter a switch or level control sets (channel A, or B): false for controls
// that set none of them.
struct AodDccParameter {
    int32_t id = 0;
    int32_t flag = 0;
};
bool aodDetectorParameter(const AodDetectorControl& c, AodDccParameter* out);
// The level a channel-level field sends: the integer typed, held to 0 … 100.
float aodChannelLevel(int64_t typed);

// The photon-counting parameter fields 2101–2112: parameter id, whole-number value, and the
// field of the SPC parameter record the connect fills them from.
struct AodSpcField {
    int32_t tag;
    int32_t id;
    bool integer;
    int32_t offset;
};
// Null for other tags.
const AodSpcField* aodSpcField(int64_t tag);

#pragma once
// The stored forms of a quantum-dot tracker: the 968-byte settings record (kept as the last
// settings in the preference file and inside the results element) and the results element of
// the image file (tag 13, "QDot tracker results") with the record and every trajectory.
// Values are written in this machine's order (little-endian); readers swap each field by its
// width when told the bytes are not native.

#include "core/qvStatus.h"
#include "tracking/trackerPrefs.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QDotTrackerT;
class SeqImageOnDisk;

inline constexpr uint32_t kQDotResultsElement = 13;
inline constexpr const char* kQDotResultsElementName = "QDot tracker results";

// A zero record with the 3-D view's default settings block (bytes 94-325).
TrackerRecord defaultTrackerRecord();
// The record of a tracker's settings (native order).
void fillRecord(const QDotTrackerT& tracker, TrackerRecord& record);
// Applies a record to a tracker; the MSD settings (bytes 0-11) stay the tracker's own. A field
// that cannot be right (NaN, zero or negative optics, a negative or huge frame gap) leaves the
// tracker's own value.
void applyRecord(QDotTrackerT& tracker, const TrackerRecord& record, bool native);

// The body of the results element (version, record, trajectories), without its frame.
std::vector<uint8_t> trackerElementBody(const QDotTrackerT& tracker);
// Reads a results element body into a new tracker for `image`, placed in *out (also after an
// error, with what was read). 0; 256 for a version above 2 or data short of their counts or
// their layout; -108 without memory. A version below 2 gives 0 and leaves *out null.
statusT readTrackerElement(SeqImageOnDisk* image, const uint8_t* body, size_t length, bool native,
                           std::unique_ptr<QDotTrackerT>* out);

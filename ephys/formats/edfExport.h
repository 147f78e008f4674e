#pragma once
// Writing an EEG recording as an EDF file: every channel of a source becomes an ordinary
// signal of 16-bit samples with its label, unit and physical range, so that the recording can be
// handed to other EEG programs. Samples that do not fit 16 bits (BDF's 24-bit samples) are
// scaled into them over the channel's digital range; the physical values stay the same within
// that step. The source's annotations go into an EDF+ annotation signal.

#include "core/qvStatus.h"

#include <QString>

class EEGReaderSource;

// Writes the source's channels to `path` (replaced as a whole, only when everything was
// written). 0; 266 with a message when the source has no channels or its sampling rates fit no
// EDF data record, or when `path` is the file an open window was read from; 263 when the disk is full or a write fell short; -108 without memory.
statusT exportEEGToEDF(const EEGReaderSource& source, const QString& path);

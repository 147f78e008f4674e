#pragma once
// The trajectory file (".traj"): a MATLAB Level 5 MAT-file (uncompressed, little-endian) with the
// tracked image's source, geometry, analysis information, the tracker's settings, the
// trajectories twice (`fit` and `nofit`), a fit count and a background table.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class QDotTrackerT;

// The elements of a MAT-file built in memory: arrays open and close around their contents, the
// byte count of each patched when it closes.
class MatFileWriter {
public:
    MatFileWriter();
    const std::vector<uint8_t>& bytes() const { return out_; }

    void beginElement(uint32_t type, uint32_t count);
    // Patches the innermost open element's byte count; 256 with none open.
    statusT endElement();
    void writeBytes(uint32_t type, uint32_t n, const void* data);
    void writeUnits16(uint32_t type, uint32_t n, const uint16_t* units);
    void writeText(const QByteArray& text);
    void writeInt32s(uint32_t type, uint32_t n, const int32_t* values);
    void writeFieldNames(const std::vector<const char*>& names);
    void writeCharArray(const QByteArray& text, const char* name);
    void beginStructArray(const std::vector<const char*>& fields, const char* name, int32_t rows, int32_t columns);
    void writeInt32Array(const int32_t* values, int32_t columns, int32_t rows, const char* name);
    void writeDoubleArray(const double* values, int32_t columns, int32_t rows, const char* name);

private:
    void word(uint32_t v);
    void pad();
    void beginArray(uint8_t classCode, int32_t rows, int32_t columns, const char* name);
    std::vector<uint8_t> out_;
    std::vector<size_t> open_;
};

// The file's bytes for the tracker's trajectories; `fileName` is the tracked image's data file
// name, `dateText` the local date and time of saving ("MM/DD/YYYY hh:mm:ss").
std::vector<uint8_t> trajFileBytes(const QDotTrackerT& tracker, const QString& fileName, const QString& dateText);
// Writes the trajectory file at `path`: aside first, then renamed over the name, so a failed
// write leaves no half file. 0, or the file layer's status (263 when the disk is full).
statusT writeTrajFile(const QDotTrackerT& tracker, const QString& path);

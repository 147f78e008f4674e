#pragma once
// The file an export writes: made beside the target under a temporary name and renamed over it
// only when the export commits, so that a failed export never leaves a broken or half file in
// place of the old one. Writes are sequential, with patches of earlier bytes; small ones gather
// in a buffer, a large one (a page of pixels) goes to the file straight from the caller's memory
// together with what the buffer holds, and the disk is set writing what has been written while
// later pages are made, so that the closing flush has little left to wait for. The first error
// is kept and every later write does nothing.
//
// Status codes: 266 a target that an open window was read from (never replaced); 256 an empty or non-local file reference or a rename that fails; 263 a short
// write (also a full disk); -108 out of memory; 0 otherwise.

#include "core/fileT.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class ExportFile {
public:
    ExportFile() = default;
    ~ExportFile();   // an export that did not commit is discarded
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // The local path a file reference names; empty when it names none.
    static QString localPath(const fileT& file);

    // Starts the file for the target. 0 or a status.
    statusT create(const fileT& target);

    void write(const void* p, size_t n);
    void u16(uint16_t v);   // little-endian
    void u32(uint32_t v);
    // Writes bytes at an earlier offset and comes back to the end.
    void writeAt(int64_t at, const void* p, size_t n);
    void patch32(int64_t at, uint32_t v);

    // Flushes, closes and puts the file in place with the Finder codes (a courtesy: the data are
    // in place whatever their fate). 0 or the first error; the temporary file is removed on error.
    statusT commit(uint32_t creator, uint32_t type);
    // Removes the temporary file.
    void discard();

    statusT status = 0;
    int64_t pos = 0;
    const QString& targetPath() const { return target_; }

private:
    // Writes `n` bytes at `at`, the buffer's bytes first when `withBuffer`; false on a short write.
    bool put(int64_t at, const void* p, size_t n, bool withBuffer);
    // Writes the buffer out; false on a short write.
    bool flushBuffer();
    // Starts the disk writing what lies written before the last stretch (the newest is left
    // alone, as the next page's link to the one before patches it).
    void startWriteback();

    int fd_ = -1;
    std::vector<uint8_t> buf_;   // bytes from bufAt_ not yet in the file
    int64_t bufAt_ = 0;
    int64_t kicked_ = 0;         // the end of the bytes the disk has been set writing
    std::string tmp_;
    QString target_;
};

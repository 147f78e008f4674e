#pragma once
// OfficeZipArchive: read-only access to the ZIP archive of an Office document (libzip): the
// entry names and the bytes of one entry, extracted into memory. Nothing is ever written to
// disk, so entry names (which come from the file) never become paths.

#include <QByteArray>
#include <QString>

#include <cstdint>

struct zip;

class OfficeZipArchive {
public:
    // Entries larger than this are refused (a damaged or hostile archive can claim any size).
    static constexpr int64_t kMaxEntryBytes = int64_t(512) << 20;

    OfficeZipArchive() = default;
    OfficeZipArchive(const OfficeZipArchive&) = delete;
    OfficeZipArchive& operator=(const OfficeZipArchive&) = delete;
    ~OfficeZipArchive();

    // Opens the archive at a local path read-only; false when it is missing or no readable ZIP.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return archive_ != nullptr; }

    int64_t entryCount() const;
    // The name of entry i (UTF-8 as stored); empty for an index out of range.
    QString entryName(int64_t i) const;
    // The bytes of the named entry; false when there is no such entry, it is larger than
    // kMaxEntryBytes, or it does not inflate to its stated size.
    bool extract(const QString& name, QByteArray* out) const;

private:
    zip* archive_ = nullptr;
};

#include "image/formats/OfficeZipArchive.h"

#include <zip.h>

OfficeZipArchive::~OfficeZipArchive() { close(); }

bool OfficeZipArchive::open(const QString& path)
{
    close();
    int error = 0;
    archive_ = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    return archive_ != nullptr;
}

void OfficeZipArchive::close()
{
    if (archive_) {
        // Read-only: discard, so that nothing is ever written back.
        zip_discard(archive_);
        archive_ = nullptr;
    }
}

int64_t OfficeZipArchive::entryCount() const
{
    if (!archive_)
        return 0;
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    return n < 0 ? 0 : int64_t(n);
}

QString OfficeZipArchive::entryName(int64_t i) const
{
    if (!archive_ || i < 0 || i >= entryCount())
        return QString();
    const char* name = zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

bool OfficeZipArchive::extract(const QString& name, QByteArray* out) const
{
    out->clear();
    if (!archive_ || name.isEmpty())
        return false;
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_name_locate(archive_, utf8.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return false;
    if (st.size > zip_uint64_t(kMaxEntryBytes))
        return false;
    zip_file_t* f = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!f)
        return false;
    QByteArray bytes;
    bytes.resize(qsizetype(st.size));
    zip_uint64_t done = 0;
    bool ok = true;
    while (done < st.size) {
        const zip_int64_t n = zip_fread(f, bytes.data() + done, st.size - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += zip_uint64_t(n);
    }
    // Reading one byte more tells whether the entry inflates beyond its stated size, and
    // makes libzip check the entry's CRC at its end.
    if (ok) {
        char extra = 0;
        ok = zip_fread(f, &extra, 1) == 0;
    }
    zip_fclose(f);
    if (!ok)
        return false;
    *out = std::move(bytes);
    return true;
}

// The 3-D views' stored records: the 232-byte record of the OpenGL view (with images, on the
// pasteboard, in the preferences) and the shining-dot view's parameter archive.

#include "fuzz/harnesses/qvFuzz.h"

#include "view3d/BioImage3D.h"
#include "view3d/shiningDotParameters.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

// The first byte picks the record: bit 0 clear the 232-byte record (bit 1 set: not in this
// machine's byte order), applied to a view and written again; bit 0 set the shining-dot archive,
// applied, its eye moved by its own fields and archived again. The rest is the record.
int qvFuzzView3DRecord(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    if (data[0] & 1) {
        shiningdot::ShiningDotParameters p;
        bool frameGiven = false;
        if (!p.unarchive(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), &frameGiven))
            return 256;
        p.eyeXYZChanged();
        p.eyeDChanged();
        volatile qsizetype keep = p.archive().size();
        (void)keep;
        return 0;
    }
    if (size - 1 < view3d::kRecordSize)
        return 260;
    view3d::Record record{};
    std::memcpy(record.data(), data + 1, view3d::kRecordSize);
    BioImage3D view(nullptr);
    const statusT st = view.applyRecord(record.data(), (data[0] & 2) == 0);
    view3d::Record again{};
    view.fillRecord(again.data());
    return st;
}

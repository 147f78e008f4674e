#include "app/model/textImages.h"

#include "app/model/imageDocuments.h"
#include "core/qvStatus.h"
#include "sequence/core/SeqImageOffline.h"

#include <QFileInfo>

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A time truncated toward zero into 64 bits; a value beyond that range (or not a number, 0) is
// held at its end rather than converted, which would be undefined.
int64_t truncatedTime(double v)
{
    if (std::isnan(v))
        return 0;
    return int64_t(std::clamp(v, -9.2e18, 9.2e18));
}

} // namespace

int64_t importTextImages(const QString& path)
{
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "r");
    if (!f)
        return kErrGeneral;
    // Every value takes at least one character of the file: a header asking for more values than
    // are left is refused before its image is sized (a few bytes could otherwise ask gigabytes).
    int64_t fileSize = -1;
    if (fseeko(f, 0, SEEK_END) == 0)
        fileSize = int64_t(ftello(f));
    std::rewind(f);
    int64_t status = kErrGeneral;
    bool first = true;
    const QString name = QFileInfo(path).fileName();
    for (;;) {
        int w = 0, h = 0, n = 0;
        double r1 = 0, r2 = 0, t = 0;
        char u1[21] = {}, u2[21] = {}, u3[21] = {};
        if (std::fscanf(f, "%d,%d,%d %lf,%lf,%lf,", &w, &h, &n, &r1, &r2, &t) != 6
            || std::fscanf(f, "%20[^,],%20[^,],%20[^,\n\r]", u1, u2, u3) != 3)
            break;
        if (first)
            status = 0;
        first = false;
        // An image of no frames is still sized as one.
        if (w > 0 && h > 0 && fileSize >= 0) {
            const int64_t at = int64_t(ftello(f));
            const int64_t left = at >= 0 && at <= fileSize ? fileSize - at : 0;
            if (int64_t(std::max(n, 1)) * w > left / h) {
                status = kErrGeneral;   // as the reading would end: too few values
                // The values are read on (and dropped) as the image's reading would read them, so
                // that the next header is looked for where that reading ends, not in this data.
                // With frames, it reads until a value fails: there are fewer than it asks.
                float v = 0;
                if (n > 0)
                    while (std::fscanf(f, "%f,", &v) == 1) {
                    }
                continue;
            }
        }
        auto img = std::make_unique<SeqImageOffline>(1);
        auto fill = [&](SeqImageOnDisk* im) -> statusT {
            auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
            const int64_t count = int64_t(n) * w * h;
            for (int64_t i = 0; i < count; ++i) {
                float v = 0;
                if (!p || std::fscanf(f, "%f,", &v) != 1)
                    return kErrGeneral;
                p[i] = v;
            }
            return 0;
        };
        status = img->setupNewImage(vec2<int>(1, 1), 6, w, h, 1, n, 1, fill, &name, 0);
        if (status != 0)
            continue;   // this image is not shown
        img->setDataID(name.toUtf8().constData(), true);
        double tms = t;
        // Only the single letter s (either case) means seconds; any longer unit leaves T as it is.
        if (std::strcmp(u3, "s") == 0 || std::strcmp(u3, "S") == 0) {
            tms = t * 1000.0;
            img->setLapseInterval(truncatedTime(double(float(tms)) / img->timeUnitMs));
        }
        img->timeStamps.resize(size_t(std::max(1, n)));
        for (size_t i = 0; i < img->timeStamps.size(); ++i)
            img->timeStamps[i] = uint32_t(truncatedTime(double(i) * tms));
        img->scaleLength = float(r1);
        ImageDocumentList::shared().adopt(img.release());
    }
    std::fclose(f);
    return status;
}

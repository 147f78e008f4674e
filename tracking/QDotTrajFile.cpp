#include "tracking/QDotTrajFile.h"

#include "core/saveFileCommit.h"
#include "core/byteOrder.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t miINT8 = 1, miUINT16 = 4, miINT32 = 5, miUINT32 = 6, miDOUBLE = 9, miMATRIX = 14;
constexpr uint8_t kClassStruct = 2, kClassChar = 4, kClassDouble = 6, kClassInt32 = 12;

} // namespace

MatFileWriter::MatFileWriter()
{
    const char* text = "MATLAB 5.0 MAT-file, Platform: Mac-OSX";
    out_.assign(128, 0x20);
    std::memcpy(out_.data(), text, std::strlen(text));
    out_[124] = 0x00;
    out_[125] = 0x01;
    out_[126] = 'I';
    out_[127] = 'M';
}

void MatFileWriter::word(uint32_t v)
{
    uint8_t b[4];
    storeField<uint32_t>(b, v, !kHostLittle);
    out_.insert(out_.end(), b, b + 4);
}

void MatFileWriter::pad()
{
    while (out_.size() % 8 != 0)
        out_.push_back(0);
}

void MatFileWriter::beginElement(uint32_t type, uint32_t count)
{
    word(type);
    if (count == 0)
        open_.push_back(out_.size());
    word(count);
}

statusT MatFileWriter::endElement()
{
    if (open_.empty())
        return 256;
    const size_t at = open_.back();
    open_.pop_back();
    storeField<uint32_t>(out_.data() + at, uint32_t(out_.size() - at - 4), !kHostLittle);
    return 0;
}

void MatFileWriter::writeBytes(uint32_t type, uint32_t n, const void* data)
{
    if (n >= 1 && n <= 4) {
        word((n << 16) | type);
        const size_t at = out_.size();
        out_.resize(at + 4, 0);
        std::memcpy(out_.data() + at, data, n);
        return;
    }
    word(type);
    word(n);
    const auto* p = static_cast<const uint8_t*>(data);
    if (n > 0)
        out_.insert(out_.end(), p, p + n);
    pad();
}

void MatFileWriter::writeUnits16(uint32_t type, uint32_t n, const uint16_t* units)
{
    std::vector<uint8_t> b(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i)
        storeField<uint16_t>(b.data() + 2 * i, units[i], !kHostLittle);
    writeBytes(type, n * 2, b.data());
}

void MatFileWriter::writeText(const QByteArray& text)
{
    std::vector<uint16_t> u(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i)
        u[size_t(i)] = uint8_t(text[i]);
    writeUnits16(miUINT16, uint32_t(u.size()), u.data());
}

void MatFileWriter::writeInt32s(uint32_t type, uint32_t n, const int32_t* values)
{
    std::vector<uint8_t> b(size_t(n) * 4);
    for (uint32_t i = 0; i < n; ++i)
        storeField<int32_t>(b.data() + 4 * i, values[i], !kHostLittle);
    if (n == 1) {
        writeBytes(type, 4, b.data());
        return;
    }
    word(type);
    word(n * 4);
    out_.insert(out_.end(), b.begin(), b.end());
    pad();
}

void MatFileWriter::writeFieldNames(const std::vector<const char*>& names)
{
    word((4u << 16) | miUINT32);
    word(32);
    std::vector<uint8_t> b(names.size() * 32, 0);
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(b.data() + 32 * i, names[i], std::min<size_t>(31, std::strlen(names[i])));
    writeBytes(miINT8, uint32_t(b.size()), b.data());
}

void MatFileWriter::beginArray(uint8_t classCode, int32_t rows, int32_t columns, const char* name)
{
    beginElement(miMATRIX, 0);
    word(miUINT32);
    word(8);
    const uint8_t flags[8] = {classCode, 0, 0, 0, 0, 0, 0, 0};
    out_.insert(out_.end(), flags, flags + 8);
    word(miINT32);
    word(8);
    const int32_t dims[2] = {rows, columns};
    for (int32_t d : dims) {
        uint8_t b[4];
        storeField<int32_t>(b, d, !kHostLittle);
        out_.insert(out_.end(), b, b + 4);
    }
    writeBytes(miINT8, uint32_t(std::strlen(name)), name);
}

void MatFileWriter::writeCharArray(const QByteArray& text, const char* name)
{
    beginArray(kClassChar, 1, int32_t(text.size()), name);
    writeText(text);
    endElement();
}

void MatFileWriter::beginStructArray(const std::vector<const char*>& fields, const char* name, int32_t rows,
                                     int32_t columns)
{
    beginArray(kClassStruct, rows, columns, name);
    writeFieldNames(fields);
}

void MatFileWriter::writeInt32Array(const int32_t* values, int32_t columns, int32_t rows, const char* name)
{
    beginArray(kClassInt32, rows, columns, name);
    writeInt32s(miINT32, uint32_t(rows * columns), values);
    endElement();
}

void MatFileWriter::writeDoubleArray(const double* values, int32_t columns, int32_t rows, const char* name)
{
    beginArray(kClassDouble, rows, columns, name);
    const uint32_t n = uint32_t(rows * columns);
    word(miDOUBLE);
    word(n * 8);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b[8];
        storeField<double>(b, values[i], !kHostLittle);
        out_.insert(out_.end(), b, b + 8);
    }
    endElement();
}

namespace {

void scalarI(MatFileWriter& w, int32_t v) { w.writeInt32Array(&v, 1, 1, ""); }
void scalarD(MatFileWriter& w, double v) { w.writeDoubleArray(&v, 1, 1, ""); }

void writeSpot(MatFileWriter& w, const spotT& s)
{
    scalarI(w, int32_t(s.pointCount()));
    scalarI(w, int32_t(s.segments.size()));
    w.beginStructArray({"length", "coordinates"}, "", 1, int32_t(s.segments.size()));
    for (const segmentT& g : s.segments) {
        const int32_t P = int32_t(g.points.size());
        scalarI(w, P);
        std::vector<double> c(size_t(P) * 3);
        for (int32_t i = 0; i < P; ++i) {
            c[size_t(i)] = g.points[size_t(i)].x + 1;
            c[size_t(P + i)] = g.points[size_t(i)].y + 1;
            c[size_t(2 * P + i)] = double(g.points[size_t(i)].frame + 1);
        }
        w.writeDoubleArray(c.data(), 3, P, "");
    }
    w.endElement();
}

void writeFit(MatFileWriter& w, const QDotTrackerT& t, const char* name)
{
    static const std::vector<const char*> spotFields = {"nb_points", "nb_segments", "segment"};
    w.beginStructArray({"nb_spots", "spot", "new_spot", "methode", "fit_sz", "mode"}, name, 1, 1);
    scalarI(w, int32_t(t.spots.size()));
    w.beginStructArray(spotFields, "", 1, int32_t(t.spots.size()));
    for (const spotT& s : t.spots)
        writeSpot(w, s);
    w.endElement();
    // The marked trajectories, else the first one; with no trajectory at all an empty array (a
    // declared element that is never written would break the file).
    int32_t marked = 0;
    for (const spotT& s : t.spots)
        marked += s.expanded ? 1 : 0;
    const int32_t held = t.spots.empty() ? 0 : std::max(marked, 1);
    w.beginStructArray({"nb_spots", "spot"}, "new_spot", 1, 1);
    scalarI(w, held);
    w.beginStructArray(spotFields, "", 1, held);
    if (marked > 0) {
        for (const spotT& s : t.spots)
            if (s.expanded)
                writeSpot(w, s);
    } else if (!t.spots.empty()) {
        writeSpot(w, t.spots.front());
    }
    w.endElement();
    w.endElement();
    w.writeCharArray("gauss_qvrn", "");
    const int32_t sz[2] = {t.params.msdFitPoints, t.params.msdFitPoints};
    w.writeInt32Array(sz, 2, 1, "");
    w.writeCharArray("square", "");
    w.endElement();
}

} // namespace

std::vector<uint8_t> trajFileBytes(const QDotTrackerT& t, const QString& fileName, const QString& dateText)
{
    MatFileWriter w;
    w.beginStructArray({"disque", "chemin", "fichier"}, "source", 1, 1);
    w.writeCharArray("C:\\", "");
    w.writeCharArray("qvrn\\", "");
    w.writeCharArray(fileName.toUtf8(), "");
    w.endElement();

    int32_t nx = 0, ny = 0, nz = 0;
    if (SeqImageOnDisk* img = t.image) {
        if (img->subregionCount() > 0) {
            const rectT<int> r = img->subregionRect(0);
            nx = std::abs(r.s.x);
            ny = std::abs(r.s.y);
        }
        nz = int32_t(img->frameCount);
    }
    w.beginStructArray({"bool", "x_ini", "y_ini", "z_ini", "Nx", "Ny", "Nz"}, "recadrage", 1, 1);
    for (int32_t v : {0, 1, 1, 1, nx, ny, nz})
        scalarI(w, v);
    w.endElement();

    w.beginStructArray({"Te", "dateanalyse", "commentires", "champ01", "champ02"}, "information", 1, 1);
    scalarD(w, double(t.params.frameInterval));
    w.writeCharArray(dateText.toUtf8(), "");
    w.writeCharArray("", "");
    w.writeCharArray("champ01", "");
    w.writeCharArray("champ02", "");
    w.endElement();

    w.beginStructArray({"physiques", "detection", "reconstruction"}, "parametres", 1, 1);
    w.beginStructArray({"NA", "lambda", "a"}, "", 1, 1);
    scalarD(w, double(t.params.numericalAperture));
    scalarD(w, double(t.params.wavelength));
    scalarD(w, double(t.params.pixelWidth));
    w.endElement();
    w.beginStructArray({"methode", "k"}, "", 1, 1);
    w.writeCharArray("model ----", "");
    scalarD(w, double(t.params.threshold));
    w.endElement();
    w.beginStructArray({"methode", "mode", "Dini", "persistance"}, "", 1, 1);
    w.writeCharArray("", "");
    w.writeCharArray("", "");
    scalarD(w, double(t.params.initialD));
    scalarD(w, double(t.params.maxFrameGap));
    w.endElement();
    w.endElement();

    writeFit(w, t, "fit");
    writeFit(w, t, "nofit");
    const double one = 1.0;
    w.writeDoubleArray(&one, 1, 1, "nb_fits");
    std::vector<double> fond(size_t(std::max(nz, 0)) * 3);
    for (int32_t j = 0; j < nz; ++j) {
        fond[size_t(j) * 3] = j + 1;
        fond[size_t(j) * 3 + 1] = 100;
        fond[size_t(j) * 3 + 2] = 800;
    }
    w.writeDoubleArray(fond.data(), nz, 3, "fond");
    return w.bytes();
}

statusT writeTrajFile(const QDotTrackerT& tracker, const QString& path)
{
    QString fileName;
    if (tracker.image)
        fileName = tracker.image->file.fileName();
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = now.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
    const std::vector<uint8_t> bytes = trajFileBytes(tracker, fileName, date);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return errorMessage("File creation failed! (\"%@\")", path);
    if (f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        f.cancelWriting();
        return 263;
    }
    return commitSaveFile(f) ? 0 : 263;
}

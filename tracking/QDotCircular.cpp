#include "tracking/QDotCircular.h"

#include "fitting/curveFitFunc.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

double qdotSineModel(const double* p, double* d, void*, double t)
{
    const double a = p[1] * t + p[0];
    if (d) {
        d[0] = p[2] * std::cos(a);
        d[1] = p[2] * t * std::cos(a);
        d[2] = std::sin(a);
    }
    return p[2] * std::sin(a);
}

QDotCircularInputs qdotCircularInputs(int binningX, double pixelSizeUm, double delta)
{
    QDotCircularInputs in;
    in.delta = delta;
    // The trajectory's points are in the image's (binned) pixels, the ones the browser's x and y
    // show, and the pixel size is the camera's: micrometres need both factors, and without a
    // pixel size the values stay in those pixels.
    const double s = double(binningX) * pixelSizeUm;
    const bool calibrated = s > 0 && std::isfinite(s);
    in.scale = calibrated ? s : 1.0;
    in.unit = calibrated ? QStringLiteral("um") : QStringLiteral("px");
    return in;
}

QDotCircularInputs qdotCircularInputs(const SeqImageOnDisk& image)
{
    return qdotCircularInputs(image.binning.x, double(image.pixelSizeUm),
                              double(image.frameIntervalTicks()) * image.timeUnitMs);
}

QString qdotCircularImageBase(const SeqImageOnDisk& image)
{
    const QString path = image.file.url.isLocalFile() ? image.file.url.toLocalFile() : QString();
    const QString name = path.isEmpty() ? QString() : QFileInfo(path).completeBaseName();
    return name.isEmpty() ? image.dataIDString() : name;
}

QString qdotCircularWaveBase(const QString& imageBase, int ordinal)
{
    const QString suffix = QStringLiteral("_%1").arg(ordinal);
    const IgorWaveName legal("%s", imageBase.isEmpty() ? "a" : imageBase.toUtf8().constData());
    // Igor names hold 31 bytes: the base and its longest wave name ("_fit") fit within them.
    QString base = QString::fromUtf8(legal.text());
    base.truncate(std::max<qsizetype>(1, 31 - 4 - suffix.size()));
    return base + suffix;
}

QDotCircularResult qdotCircularAnalysis(const std::vector<CoordT>& points, const QDotCircularInputs& in,
                                        const QString& base)
{
    const double delta = in.delta;
    QDotCircularResult r;
    r.base = base;
    const int n = int(points.size());
    // The ellipse fit needs five points.
    if (n < 5) {
        r.logLine = QStringLiteral("circular analysis %1\tskipped: %2 points, 5 are needed\n").arg(base).arg(n);
        return r;
    }
    const double s = in.scale > 0 ? in.scale : 1;
    r.unit = in.unit.isEmpty() ? QStringLiteral("px") : in.unit;
    std::vector<cv::Point2f> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        pts[size_t(i)] = cv::Point2f(float(points[size_t(i)].x), float(points[size_t(i)].y));
        r.t.push_back(double(points[size_t(i)].frame - points[0].frame) * delta);
    }
    const cv::RotatedRect e = cv::fitEllipse(pts);
    r.theta = e.angle + (e.size.height < e.size.width ? 0.0f : 90.0f);
    const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(0, 0), double(r.theta), 1.0);
    std::vector<cv::Point2f> centred(static_cast<size_t>(n)), turned;
    for (int i = 0; i < n; ++i)
        centred[size_t(i)] = pts[size_t(i)] - e.center;
    cv::transform(centred, turned, rot);
    float prev = turned[0].x;
    int first = 0, last = -1;
    bool falling = false;
    for (int i = 0; i < n; ++i) {
        const float cur = turned[size_t(i)].x;
        r.v.push_back(double(cur) * s);
        if (i - last > 2 && ((prev > 0 && cur < 0) || (prev < 0 && cur > 0))) {
            if (r.changes == 0) {
                first = i;
                falling = cur < 0;
            }
            ++r.changes;
            last = i;
        }
        prev = cur;
    }
    if (r.changes < 2)
        return r;
    const double T = 2 * double(last - first) * delta / double(r.changes - 1);
    // Without a frame interval every point is at time 0: no period, no sine to fit.
    if (!(T > 0) || !std::isfinite(T)) {
        r.logLine = QStringLiteral("circular analysis %1\tskipped: the image has no frame interval\n").arg(base);
        return r;
    }
    double p[3] = {2 * M_PI * (-double(first) * delta) / T, 2 * M_PI / T,
                   double(std::max(e.size.width, e.size.height)) * 0.5 * s};
    if (falling)
        p[2] = -p[2];
    if (curveFitFunc(r.t.data(), r.v.data(), n, p, qdotSineModel, 3, nullptr, nullptr) != 0) {
        r.logLine = QStringLiteral("circular analysis %1\tthe sine fit failed\n").arg(base);
        return r;
    }
    r.phi = p[0];
    r.omega = p[1];
    r.A = p[2];
    double R = 0;
    for (int i = 0; i < n; ++i) {
        r.fit.push_back(qdotSineModel(p, nullptr, nullptr, r.t[size_t(i)]));
        R += (r.v[size_t(i)] - r.fit.back()) * (r.v[size_t(i)] - r.fit.back());
    }
    // A sine of amplitude 0 explains nothing and gives no variance ratio.
    if (!(std::fabs(r.A) > 0) || !std::isfinite(r.A)) {
        r.logLine = QStringLiteral("circular analysis %1\tskipped: the fitted amplitude is 0\n").arg(base);
        return r;
    }
    r.fitted = true;
    r.variance = R / (r.A * r.A) / n;
    r.logLine = QString::asprintf("circular analysis %s\tvariance\t%f\trotation[deg]\t%f\n", qPrintable(base), r.variance,
                                  double(r.theta));
    return r;
}

statusT qdotCircularToIgor(const QDotCircularResult& r)
{
    if (r.v.empty())
        return 0;
    IgorHandOverScope scope(QStringLiteral("circular analysis ") + r.base);
    auto wave = [](const QString& name, const std::vector<double>& values, const QString& unit) {
        IgorTextWave w;
        w.name = name;
        w.setNumeric(4, int64_t(values.size()), values.data());
        w.dataUnits = unit;
        return igorTextWave(std::move(w));
    };
    statusT st = wave(r.base, r.v, r.unit);
    if (st == 0)
        st = wave(r.base + QStringLiteral("_t"), r.t, QStringLiteral("ms"));
    if (st == 0)
        st = igorTextCommand(QStringLiteral("Display %1 vs %1_t; ModifyGraph rgb=(0,0,0)").arg(r.base));
    if (st == 0 && r.fitted) {
        st = wave(r.base + QStringLiteral("_fit"), r.fit, r.unit);
        if (st == 0)
            st = igorTextCommand(QStringLiteral("AppendToGraph /C=(0xffff,0,0) %1_fit vs %1_t").arg(r.base));
    }
    return scope.end(st);
}

#include "sequence/core/LineDetection.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <algorithm>

statusT detectLineEdges(SeqImageOnDisk* image, LineDetectionResult* result)
{
    if (!image)
        return kErrGeneral;
    const rectT<int> R = image->subregionRect(0);
    const int w = std::abs(R.s.x), h = std::abs(R.s.y);
    if (w < 1 || h < 1)
        return kErrGeneral;
    if (image->dispBufferStale || image->dispBuffer.count() < int64_t(w) * h)
        image->renderFrame(-1, nullptr);
    if (image->dispBuffer.count() < int64_t(w) * h || !image->dispBuffer.data())
        return kErrGeneral;
    // The bitmap holds the whole frame, rows of its own width, and in RGB and ratio-intensity
    // display four bytes (red, green, blue, unused) per pixel: sub-region 0 is read where it
    // lies, a colour pixel as its grey level, so a tile or a colour picture is not read as
    // bytes of the wrong rows or channels. Parts of the region outside the bitmap stay black.
    const int64_t W = std::abs(int64_t(image->imageRect.s.x)), H = std::abs(int64_t(image->imageRect.s.y));
    const bool colour = W * H > 0 && image->dispBuffer.count() >= 4 * W * H;
    const int64_t bpp = colour ? 4 : 1;
    const int64_t rx = int64_t(R.o.x) + std::min(R.s.x, 0), ry = int64_t(R.o.y) + std::min(R.s.y, 0);
    const int64_t left = std::max<int64_t>(rx, 0), right = std::min<int64_t>(W, rx + w);
    const int64_t top = std::max<int64_t>(ry, 0), bottom = std::min<int64_t>(H, ry + h);
    cv::Mat gray(h, w, CV_8UC1, cv::Scalar(0));
    if (right > left && bottom > top && image->dispBuffer.count() >= W * H * bpp) {
        const cv::Rect inRegion(int(left - rx), int(top - ry), int(right - left), int(bottom - top));
        const cv::Mat shown(int(bottom - top), int(right - left), colour ? CV_8UC4 : CV_8UC1,
                            image->dispBuffer.data() + (top * W + left) * bpp, size_t(W * bpp));
        cv::Mat into = gray(inRegion);
        if (colour)
            cv::cvtColor(shown, into, cv::COLOR_RGBA2GRAY);
        else
            shown.copyTo(into);
    }
    cv::GaussianBlur(gray, gray, cv::Size(3, 3), 0, 0, cv::BORDER_REFLECT_101);
    cv::Mat edges;
    cv::Canny(gray, edges, 50, 100, 3, false);
    std::vector<cv::Vec4i> found;
    cv::HoughLinesP(edges, found, 1, 0.017453292519943295, 5, double(w) - 5, 3);
    image->lineList.clear();
    image->lineList.reserve(found.size());
    for (const cv::Vec4i& l : found)
        image->lineList.push_back({vec2<double>(l[0], l[1]), vec2<double>(l[2], l[3])});
    if (result) {
        result->width = w;
        result->height = h;
        result->blurred.assign(gray.data, gray.data + size_t(w) * size_t(h));
        result->edges.assign(edges.data, edges.data + size_t(w) * size_t(h));
    }
    image->redrawView(nullptr);
    return 0;
}

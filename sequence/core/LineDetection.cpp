#include "sequence/core/LineDetection.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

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
    cv::Mat gray(h, w, CV_8UC1);
    std::memcpy(gray.data, image->dispBuffer.data(), size_t(w) * size_t(h));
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

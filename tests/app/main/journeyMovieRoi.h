#pragma once
// The journeys' movies opened as a user opens them (the read options, when they come, answered
// as offered) and their ROIs drawn by dragging over the image view, through its zoom and scroll
// (a small frame may be shown magnified).

#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QPair>
#include <QPoint>
#include <QString>

#include <cmath>

namespace journeyMovie {

inline BioImageView* movieView(const QString& title)
{
    for (QWidget* w : journey::windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

// The open movie of `frames` frames; main thread.
inline SeqImageOnDisk* movieOfFrames(int64_t frames)
{
    for (const auto& im : ImageDocumentList::shared().documents())
        if (im && im->frameCount == frames)
            return im.get();
    return nullptr;
}

// Starts the program on the movie, the read options (when they come) answered as offered.
inline void openMovie(const QString& path, const QString& title, int64_t frames)
{
    using namespace journey;
    const QString readOptions = QStringLiteral("TIFF read options");
    start({path});
    waitFor(QStringLiteral("the read options or the movie"),
            [title, readOptions] { return window(readOptions) || window(title); });
    if (onMain([readOptions] { return window(readOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(readOptions, 1);
        waitWindowGone(readOptions);
    }
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([frames] { return movieOfFrames(frames) != nullptr; }), QStringLiteral("the movie opened"));
}

// Draws ROI `index` + 1 over the image rectangle (x0, y0) - (x1, y1) of the movie's view.
inline void drawMovieRoi(const QString& title, int64_t frames, int index, double x0, double y0, double x1, double y1)
{
    using namespace journey;
    bringToFront(title);
    const QPair<QPoint, QPoint> corners = onMain([title, x0, y0, x1, y1] {
        QPair<QPoint, QPoint> c;
        if (BioImageView* view = movieView(title)) {
            const bioImageDrawing::PanelGeometry g = view->geometry();
            auto at = [&g](double x, double y) {
                return QPoint(int(std::lround(x * g.zoomX - g.scrollX)), int(std::lround(y * g.zoomY - g.scrollY)));
            };
            c = {at(x0, y0), at(x1, y1)};
        }
        return c;
    });
    step(QStringLiteral("ROI %1 from (%2, %3) to (%4, %5) in the view").arg(index + 1).arg(corners.first.x())
             .arg(corners.first.y()).arg(corners.second.x()).arg(corners.second.y()));
    drag([title] {
        BioImageView* view = movieView(title);
        return view ? view->viewport() : nullptr;
    }, corners.first, corners.second);
    waitFor(QStringLiteral("Roi%1 drawn").arg(index + 1),
            [frames, index] { return movieOfFrames(frames)->roiList.count() == index + 1; });
}

} // namespace journeyMovie

// Layout › append to Layout of a time lapse larger than its window, which shows it with scroll
// bars: the picture the layout gets is the image as the window shows it, as large as the part in
// view, without the scroll bars around it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutView.h"
#include "layout/view/layoutDrawing.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QScrollBar>
#include <QSize>

using namespace journey;

namespace qvj_journeysAppendToLayoutLeavesScrollBarsOut {

// needs: xvfb
JOURNEY(append_to_layout_takes_the_image_in_view_without_its_scroll_bars)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString image = QStringLiteral("wide.tif");
    step(QStringLiteral("a time lapse larger than its window"));
    journeySteps::openTimeLapseTiff(image, 1600, 1200, 2);
    waitWindow(image);
    const auto inView = [image] {
        return onMain([image] {
            QWidget* viewport = journeySteps::imageViewport(image);
            auto* view = viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
            const bool bars = view && view->horizontalScrollBar()->isVisible() && view->verticalScrollBar()->isVisible();
            return std::make_pair(bars, viewport ? viewport->size() : QSize());
        });
    };
    waitFor(QStringLiteral("the window shows both scroll bars"), [&] { return inView().first; });
    const QSize shown = inView().second;
    step(QStringLiteral("the window shows %1 x %2 of the image").arg(shown.width()).arg(shown.height()));

    step(QStringLiteral("File › New › Layout, then Layout › append to Layout from the image window"));
    journeySteps::appendImageToANewLayout(image);
    const QSize pasted = onMain([] {
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("untitled"));
        if (v && v->layout())
            for (const LayoutElementRef& e : v->layout()->elements())
                if (auto* f = dynamic_cast<LayoutElementFile*>(e.get()))
                    return layoutPictureImage(f->loadImageIfNecessary(), 1.0).size();
        return QSize();
    });
    step(QStringLiteral("the layout's picture is %1 x %2").arg(pasted.width()).arg(pasted.height()));
    check(!shown.isEmpty() && pasted == shown,
          QStringLiteral("the picture is the part of the image in view, %1 x %2, with no scroll bars")
              .arg(shown.width())
              .arg(shown.height()));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysAppendToLayoutLeavesScrollBarsOut

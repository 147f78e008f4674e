#include "sequence/core/view/FastAnimationDialog.h"

#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/CursorNS.h"
#include "platform/gui/EventNS.h"
#include "sequence/core/FastAnimation.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/ImageTimeLink.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/windowList.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kFastAnimationNib = "DialogBioImageFastAnimation";
// The item the loop's end hands to the dialog: the modal loop ends on it.
constexpr int64_t kAnimationEndedItem = 9999;

WindowNS* buildFastAnimation(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(300, 300), QSizeF(330, 150)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Animation"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("frame")), 0, 0);
    grid->addWidget(tagged(new QLabel, 3), 0, 1);
    grid->addWidget(tagged(new QLabel, 4), 0, 2);
    grid->addWidget(tagged(new QLabel, 16), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("s")), 0, 4);
    grid->addWidget(tagged(new QLabel, 12), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("frames/s")), 1, 2);
    grid->addWidget(tagged(new QLabel, 14), 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("ms")), 1, 4);
    layout->addLayout(grid);
    auto* rate = new QHBoxLayout;
    auto button = [owner](const char* title, int64_t tag) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
        b->setAutoDefault(false);
        setControlActionNS(b, "action:", owner);
        return b;
    };
    rate->addWidget(button("slower", 8));
    // The rate is a slide field: dragged or stepped with the wheel, double-clicked to type.
    auto* field = tagged(new SlideTextEditNS, 10);
    setControlActionNS(field, "action:", owner);
    rate->addWidget(field);
    rate->addWidget(button("faster", 9));
    rate->addWidget(button("max", 17));
    rate->addWidget(button("real time", 19));
    layout->addLayout(rate);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button("Stop", 1));
    layout->addLayout(row);
    return w;
}

// The view's "frame drawn" signal: set by each paint, taken by the loop's wait.
struct FrameDrawnSignal {
    std::mutex lock;
    std::condition_variable cv;
    bool drawn = false;
    void signal()
    {
        std::lock_guard<std::mutex> g(lock);
        drawn = true;
        cv.notify_all();
    }
    bool wait(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> g(lock);
        const bool ok = cv.wait_for(g, limit, [this] { return drawn; });
        drawn = false;
        return ok;
    }
};

void showAnimationRate(dialogT& d)
{
    const float rate = imageWindowSettings().animationRate;
    d.setString(10, fastAnimationRateText(rate));
    d.hiliteControl(19, !(rate < 0));
}

} // namespace

statusT fastAnimationDialog(SeqImageOnDisk* image, BioImageView* view, const std::function<int64_t(dialogT&)>& pass)
{
    if (!image || !view || !view->isVisible() || image->frameCount < 2)
        return kErrGeneral;
    static const bool registered = [] {
        nibNS::registerNib(QString::fromLatin1(kFastAnimationNib), buildFastAnimation);
        return true;
    }();
    (void)registered;
    dialogT d(kFastAnimationNib);
    if (!d.isOpen())
        return kErrGeneral;
    WindowNS* win = d.window();
    {
        const double range[8] = {0, 1000};
        const double steps[4] = {0.1};
        const QString formats[4] = {QStringLiteral("%.1f")};
        windowT::setupTextItems(d.slideTextEdits(10, 0), 0, range, steps, formats);
    }
    const vec2<double> at = Pref(QStringLiteral("BioImage_FastAnimateWindowLoc")).getPoint(vec2<double>(0, 0));
    if (at.x == 0 && at.y == 0) {
        if (WindowNS* imageWindow = WindowNS::windowOf(view))
            moveWindowSideBySide(win, imageWindow, 0, 0, true);
    } else {
        win->setFrameOrigin(QPointF(at.x, at.y));
    }
    d.setStringf(4, "/ %ld", long(image->frameCount));

    auto drawn = std::make_shared<FrameDrawnSignal>();
    view->afterPaint = [drawn] { drawn->signal(); };
    FastAnimationLoop loop;
    loop.postToMain = [](std::function<void()> b) { dispatch_async(dispatch_get_main_queue(), std::move(b)); };
    loop.waitFrameDrawn = [drawn](std::chrono::milliseconds limit) { return drawn->wait(limit); };
    // Blocks of the loop are posted: one may run after this run has returned, when it must not
    // touch the dialog, the loop or the image.
    auto alive = std::make_shared<bool>(true);
    loop.step = [&d, &loop, image, view, alive]() -> double {
        if (!*alive)
            return 0.0;
        const int64_t current = image->currentFrame;
        int64_t entries = 0;
        const uint8_t* table = image->frameTable(1, &entries);
        const int64_t next = fastAnimationNextFrame(current, image->frameCount, [&](int64_t f) {
            return table && f < entries && table[8 * f] != 0;
        });
        const double planned = fastAnimationPlannedMsOf(image, imageWindowSettings().animationRate, current, next);
        const QPoint mouse = view->viewport()->mapFromGlobal(QCursor::pos());
        cursorSet(view->viewport()->rect().contains(mouse) ? arrowCursor() : cursorForID(8011));
        image->setFrame(next, false);
        image->dispBufferStale = true;
        view->viewport()->update();
        if (fastAnimationRedisplay3D())
            fastAnimationRedisplay3D()(image);
        // The windows linked in time follow the animation as they follow any frame change.
        syncLinkedWindows(image);
        d.setStringf(3, "%ld", long(next + 1));
        // Frames without times show no time of their own; the frame time is kept in
        // milliseconds and shown in seconds.
        if (image->hasFrameTimes())
            d.setStringf(16, "%.2f", image->frameTimeSec(next) * 0.001);
        else
            d.setString(16, QString());
        const double measured = loop.measuredMs();
        d.setStringf(12, "%.1f", measured > 0 ? 1000.0 / measured : 0.0);
        d.setStringf(14, "%.0f", measured);
        return planned;
    };
    loop.ended = [&d, alive] {
        if (*alive)
            d.action(kAnimationEndedItem);
    };
    showAnimationRate(d);
    win->makeKeyAndOrderFront();
    loop.start();

    auto changeRate = [&](float rate) {
        imageWindowSettings().animationRate = rate;
        loop.rateChanged();
        showAnimationRate(d);
    };
    const std::function<int64_t(dialogT&)> onePass =
        pass ? pass : [&loop, &changeRate, win](dialogT& dlg) -> int64_t {
        return dlg.runModalLoop(false, [&loop, &changeRate, win](int64_t item, const EventNS* e) -> int64_t {
            if (e && e->type == EventTypeNS::KeyDown && (e->modifierFlags & modNS::Command) &&
                (e->characters == QStringLiteral(".") || e->characters == QString(QChar(keyNS::RightArrow))))
                loop.stop();
            // Outside the dialog: another window, or a widget that is no window of the program's;
            // the same as the slower button.
            if (e && e->type == EventTypeNS::LeftMouseDown && e->window != win)
                changeRate(fastAnimationSlower(imageWindowSettings().animationRate, loop.achievedPerSec()));
            return item;
        });
    };
    for (;;) {
        const int64_t item = onePass(d);
        const double achieved = loop.achievedPerSec();
        const float rate = imageWindowSettings().animationRate;
        if (item == kAnimationEndedItem || !loop.running())
            break;
        switch (item) {
        case 1:
            loop.stop();
            break;
        case 8:
            changeRate(fastAnimationSlower(rate, achieved));
            break;
        case 9:
            changeRate(fastAnimationFaster(rate, achieved));
            break;
        case 10: {
            const double v = d.getDouble(10);
            if (std::isfinite(v))
                changeRate(float(std::clamp(v, 0.0, 1000.0)));
            break;
        }
        case 17:
            changeRate(0.0f);
            break;
        case 19:
            changeRate(-1.0f);
            break;
        default:
            break;
        }
    }
    loop.stop();
    *alive = false;
    view->afterPaint = nullptr;
    drawn->signal();
    cursorSet(arrowCursor());
    if (BioImageUtilDlg::shared().currentImage() == image)
        BioImageUtilDlg::shared().showFrameNumber();
    const QPointF origin = win->frame().topLeft();
    Pref(QStringLiteral("BioImage_FastAnimateWindowLoc"))
        .setValue(QStringLiteral("{%1, %2}").arg(origin.x()).arg(origin.y()));
    win->orderOut();
    return 0;
}

#include "sequence/plots/view/SeqHistogram.h"

#include "sequence/plots/view/SeqHistogramWindow.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "ui/windowList.h"

namespace {

const char* registeredHistogramNib()
{
    static const bool done = [] {
        nibNS::registerNib(QString::fromLatin1(SeqHistogram::kNibName), [](WindowControllerNS*) {
            // The content is the histogram view, put in by the window object.
            auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(320, 190)),
                                   WindowNS::Titled | WindowNS::Closable | WindowNS::Miniaturizable |
                                       WindowNS::Resizable);
            w->setShowsMenuBar(false);
            return w;
        });
        return true;
    }();
    (void)done;
    return SeqHistogram::kNibName;
}

} // namespace

SeqHistogram::SeqHistogram(SeqImage* seq, std::function<int64_t()> planeCount, std::function<bool()> ratioDisplay,
                           WindowNS* beside)
    : dialogT(registeredHistogramNib()), seq_(seq)
{
    WindowNS* w = window();
    if (!w)
        return;
    view_ = new SeqHistogramWindow(seq, std::move(planeCount), std::move(ratioDisplay));
    const QSize start = view_->size();
    w->setContentView(view_);
    w->setTitle(view_->windowTitle());
    w->setContentSize(QSizeF(start));
    view_->hostResize = [this](QSize s) {
        if (WindowNS* win = window())
            win->setContentSize(QSizeF(s));
    };
    if (beside)
        ::moveWindowSideBySide(w, beside, 0, 0, true);
    show();
}

SeqHistogram::~SeqHistogram()
{
    if (view_)
        view_->hostResize = nullptr;
    if (gone)
        gone(this);
}

bool SeqHistogram::message(int64_t code, const BioImage* image)
{
    return view_ && view_->message(code, image);
}

int64_t SeqHistogram::doCommand(messageT* msg)
{
    if (!msg)
        return dialogT::doCommand(msg);
    switch (msg->code) {
    case 30019:
        return 0;
    case cmd::exportIgor:
        if (view_ && window())
            view_->exportToIgor(window()->title());
        return 0;
    case 31038:
    case 31040:
    case 31059: {
        const auto* image = reinterpret_cast<const BioImage*>(intptr_t(msg->value1));
        if (message(msg->code, image))
            return 0;
        break;
    }
    default:
        break;
    }
    return dialogT::doCommand(msg);
}

void SeqHistogram::requestClose() { delete this; }

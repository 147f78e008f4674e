#include "tests/ui/windowCoreSupport.h"

void PrintTo(const QPointF& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }

void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "{(" << r.x() << ", " << r.y() << "), [" << r.width() << " x " << r.height() << "]}";
}

namespace wcore {

int64_t RecWindow::doCommand(messageT* m)
{
    commands.push_back(m->code);
    if (onCommand)
        onCommand(m);
    auto it = answers.find(m->code);
    if (it != answers.end())
        return it->second;
    return windowT::doCommand(m);
}

bool RecWindow::activate(bool main)
{
    activations.push_back(main);
    return false;
}

void RecWindow::idle()
{
    ++idles;
    if (onIdle)
        onIdle();
}

bool RecWindow::canExportImage() { return exportImage && windowT::canExportImage(); }

int RecWindow::count(int64_t code) const
{
    int n = 0;
    for (int64_t c : commands)
        n += c == code;
    return n;
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool spinUntil(const std::function<bool()>& done)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
}

FlagsGuard::~FlagsGuard()
{
    gQuittingFlag = false;
    if (ApplicationNS::exists())
        NSApp()->overrideModifierFlags(-1);
}

} // namespace wcore

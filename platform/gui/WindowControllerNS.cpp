#include "platform/gui/WindowControllerNS.h"

#include <QHash>

#include "platform/gui/PasteboardNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"

namespace nibNS {
namespace {
QHash<QString, NibBuilderNS>& registry()
{
    static QHash<QString, NibBuilderNS> r;
    return r;
}
} // namespace

void registerNib(const QString& name, NibBuilderNS builder) { registry().insert(name, std::move(builder)); }
bool hasNib(const QString& name) { return registry().contains(name); }

WindowNS* load(const QString& name, WindowControllerNS* owner)
{
    auto it = registry().constFind(name);
    if (it == registry().constEnd() || !*it)
        return nullptr;
    return (*it)(owner);
}
} // namespace nibNS

WindowControllerNS::WindowControllerNS() = default;

WindowControllerNS::~WindowControllerNS()
{
    if (WindowNS* w = window_) {
        window_ = nullptr;
        w->setWindowController(nullptr);
        w->closeNS();
        delete w;
    }
}

bool WindowControllerNS::initWithWindow(WindowNS* window)
{
    if (!window)
        return false;
    setWindow(window);
    return true;
}

bool WindowControllerNS::initWithWindowNibName(const QString& nibName)
{
    nibName_ = nibName;
    WindowNS* w = nibNS::load(nibName, this);
    if (!w)
        return false;
    setWindow(w);
    awakeFromNib();
    return true;
}

void WindowControllerNS::setWindow(WindowNS* window)
{
    if (window_ == window)
        return;
    if (window_ && window_->windowController() == this)
        window_->setWindowController(nullptr);
    window_ = window;
    if (window)
        window->setWindowController(this);
}

void WindowControllerNS::showWindow(QObject*)
{
    if (window_)
        window_->makeKeyAndOrderFront();
}

void WindowControllerNS::close()
{
    if (window_)
        window_->closeNS();
}

bool WindowControllerNS::mouseDown(const EventNS&) { return false; }
bool WindowControllerNS::mouseDragged(const EventNS&) { return false; }
bool WindowControllerNS::mouseUp(const EventNS&) { return false; }
bool WindowControllerNS::mouseMoved(const EventNS&) { return false; }
bool WindowControllerNS::rightMouseDown(const EventNS&) { return false; }
bool WindowControllerNS::scrollWheel(const EventNS&) { return false; }
bool WindowControllerNS::keyDown(const EventNS&) { return false; }
bool WindowControllerNS::keyUp(const EventNS&) { return false; }
bool WindowControllerNS::flagsChanged(const EventNS&) { return false; }
void WindowControllerNS::menuNeedsUpdate(QMenu*) {}

bool WindowControllerNS::respondsToAction(std::string_view action) const { return action == "copy:"; }

void WindowControllerNS::performAction(std::string_view action, QObject*)
{
    if (action != "copy:")
        return;
    PasteboardWritersNS writers;
    if (auto* source = dynamic_cast<PasteboardSourceNS*>(this))
        writers = source->pasteboardWriters();
    else if (window_)
        writers = pasteboardWritersOfWidget(window_->contentView());
    if (writers.isEmpty())
        return;
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects(writers);
}

#include "ui/TabViewNS.h"

#include <QMouseEvent>
#include <QTabBar>

#include "platform/gui/ApplicationNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"

namespace {

// The tab bar reports clicks to its tab view, which compares the tab before and after.
class TabBarNS : public QTabBar {
public:
    explicit TabBarNS(TabViewNS* owner) : QTabBar(owner), owner_(owner) {}

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        owner_->tabBarMouseDown([this, e] { QTabBar::mousePressEvent(e); });
    }

private:
    TabViewNS* owner_;
};

} // namespace

TabViewNS::TabViewNS(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new TabBarNS(this));
}

int64_t TabViewNS::tag() const { return QVControl::tagOf(this); }
void TabViewNS::setTag(int64_t tag) { QVControl::setTag(this, tag); }

void TabViewNS::setIntegerValue(int64_t n)
{
    if (n >= 1 && n <= count())
        setCurrentIndex(static_cast<int>(n - 1));
}

void TabViewNS::tabBarMouseDown(const std::function<void()>& handleClick)
{
    const int before = intVal();
    handleClick();
    if (intVal() == before || !ApplicationNS::exists())
        return;
    WindowNS* w = WindowNS::windowOf(this);
    QObject* target = w ? static_cast<QObject*>(w->windowController()) : nullptr;
    if (target)
        NSApp()->sendAction("action:", target, this);
}

BoxNS::BoxNS(QWidget* parent) : QGroupBox(parent) {}
BoxNS::BoxNS(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}
int64_t BoxNS::tag() const { return QVControl::tagOf(this); }
void BoxNS::setTag(int64_t tag) { QVControl::setTag(this, tag); }

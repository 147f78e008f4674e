#pragma once
// A tab view and a box that carry an integer tag, so dialogs address them like controls.
// The tab view's integer value is the 1-based index of the selected tab; a tab switched by
// the mouse sends action: to the window's controller, like any control.

#include <cstdint>
#include <functional>

#include <QGroupBox>
#include <QTabWidget>

class TabViewNS : public QTabWidget {
    Q_OBJECT
public:
    explicit TabViewNS(QWidget* parent = nullptr);

    int64_t tag() const;
    void setTag(int64_t tag);

    int64_t integerValue() const { return currentIndex() + 1; }
    void setIntegerValue(int64_t n);
    int64_t longValue() const { return integerValue(); }
    int intVal() const { return static_cast<int>(integerValue()); }
    void setLongValue(int64_t n) { setIntegerValue(n); }
    void setIntValue(int n) { setIntegerValue(n); }

    // A click on the tab bar: when it changed the tab, action: goes to the window's controller
    // with this view as sender. Clicking the tab that is already selected sends nothing.
    void tabBarMouseDown(const std::function<void()>& handleClick);
};

class BoxNS : public QGroupBox {
    Q_OBJECT
public:
    explicit BoxNS(QWidget* parent = nullptr);
    explicit BoxNS(const QString& title, QWidget* parent = nullptr);
    int64_t tag() const;
    void setTag(int64_t tag);
};

#pragma once
// How the parts of the application shell reach one another without including each other:
// the delegate fills these in when it launches.

#include <QString>

#include <functional>

class QWidget;

struct AppShellHooks {
    // The window of the image side panel (made when first asked for), or null.
    std::function<QWidget*()> imageBrowserWindow;
    // What a recognised speech word does (the delegate's handler).
    std::function<void(const QString& word)> speechDelegate;
};

AppShellHooks& appShellHooks();

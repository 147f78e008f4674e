#pragma once
// Files handed to the desktop's opener (xdg-open and what it calls) run whatever program the
// desktop binds to them: for an executable or a ".desktop" entry that is the file itself. A
// layout can carry any file, and a help page link any path, so only data files go there.

#include <functional>
#include <string>

// True when `path` names an existing file or folder that is neither executable (any execute
// bit, or an ELF or "#!" start) nor a ".desktop" entry (any case); links are judged by what
// they point to.
bool desktopMayOpen(const std::string& path);

// True when the desktop has a web browser to show a page in: one named by $BROWSER, a browser
// program on the PATH (Debian's x-www-browser alternative and the common ones), or a desktop
// handler for HTML pages (xdg-mime). Without one the desktop's opener accepts a page and shows
// nothing, so the caller says so instead.
bool webBrowserAvailable();

// What the program asks before handing a page to the browser: webBrowserAvailable unless
// something that stands in for the desktop's browser replaced it.
std::function<bool()>& webBrowserCheck();

#pragma once
// The application shell's connections to the window layer and to the outside: the document
// opener's hooks (platform image decoder, modifier keys, wait cursor, text and image windows,
// the TIFF read-options dialog), the handler that opens manual pages in the desktop's browser
// in place of Safari, and the check of the program's single running copy.

#include "image/formats/view/platformPictures.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QImage;
class QUrl;
class QLocalServer;
struct PictureBitmap;

void installShellGlue();

// Shows a help page in the desktop's web browser, as the manual's pages are shown: a page that
// is a program or a ".desktop" entry is not handed over, and when no browser can be started the
// user is told so in an alert naming the page. True when the page went to a browser.
bool showHelpPage(const QUrl& page);


// One running copy per user configuration: the server name of this user's copy.
QString singleInstanceServerName();
// Hands the files to a running copy; true when one took them (this start should then end).
bool handFilesToRunningCopy(const QStringList& files, int timeoutMs = 2000);
// Listens for later starts; each hands a list of files (one per line, UTF-8), which `open`
// receives. Null when the name is taken by another live server.
// Runs `work` from the main loop once no dialog or modal session is up.
void openWhenNoDialogIsUp(std::function<void()> work);
QLocalServer* listenForLaterStarts(const std::function<void(const QStringList&)>& open);

#pragma once
// The tracer's help pages ("Contents...", F1): the start page in the program's resources,
// opened through an opener the program's start-up installs: the browser of the program's own
// help pages, which says so, naming the page, when none can be started. Only an HTML page is
// handed over: a path that is (or leads through a link to) a program, a ".desktop" launcher or
// anything but a regular ".html"/".htm" file is refused.

#include <QString>

// The start page: "QvNeuron/help/index.html" in the program's resources folder.
QString helpContentsPath();
// Whether a path may be handed to the browser: a regular, non-executable ".html"/".htm" file,
// also after following links.
bool helpPageIsSafe(const QString& path);

// Shows the page; false when it was not shown (the opener has told the user why).
using HelpOpener = bool (*)(const QString& path);
void helpSetOpener(HelpOpener opener);
HelpOpener helpOpener();

// "Contents...": the start page to the browser; false (nothing opened) when it is missing,
// unsafe or the opener failed.
bool openHelpContents();

#pragma once
// The program's own modal loops and the one-line text dialog.
//
// ModalDialogNS runs a bare window modally: items come from clicks (the tag of the view under
// the click, walking up to the first non-zero tag) and from application-defined events of
// subtype 1 or 2 (their first data word); the caller's filter sees every event with the item
// found and answers the item to use. The loop ends with the first item greater than 0. While it
// runs the window is in front at the modal-panel level, the menu bars are hidden and the other
// windows listed lose their close buttons. Items: 1 OK, 2 Cancel.

#include <cstdint>
#include <functional>

#include <QList>
#include <QString>

class EventNS;
class SlideTextEdit;
class WindowNS;

using ModalDialogFilterNS = std::function<int64_t(int64_t item, const EventNS* event)>;

int64_t ModalDialogNS(WindowNS* window, const ModalDialogFilterNS& filter, const QList<WindowNS*>& otherWindows);

// Asks for one line of text in the dialog "DialogGetText" (prompt tag 4, field tag 5, OK 1,
// Cancel 2): 0 with the text in *text after OK, 257 after Cancel (*text unchanged). With a
// SlideTextEdit the field gets its stepping rules. `origin` (screen, two doubles) places the
// window unless it is shown as a sheet on `sheetParent`. `width` is accepted and not used.
int64_t GetTextDialog(QString* text, const QString& prompt, const double* origin, WindowNS* sheetParent,
                      SlideTextEdit* field, bool leftAligned, int width);
// The same with a plain text field in place of the slide field.
int64_t GetTextDialogPlain(QString* text, const QString& prompt, const double* origin, WindowNS* sheetParent,
                           bool leftAligned, int width);

// Registers the window layer's own dialog layouts ("DialogGetText", "DialogSlideTextEditParam")
// when they are not registered yet.
void registerWindowLayerNibs();

#pragma once
// Drives modal dialogs from the event loop: the steps run one per timer tick while the
// dialog's item loop runs; a step that answers false (its control is not there yet) is tried again
// on the next tick. Controls are found by tag in the visible window of a title.

#include "ui/dialogT.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

// An open window that notes the command records it receives (broadcasts reach it).
class RecorderWindow : public dialogT {
public:
    RecorderWindow();
    std::vector<int64_t> codes;
    int64_t doCommand(messageT* msg) override;
    int count(int64_t code) const;
};

namespace modalSteps {

void run(std::deque<std::function<bool()>> steps);
// The control with the tag in the visible window titled `title`, or null.
QWidget* control(const QString& title, int64_t tag);
// The control with the tag in the visible window whose label `labelTag` reads `label`.
QWidget* controlBesideLabel(int64_t labelTag, const QString& label, int64_t tag);
// Clicks the button with the tag there (nothing when there is none).
bool click(const QString& title, int64_t tag);
// Sets the text of the field with the tag there.
bool setText(const QString& title, int64_t tag, const QString& text);
// Sets the text and presses Return in the field (its action).
bool enterText(const QString& title, int64_t tag, const QString& text);
// Clicks a button or presses Return in a field.
bool activate(QWidget* w);
// A step that turns the check box with the tag there on or off and is done once the box shows
// it. A click that arrives while the item loop is turning over (the previous click's item ends
// one loop, the next begins) can be swallowed with it, so an unanswered click is made again.
std::function<bool()> check(const QString& title, int64_t tag, bool on);

} // namespace modalSteps

#pragma once
// The button row of the program's save questions: "Don't Save" at the left, "Cancel" and the
// default "Save" (tag 1) at the right. Return and Enter press Save, Escape presses Cancel, and
// each button sends action: to the window's controller, which ends the question with its tag.

#include <cstdint>

class QBoxLayout;
class WindowControllerNS;
class WindowNS;

void addSaveQuestionButtons(WindowNS* window, QBoxLayout* layout, WindowControllerNS* owner, int64_t dontSaveTag,
                            int64_t cancelTag);

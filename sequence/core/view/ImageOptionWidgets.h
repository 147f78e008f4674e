#pragma once
// Parts the image option dialogs are built from.

#include <QSizeF>

#include <cstdint>

class QPushButton;
class WindowControllerNS;
class WindowNS;

// A titled dialog window without a menu bar.
WindowNS* optionDialogWindow(const char* title, QSizeF size);
// A push button with a tag whose press reaches the dialog's owner (never the default button).
QPushButton* optionButton(const char* title, int64_t tag, WindowControllerNS* owner);

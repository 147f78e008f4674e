#pragma once
// The one-line item language of menuT::appendItemf, taken from the classic menu manager:
// "Open.../O" gives the key equivalent o, a trailing "(" disables the item, "<B" style codes
// are dropped and "%%" stands for a percent sign.

#include <QString>

#include <string>

struct menuItemText {
    std::string title;     // UTF-8; empty when the text was empty or not valid UTF-8
    int key = 0;           // key character as typed (not yet lower-cased), 0 for none
    bool disabled = false; // the text ended with "("
};

// Reads one item text. `literal` turns every meta-character into "_" so the text carries
// none; a non-zero `key` wins over a "/letter" in the text.
menuItemText parseMenuItemText(const char* text, bool literal = false, int key = 0);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool isValidUtf8(const std::string& s);

// A title as the program means it, for a Qt menu item, button or check box: there "&" marks the
// next character as a keyboard mnemonic and is not shown, while the program's titles ("Correct
// Gap between F1&F2...", "Ratio & [Ca] param.") mean the character itself.
QString shownAsWritten(const QString& title);

#pragma once
// PlacardNS: a small pale-yellow label with one line of text that a view draws over its
// content next to the mouse (readouts of values and coordinates). Its text keeps an on-screen
// size of 11 points whatever the zoom of the view, so in view units it shrinks as the view is
// zoomed in. The owning view calls draw from its own drawing. Main thread only.

#include <QColor>
#include <QFont>
#include <QString>

#include "core/geometry.h"
#include "core/textFormat.h"

class QWidget;

class PlacardNS {
public:
    QString text;          // empty: the placard is hidden
    QFont font;            // chosen by the last size computation
    bool hasFont = false;  // false until a size was computed
    vec2<double> fontScale{1, 1}; // the view's scale at that computation
    rectT<double> frame;   // in the coordinates of the view it is drawn in

    // The placard's size for the text in the view's units; chooses `font` (11 points on
    // screen, italic or upright). The view is required.
    vec2<double> sizeWithText(const QString& text, QWidget* view, bool italic);
    // Shows the text with the rectangle's origin at `pos` (view coordinates), asking the view
    // to redraw the old and the new rectangle; an empty text hides the placard.
    void setText(const QString& text, QWidget* view, vec2<double> pos, bool italic);
    // setText with the empty text and no view.
    void hide();
    // Draws into the current graphics context (nothing outside drawing or when hidden).
    void draw();
};

// Text in a font family of a size and a colour: the family's plain font when the size is above
// 0 and the family is known, else Helvetica of 12 points. An invalid colour gives no colour.
AttributedString attributedStringWithFont(const QString& text, const QString& family, const QColor& color,
                                          double size);

#pragma once
// The uniform control vocabulary of the window layer: whatever the kind of control, a number is
// read with intVal/floatVal/doubleVal, written with setIntVal/setf, on/off states with isOn and
// turn, and hilite greys a control out in the classic sense (a hilited control is inactive).
// Radio matrices answer the integer messages with the tag of the selected cell, pop-up buttons
// with the 1-based number of the selected item, tab views with the 1-based tab.
//
// Widget kinds: QLineEdit and QLabel (text fields and labels), QAbstractButton (check boxes,
// radio and push buttons), a radio matrix (MatrixNS, or any widget with the property
// "qvMatrix" whose cells are buttons carrying the property "cellTag"), QComboBox (a pop-up; with
// the property "pullsDown" a pull-down whose item 0 is the title), QTabWidget, QAbstractSlider,
// QGroupBox, QTextEdit/QPlainTextEdit and QProgressBar.

#include <cstdint>

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "core/sprintfNS.h"

class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QLabel;

namespace QVControl {

// The integer tag of a widget (dynamic property "tag"); 0 when it has none.
int64_t tagOf(const QObject* o);
void setTag(QObject* o, int64_t tag);

// ---- the platform's own value methods ----
QString stringValue(const QWidget* w);
void setStringValue(QWidget* w, const QString& s);
// Matrices: selected cell tag; pop-ups: 1-based item (pull-downs: platform index); tab views:
// 1-based tab; buttons: state; sliders: value; text: the leading integer of the text.
int64_t integerValue(const QWidget* w);
void setIntegerValue(QWidget* w, int64_t v);
// Text read as a C-locale number (leading part; 0 when none); sliders their value.
double doubleValue(const QWidget* w);
float floatValue(const QWidget* w);
void setFloatValue(QWidget* w, float v);
void setDoubleValue(QWidget* w, double v);

// ---- the program's vocabulary ----
// Text controls read their text locale-aware (grouping and the locale's decimal separator;
// not a number gives 0); matrices, pop-ups and tab views give their integerValue.
int intVal(const QWidget* w);
int64_t integerVal(const QWidget* w);
float floatVal(const QWidget* w);
double doubleVal(const QWidget* w);
// The text becomes the number written with "%ld" (matrices and pop-ups select by it).
void setIntVal(QWidget* w, int64_t v);
void setIntegerVal(QWidget* w, int64_t v);
// The text becomes the formatted text.
template <class... A>
QWidget* setf(QWidget* w, const char* format, const A&... args)
{
    if (w)
        setStringValue(w, sprintfNS(format, args...));
    return w;
}

// Buttons: checked (a mixed state is not on). Matrices: the cell at row 0, column 0.
bool isOn(const QWidget* w);
QWidget* turn(QWidget* w, bool on);
QWidget* switchButton(QWidget* w);

// Radio matrices.
bool isMatrix(const QWidget* w);
int64_t selectedTag(const QWidget* w);
// The cells in row-major order.
QList<QAbstractButton*> matrixCells(const QWidget* w);

// Pop-up buttons: the platform index of the selected item.
int64_t selectedIndex(const QWidget* w);

// A hilited control is inactive: an editable field or any other control is disabled; a label
// (a field that is not editable) stays enabled and gets the disabled text colour instead.
// Views that are not controls (boxes, tab views, containers, text views, drawing views) cannot
// be enabled or disabled and are left as they are. Returns the widget.
QWidget* hilite(QWidget* w, bool dim);
// Whether the widget is a control that can be enabled and disabled: buttons, text fields and
// labels, pop-ups, sliders and scrollers, steppers, matrices, table and outline views, and any
// widget with the property "isControl" set.
bool isControl(const QWidget* w);

// A label with the text whose frame is the origin and the label's own size. Not owned.
QLabel* labelWithString(const QString& text, QPoint origin, QWidget* parent = nullptr);

} // namespace QVControl

// A radio matrix: exclusive radio cells laid out in rows and columns, each with a cell tag.
class MatrixNS : public QWidget {
    Q_OBJECT
public:
    explicit MatrixNS(QWidget* parent = nullptr);
    // Adds a radio cell titled `title` at (row, column) with the cell tag.
    QAbstractButton* addCell(const QString& title, int row, int column, int64_t cellTag);
    QAbstractButton* cellAt(int row, int column) const;

signals:
    void cellClicked(int64_t cellTag);

private:
    QGridLayout* grid_;
    QButtonGroup* group_;
};

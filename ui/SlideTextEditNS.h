#pragma once
// The slide text field: a text field whose number the mouse changes. A click and vertical drag
// slides the value, the wheel steps it, a double click switches to ordinary typing. It reports
// a new value to its window object's action hook, to its own target, and through an
// application-defined event (subtype 1, the field's tag) that the modal loops understand.
//
// TextFieldNS, its base, writes through its "value" binding when it has one.

#include <functional>

#include <QLineEdit>
#include <QPointF>

#include "ui/SlideTextEdit.h"

class KeyValueObject;
class QMenu;
class WindowNS;

class TextFieldNS : public QLineEdit {
    Q_OBJECT
public:
    explicit TextFieldNS(QWidget* parent = nullptr);

    // Binds the field's "value" to the value at `keyPath` of `object` (BindingNS.h), optionally
    // through a named value transformer: the field shows the bound value and follows its changes.
    // Answers whether it was bound.
    bool bindValue(KeyValueObject* object, const QString& keyPath, const QString& transformerName = QString());
    void unbindValue();
    // A "value" binding of another kind: a writer that stores the value wherever it belongs and
    // brings it back to the field itself.
    void setValueBinding(std::function<void(const QString&)> writer) { writer_ = std::move(writer); }
    bool hasValueBinding() const;

    // With a "value" binding the value is written into the bound object at the bound key path,
    // and the binding brings it to the field; otherwise the field shows it.
    void setStringValue(const QString& value);
    // Ends an edit: the typed text goes into the bound value (nothing without a binding, or when
    // the text is what the field shows for the bound value already).
    void validateEditing();

private:
    std::function<void(const QString&)> writer_;
};

class SlideTextEditNS : public TextFieldNS {
    Q_OBJECT
public:
    explicit SlideTextEditNS(QWidget* parent = nullptr);
    ~SlideTextEditNS() override;

    // The stepping rules in use. Replacing the field's own object deletes it; a replacement
    // belongs to whoever supplied it, and null takes it away (the field slides no more). Giving
    // the own object back changes nothing.
    SlideTextEdit* slideTextEdit() const { return te_; }
    void setSlideTextEdit(SlideTextEdit* te);

    bool modified() const { return modified_; }
    void setModified(bool m) { modified_ = m; }
    bool typingMode() const { return mode_; }
    bool result() const { return result_; }
    // Whether every step of a drag reports the value (the control's continuous flag).
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    // Whether the field takes the keyboard focus: only in typing mode.
    bool acceptsFirstResponder() const { return mode_; }

    // One slide: kind 0 a mouse drag from `start` (screen coordinates, y up), otherwise the
    // negated number of wheel steps.
    void doSlideText(int32_t kind, QPointF start = QPointF());
    // Reports the value: window object's action hook, the target's action, then the posted
    // application-defined event.
    void emitAction();
    // Opens the field's page of the manual.
    void help();
    // The dialog that edits the stepping rules.
    void slideTextEditChangeParam();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

    bool result_ = false;   // the last slide changed the value
    bool mode_ = false;     // typing mode
    bool modified_ = false; // text typed since the last action

private:
    void setTypingMode(bool on);
    void textDidEndEditing();
    void keyWindowChanged(WindowNS* key);

    SlideTextEdit* originalTE_ = nullptr; // owned
    SlideTextEdit* te_ = nullptr;
    bool continuous_ = false;
    bool myWindowWasKey_ = false;
};

// In modal dialogs: a slide that changes the value also stops the modal session with the tag.
class SlideTextEditNSModal : public SlideTextEditNS {
    Q_OBJECT
public:
    using SlideTextEditNS::SlideTextEditNS;

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

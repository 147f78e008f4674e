#pragma once
// Bindings of controls to values reached by key-value coding: a control's "value", "enabled" or
// "hidden" follows the value at a key path of an object of the program (the preferences through
// the application object's "self.delegate.pref.<key>", the user defaults through "values.<key>",
// or an object of a dialog's own), optionally through a named value transformer.
//
// The control shows the bound value when it is bound and again whenever the value is observed to
// change (KeyValueObservingNS.h). What the user sets in a control goes the other way: a text field's
// text when its edit ends, a check box's state when it is clicked. Values written from a control
// pass through the transformer's reverse, and a binding whose transformer has none takes nothing
// back. Controls that take a "value": line edits (TextFieldNS among them), labels and checkable
// buttons (check boxes, radio buttons); "enabled" and "hidden" go with every widget.
//
// A binding belongs to its control and ends with it; the bound object must outlive it (unbind, or
// unbindObject, before the object goes). Main thread only.

#include <cstdint>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class KeyValueObject;
class QWidget;
class ValueTransformerNS;

class BindingNS : public QObject {
    Q_OBJECT
public:
    // Binds the control's binding (`name`: "value", "enabled" or "hidden") to the value at
    // `keyPath` of `object`. `transformerName` names a value transformer (registered name or class
    // name, ValueTransformerNS.h); empty for none. A binding of that name that the control already
    // had is replaced. Answers the binding, or null (nothing bound) when the control or the object
    // is missing, the control cannot take that binding, or the transformer is unknown.
    static BindingNS* bind(QWidget* control, const QString& name, KeyValueObject* object, const QString& keyPath,
                           const QString& transformerName = QString());
    // Ends the control's binding of that name; nothing when it has none.
    static void unbind(QWidget* control, const QString& name);
    // Ends every binding to the object.
    static void unbindObject(KeyValueObject* object);
    // The control's binding of that name, or null.
    static BindingNS* bindingFor(const QWidget* control, const QString& name);

    ~BindingNS() override;

    const QString& name() const { return name_; }
    KeyValueObject* object() const { return object_; }
    const QString& keyPath() const { return keyPath_; }
    const QString& transformerName() const { return transformerName_; }
    QWidget* control() const;

    // The bound value as the control takes it (through the transformer).
    QVariant value() const;
    // The bound value as a text field shows it: "" for none, "1" or "0" for a boolean, numbers
    // written with "." whatever the desktop's locale.
    static QString displayString(const QVariant& value);

    // Writes a value from the control into the bound object (through the transformer's reverse);
    // the observation then brings it to the control. When it cannot be stored (the transformer has
    // no reverse, the key path takes no value), the control shows the bound value again. Answers
    // whether it was stored.
    bool setValueFromControl(const QVariant& value);
    // Writes the control's present value when it differs from what the control shows for the
    // bound value (the end of an edit).
    void pushControlValue();
    // Shows the bound value in the control.
    void updateControl();

private:
    BindingNS(QWidget* control, const QString& name, KeyValueObject* object, const QString& keyPath,
              const QString& transformerName);
    ValueTransformerNS* transformer() const;

    QPointer<QWidget> control_;
    QString name_;
    KeyValueObject* object_;
    QString keyPath_;
    QString transformerName_;
    uint64_t observation_ = 0;
    bool updating_ = false; // the control is being set from the bound value
};

#include "ui/BindingNS.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <vector>

#include "ui/KeyValueObservingNS.h"
#include "ui/ValueTransformerNS.h"
#include "core/keyValueCoding.h"

namespace {

const QString kValue = QStringLiteral("value");
const QString kEnabled = QStringLiteral("enabled");
const QString kHidden = QStringLiteral("hidden");

// Every live binding, for unbindObject.
std::vector<BindingNS*>& allBindings()
{
    static std::vector<BindingNS*> list;
    return list;
}

QString bindingObjectName(const QString& name)
{
    return QStringLiteral("qvBinding:") + name;
}

bool takesValue(const QWidget* w)
{
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QLabel*>(w))
        return true;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->isCheckable();
    return false;
}

} // namespace

BindingNS::BindingNS(QWidget* control, const QString& name, KeyValueObject* object, const QString& keyPath,
                     const QString& transformerName)
    : QObject(control), control_(control), name_(name), object_(object), keyPath_(keyPath),
      transformerName_(transformerName)
{
    setObjectName(bindingObjectName(name));
    allBindings().push_back(this);
}

BindingNS::~BindingNS()
{
    kvoRemoveObserver(observation_);
    auto& list = allBindings();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == this) {
            list.erase(it);
            break;
        }
}

BindingNS* BindingNS::bind(QWidget* control, const QString& name, KeyValueObject* object, const QString& keyPath,
                           const QString& transformerName)
{
    if (!control || !object)
        return nullptr;
    if (name == kValue) {
        if (!takesValue(control))
            return nullptr;
    } else if (name != kEnabled && name != kHidden) {
        return nullptr;
    }
    if (!transformerName.isEmpty() && !valueTransformerForName(transformerName))
        return nullptr;
    unbind(control, name);

    auto* b = new BindingNS(control, name, object, keyPath, transformerName);
    QPointer<BindingNS> guard(b);
    b->observation_ = kvoAddObserver(object, keyPath, [guard] {
        if (guard)
            guard->updateControl();
    });
    if (name == kValue) {
        if (auto* e = qobject_cast<QLineEdit*>(control)) {
            QObject::connect(e, &QLineEdit::editingFinished, b, &BindingNS::pushControlValue);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QObject::connect(button, &QAbstractButton::toggled, b, [b](bool on) {
                if (!b->updating_)
                    b->setValueFromControl(on);
            });
        }
    }
    b->updateControl();
    return b;
}

void BindingNS::unbind(QWidget* control, const QString& name)
{
    delete bindingFor(control, name);
}

void BindingNS::unbindObject(KeyValueObject* object)
{
    std::vector<BindingNS*> gone;
    for (BindingNS* b : allBindings())
        if (b->object_ == object)
            gone.push_back(b);
    for (BindingNS* b : gone)
        delete b;
}

BindingNS* BindingNS::bindingFor(const QWidget* control, const QString& name)
{
    if (!control)
        return nullptr;
    return control->findChild<BindingNS*>(bindingObjectName(name), Qt::FindDirectChildrenOnly);
}

QWidget* BindingNS::control() const
{
    return control_.data();
}

ValueTransformerNS* BindingNS::transformer() const
{
    // Looked up on each use: a transformer registered again under the name replaces the old one.
    return transformerName_.isEmpty() ? nullptr : valueTransformerForName(transformerName_);
}

QVariant BindingNS::value() const
{
    QVariant v = object_->valueForKeyPath(keyPath_);
    if (ValueTransformerNS* t = transformer())
        v = t->transformedValue(v);
    return v;
}

QString BindingNS::displayString(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString("");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // QVariant writes numbers in the C locale, shortest form (0.1, not 0.10000000000000001).
    return v.toString();
}

void BindingNS::updateControl()
{
    QWidget* w = control_.data();
    if (!w)
        return;
    const QVariant v = value();
    updating_ = true;
    if (name_ == kEnabled) {
        w->setEnabled(v.toBool());
    } else if (name_ == kHidden) {
        w->setHidden(v.toBool());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        const QString text = displayString(v);
        if (e->text() != text)
            e->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(displayString(v));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->isChecked() != v.toBool())
            b->setChecked(v.toBool());
    }
    updating_ = false;
}

bool BindingNS::setValueFromControl(const QVariant& v)
{
    QVariant stored = v;
    if (!transformerName_.isEmpty()) {
        ValueTransformerNS* t = transformer();
        if (!t || !t->allowsReverseTransformation()) {
            updateControl();
            return false;
        }
        stored = t->reverseTransformedValue(v);
    }
    QPointer<BindingNS> guard(this);
    if (!kvoSetValueForKeyPath(object_, stored, keyPath_)) {
        if (guard)
            updateControl();
        return false;
    }
    return true;
}

void BindingNS::pushControlValue()
{
    QWidget* w = control_.data();
    if (!w || name_ != kValue)
        return;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != displayString(value()))
            setValueFromControl(e->text());
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->isChecked() != value().toBool())
            setValueFromControl(b->isChecked());
    }
}

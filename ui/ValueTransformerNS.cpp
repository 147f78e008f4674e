#include "ui/ValueTransformerNS.h"

#include "core/foundationExt.h"

#include <QHash>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

QVariant ValueTransformerNS::reverseTransformedValue(const QVariant&) const
{
    return QVariant();
}

QVariant TransformerK::transformedValue(const QVariant& value) const
{
    return QVariant(intVal(value) == k_);
}

QVariant TransformerK::reverseTransformedValue(const QVariant& value) const
{
    if (k_ == 0)
        return QVariant(0);
    return QVariant(value.toBool() ? k_ : 0);
}

QVariant Not2Transformer::transformedValue(const QVariant& value) const
{
    return QVariant(intVal(value) != 2);
}

QVariant Not0Transformer::transformedValue(const QVariant& value) const
{
    return QVariant(intVal(value) != 0);
}

QVariant CountNot0Transformer::transformedValue(const QVariant& value) const
{
    qsizetype count = 0;
    if (value.isValid() && !value.isNull()) {
        const int t = value.typeId();
        if (t == QMetaType::QVariantMap)
            count = value.toMap().size();
        else if (t == QMetaType::QVariantHash)
            count = value.toHash().size();
        else if (t == QMetaType::QStringList || t == QMetaType::QVariantList || value.canConvert<QVariantList>())
            count = value.toList().size();
    }
    return QVariant(count != 0);
}

namespace {

struct Registry {
    std::mutex lock;
    QHash<QString, std::shared_ptr<ValueTransformerNS>> byName;
    QHash<QString, std::shared_ptr<ValueTransformerNS>> byClass;
    // Replaced transformers stay alive: callers may still hold them.
    QList<std::shared_ptr<ValueTransformerNS>> retired;

    Registry()
    {
        // The named ones, as the program registers them at start-up.
        byName.insert(QStringLiteral("Is1Transformer"), std::make_shared<Is1Transformer>());
        byName.insert(QStringLiteral("Is2Transformer"), std::make_shared<Is2Transformer>());
        byName.insert(QStringLiteral("Is3Transformer"), std::make_shared<Is3Transformer>());
        byName.insert(QStringLiteral("Not2Transformer"), std::make_shared<Not2Transformer>());
        byName.insert(QStringLiteral("Not0Transformer"), std::make_shared<Not0Transformer>());
        byName.insert(QStringLiteral("CountNot0Transformer"), std::make_shared<CountNot0Transformer>());
        // Reached by class name only.
        byClass.insert(QStringLiteral("Transformer0"), std::make_shared<Transformer0>());
        byClass.insert(QStringLiteral("Transformer1"), std::make_shared<Transformer1>());
        byClass.insert(QStringLiteral("Transformer2"), std::make_shared<Transformer2>());
        byClass.insert(QStringLiteral("Transformer3"), std::make_shared<Transformer3>());
        byClass.insert(QStringLiteral("Transformer4"), std::make_shared<Transformer4>());
        byClass.insert(QStringLiteral("Transformer5"), std::make_shared<Transformer5>());
        byClass.insert(QStringLiteral("Transformer6"), std::make_shared<Transformer6>());
        byClass.insert(QStringLiteral("Transformer7"), std::make_shared<Transformer7>());
        byClass.insert(QStringLiteral("Transformer8"), std::make_shared<Transformer8>());
        byClass.insert(QStringLiteral("Transformer9"), std::make_shared<Transformer9>());
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            byClass.insert(it.key(), it.value());
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Registered when the program starts, as the platform's own transformers are.
const bool kRegisteredAtStart = (registry(), true);

} // namespace

void setValueTransformer(std::shared_ptr<ValueTransformerNS> transformer, const QString& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (auto old = r.byName.value(name))
        r.retired.append(old);
    if (transformer)
        r.byName.insert(name, std::move(transformer));
    else
        r.byName.remove(name);
}

ValueTransformerNS* valueTransformerForName(const QString& name)
{
    (void)kRegisteredAtStart;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (auto it = r.byName.constFind(name); it != r.byName.cend())
        return it.value().get();
    if (auto it = r.byClass.constFind(name); it != r.byClass.cend())
        return it.value().get();
    return nullptr;
}

#include "sequence/core/view/prefColor.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

QVariant colorPrefValue(const QColor& c)
{
    QVariantMap m;
    m.insert(QStringLiteral("$classname"), QStringLiteral("NSColor"));
    m.insert(QStringLiteral("$classes"), QStringList{QStringLiteral("NSColor"), QStringLiteral("NSObject")});
    m.insert(QStringLiteral("NSColorSpace"), qint64(1));
    QByteArray rgb = QByteArray::number(c.redF(), 'g', 9) + ' ' + QByteArray::number(c.greenF(), 'g', 9) + ' ' +
                     QByteArray::number(c.blueF(), 'g', 9) + ' ' + QByteArray::number(c.alphaF(), 'g', 9);
    rgb.append('\0');
    m.insert(QStringLiteral("NSRGB"), rgb);
    return m;
}

std::optional<QColor> colorFromPrefValue(const QVariant& v)
{
    QList<double> c;
    if (v.typeId() == QMetaType::QVariantMap) {
        const QString text = QString::fromLatin1(v.toMap().value(QStringLiteral("NSRGB")).toByteArray()).remove(QChar(0));
        for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            c.append(part.toDouble());
    } else if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant& e : v.toList())
            c.append(e.toDouble());
    }
    if (c.size() < 3)
        return std::nullopt;
    auto unit = [](double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(unit(c[0])), float(unit(c[1])), float(unit(c[2])),
                            float(c.size() > 3 ? unit(c[3]) : 1.0));
}

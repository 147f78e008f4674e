#include "image/core/joinObjectArrays.h"

QVariantList joinObjectArrays(const QVariant& a, const QVariant& b, const QVariant& c)
{
    QVariantList out;
    for (const QVariant* v : {&a, &b, &c}) {
        if (!v->isValid())
            continue;
        if (v->typeId() == QMetaType::QVariantList)
            out.append(v->toList());
        else
            out.append(*v);
    }
    return out;
}

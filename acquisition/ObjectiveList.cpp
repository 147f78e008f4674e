#include "acquisition/ObjectiveList.h"

#include "core/pref.h"

#include <QVariantMap>

QString objectiveListKey(int panelIndex)
{
    return QStringLiteral("BioImageDialog_%1_objectiveList").arg(panelIndex);
}

QVariantList loadObjectiveList(int panelIndex)
{
    UserDefault stored(objectiveListKey(panelIndex));
    const QVariant v = stored.value();
    if (!v.isValid()) {
        stored.setValue(QVariantList{});
        return {};
    }
    return v.toList();
}

void storeObjectiveList(int panelIndex, const QVariantList& list)
{
    UserDefault(objectiveListKey(panelIndex)).setValue(list);
}

float objectivePixelSizeUm(const QVariant& entry)
{
    return float(variantDoubleValue(entry.toMap().value(QStringLiteral("pixelSizeUm"))));
}

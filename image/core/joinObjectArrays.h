#pragma once
// One list of the elements of up to three arguments, in order: each argument is nothing (an
// invalid value), a single object (taken as a one-element list) or a list.

#include <QVariant>
#include <QVariantList>

QVariantList joinObjectArrays(const QVariant& a, const QVariant& b, const QVariant& c = QVariant());

#pragma once
// One SWC point line of a test neuron: id, type, x, y (pixels scaled to micrometres by `um`), z
// 0, radius (pixels, scaled too) and parent.

#include <QByteArray>

inline void appendTracerSwcPoint(QByteArray& swc, int id, int type, double x, double y, double r, int parent, double um)
{
    swc += QByteArray::number(id) + " " + QByteArray::number(type) + " " + QByteArray::number(x * um) + " " +
           QByteArray::number(y * um) + " 0 " + QByteArray::number(r * um) + " " + QByteArray::number(parent) + "\n";
}

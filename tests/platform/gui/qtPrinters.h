#pragma once
// Readable gtest output for the Qt value types the tests compare.
#include <ostream>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

inline void PrintTo(const QPointF& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSizeF& s, std::ostream* os) { *os << "[" << s.width() << " x " << s.height() << "]"; }
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "{(" << r.x() << ", " << r.y() << "), [" << r.width() << " x " << r.height() << "]}";
}
inline void PrintTo(const QRect& r, std::ostream* os) { PrintTo(QRectF(r), os); }
inline void PrintTo(const QSize& s, std::ostream* os) { PrintTo(QSizeF(s), os); }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Font attributes of the drawings: a Mac family the program names keeps the size asked for.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "ui/grafportT.h"

#include <QFont>
#include <QVariantMap>

// Regression: the attributes of a Mac family that is not installed held no font, so printed and
// exported labels fell back to the application's font and lost their size.
TEST(Fonts, FontAttributesKeepTheRequestedSize)
{
    ApplicationNS::shared();
    for (double size : {7.5, 9.0, 16.0}) {
        const QVariantMap attrs = fontAttributes(QStringLiteral("Geneva"), nullptr, size);
        ASSERT_TRUE(attrs.contains(QStringLiteral("NSFont"))) << size;
        const QFont f = attrs.value(QStringLiteral("NSFont")).value<QFont>();
        EXPECT_EQ(f.family(), QStringLiteral("DejaVu Sans"));
        EXPECT_DOUBLE_EQ(f.pointSizeF(), size);
    }
    EXPECT_FALSE(fontAttributes(QStringLiteral("No Such Family"), nullptr, 9).contains(QStringLiteral("NSFont")));
}

// The Mac font families the program names are drawn in installed stand-ins of the same metrics,
// at the size asked for.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/FontNS.h"

#include <QFont>
#include <QFontInfo>

TEST(Fonts, MacFamiliesAreDrawnInTheirInstalledStandIns)
{
    ApplicationNS::shared();
    const struct {
        const char* family;
        const char* drawn;
    } cases[] = {
        {"Helvetica", "Liberation Sans"}, {"Arial", "Liberation Sans"},    {"Geneva", "DejaVu Sans"},
        {"Lucida Grande", "DejaVu Sans"},  {"Times", "Liberation Serif"},  {"Courier", "Liberation Mono"},
        {"Monaco", "DejaVu Sans Mono"},    {"DejaVu Sans", "DejaVu Sans"}, {"No Such Family", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installedFontFamily(QString::fromLatin1(c.family)), QString::fromLatin1(c.drawn)) << c.family;
        if (*c.drawn && *c.family) {
            EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(c.family), 12)).family(), QString::fromLatin1(c.drawn))
                << c.family << " through the substitution table";
        }
    }
}

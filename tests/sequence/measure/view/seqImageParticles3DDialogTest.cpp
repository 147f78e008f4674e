// The 3-D particle dialog's threshold fields: shown with two decimals, read back as typed.

#include "sequence/measure/view/SeqImageParticles3DDialog.h"
#include "sequence/measure/SeqImageParticles3D.h"

#include <QLineEdit>

#include <gtest/gtest.h>

TEST(SeqImageParticles3DDialog, ThresholdsShowTwoDecimalsAndKeepWhatIsTyped)
{
    Particles3DSettings opened;
    opened.lowThreshold = 0.1234;
    opened.highThreshold = 2.5;
    opened.thresholdSteps = 20;
    SeqImageParticles3DDialog dialog(opened);
    ASSERT_NE(dialog.threshold(5), nullptr);
    ASSERT_NE(dialog.threshold(7), nullptr);
    EXPECT_EQ(dialog.threshold(5)->text(), QStringLiteral("0.12"));
    EXPECT_EQ(dialog.threshold(7)->text(), QStringLiteral("2.50"));
    // Untouched, the fields give back what they show.
    EXPECT_DOUBLE_EQ(dialog.settings().lowThreshold, 0.12);
    EXPECT_DOUBLE_EQ(dialog.settings().highThreshold, 2.5);
    // A float stack's thresholds need more than two decimals; whole numbers and negative values
    // of signed stacks come back as typed too.
    const struct {
        const char* typed;
        double read;
    } cases[] = {{"0.125", 0.125}, {"0.0625", 0.0625}, {"-3.75", -3.75}, {"1000", 1000.0}, {"12.96", 12.96}};
    for (const auto& c : cases) {
        dialog.threshold(5)->setText(QString::fromLatin1(c.typed));
        dialog.threshold(7)->setText(QString::fromLatin1(c.typed));
        const Particles3DSettings s = dialog.settings();
        EXPECT_DOUBLE_EQ(s.lowThreshold, c.read) << c.typed;
        EXPECT_DOUBLE_EQ(s.highThreshold, c.read) << c.typed;
    }
}

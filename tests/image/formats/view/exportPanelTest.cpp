// The export panel of image windows offscreen: what it shows from its set-up, its buttons and
// the choice it answers.

#include "image/formats/view/ImageExportPanel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace BioImageExportImageData;

namespace {

ExportDialogSetup tiffSetup(const QString& folder)
{
    ExportDialogSetup s;
    s.format = kTiff;
    s.title = QStringLiteral("Export Image data");
    s.message = QStringLiteral("File name?");
    s.proposedName = QStringLiteral("cells");
    s.folder = folder;
    s.extension = QStringLiteral("tif");
    s.frameFrom = 1;
    s.frameTo = 10;
    s.frameMax = 10;
    s.segmentCount = 3;
    s.pixelFormatShown = true;
    s.packShown = true;
    s.packOn = true;
    s.rowEnabled[2] = false;
    s.rowEnabled[4] = false;
    s.selectedRow = 3;
    s.imageHasThreeChannels = true;
    s.imageHasPictureOptions = true;
    return s;
}

} // namespace

TEST(ImageExportPanel, showsItsSetUp)
{
    QTemporaryDir dir;
    ImageExportPanel p(tiffSetup(dir.path()));
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Export Image data"));
    EXPECT_EQ(p.fileField->text(), dir.filePath("cells.tif"));
    EXPECT_FALSE(p.pixelFormatBox->isHidden());
    EXPECT_TRUE(p.movieBox->isHidden());
    EXPECT_FALSE(p.packToStack->isHidden());
    EXPECT_TRUE(p.packToStack->isChecked());
    EXPECT_FALSE(p.pixelFormat->button(2)->isEnabled());
    EXPECT_FALSE(p.pixelFormat->button(4)->isEnabled());
    EXPECT_TRUE(p.pixelFormat->button(3)->isChecked());
    EXPECT_EQ(p.segmentNum->value(), 3);
    EXPECT_EQ(p.frFrom->value(), 1);
    EXPECT_EQ(p.frTo->value(), 10);
    // The RGB row: picture options and the original-data switch are on; another row turns them off.
    EXPECT_TRUE(p.pictOptionButton->isEnabled());
    EXPECT_TRUE(p.isOriginalDataInCaseOfRGB->isEnabled());
    p.pixelFormat->button(0)->click();
    EXPECT_FALSE(p.pictOptionButton->isEnabled());
    EXPECT_FALSE(p.isOriginalDataInCaseOfRGB->isEnabled());

    ExportDialogSetup movie = tiffSetup(dir.path());
    movie.format = kMovie;
    movie.pixelFormatShown = false;
    movie.packShown = false;
    movie.movieBoxShown = true;
    movie.movieSpeed = 10.0;
    movie.withModificationOn = true;
    movie.withModificationEnabled = false;
    movie.movieQualityIndex = 3;
    ImageExportPanel m(movie);
    // The codecs and qualities the movie writer makes, the last choice shown.
    ASSERT_EQ(m.movieCodec->count(), 1);
    EXPECT_EQ(m.movieCodec->currentText(), "H.264");
    ASSERT_EQ(m.movieQuality->count(), 4);
    EXPECT_EQ(m.movieQuality->currentText(), "Best");
    EXPECT_EQ(m.choice(true).movieQualityIndex, 3);
    EXPECT_TRUE(m.pixelFormatBox->isHidden());
    EXPECT_TRUE(m.packToStack->isHidden());
    EXPECT_FALSE(m.movieBox->isHidden());
    EXPECT_DOUBLE_EQ(m.movieSpeed->value(), 10.0);
    EXPECT_TRUE(m.dataWithModification->isChecked());
    EXPECT_FALSE(m.dataWithModification->isEnabled());
    EXPECT_TRUE(m.pictOptionButton->isEnabled());
}

TEST(ImageExportPanel, frameButtonsAndTheChoice)
{
    QTemporaryDir dir;
    ImageExportPanel p(tiffSetup(dir.path()));
    p.frFrom->setValue(4);
    p.frTo->setValue(6);
    p.allFrames->click();
    EXPECT_EQ(p.frFrom->value(), 1);
    EXPECT_EQ(p.frTo->value(), 10);
    p.plotRange = [](int64_t* first, int64_t* last) {
        *first = 2;
        *last = 7;
    };
    p.plotRangeButton->click();
    EXPECT_EQ(p.frFrom->value(), 3);
    EXPECT_EQ(p.frTo->value(), 8);

    p.pixelFormat->button(1)->click();
    p.packToStack->setChecked(false);
    p.segOrFrame->setChecked(true);
    p.fileField->setText(QStringLiteral("out.tif"));   // relative: beside the image
    p.movieQuality->setCurrentIndex(2);
    const ExportDialogChoice c = p.choice(true);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.file.url.toLocalFile(), dir.filePath("out.tif"));
    EXPECT_EQ(c.row, 1);
    EXPECT_FALSE(c.packToStack);
    EXPECT_TRUE(c.segOrFrame);
    EXPECT_EQ(c.frameFrom, 3);
    EXPECT_EQ(c.frameTo, 8);
    EXPECT_EQ(c.segmentCount, 3);
    EXPECT_EQ(c.movieQualityIndex, 2);

    // No file name: OK cannot be pressed.
    p.fileField->setText(QStringLiteral("  "));
    EXPECT_FALSE(p.okButton->isEnabled());
    p.fileField->setText(QStringLiteral("a.tif"));
    EXPECT_TRUE(p.okButton->isEnabled());
}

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
#include <QColor>
#include <QImage>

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
    EXPECT_DOUBLE_EQ(m.choice(true).movieSpeed, 10.0);
    EXPECT_EQ(m.movieSpeed->text(), "10");   // as "%g" shows it
    // A speed typed in is what the panel answers.
    m.movieSpeed->setValue(2.5);
    EXPECT_DOUBLE_EQ(m.choice(true).movieSpeed, 2.5);
    EXPECT_EQ(m.movieSpeed->text(), "2.5");
    m.movieSpeed->setValue(1e-06);
    EXPECT_EQ(m.movieSpeed->text(), "1e-06");
    EXPECT_DOUBLE_EQ(m.choice(true).movieSpeed, 1e-06);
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

// The preview shows the picture it is given, fitted into its box with the aspect ratio kept, and
// takes it again after the picture-options button (whose dialog may change it).
TEST(ImageExportPanel, previewShowsThePictureAndFollowsThePictureOptions)
{
    QTemporaryDir dir;
    ImageExportPanel p(tiffSetup(dir.path()));
    EXPECT_TRUE(p.imagePreview->isHidden());
    EXPECT_TRUE(p.imagePreview->shown().isNull());

    struct {
        QSize picture;
        QRect bounds, fitted;
    } const fits[] = {
        {QSize(100, 50), QRect(0, 0, 200, 150), QRect(0, 25, 200, 100)},
        {QSize(30, 60), QRect(0, 0, 200, 150), QRect(62, 0, 75, 150)},
        {QSize(200, 150), QRect(0, 0, 200, 150), QRect(0, 0, 200, 150)},
        {QSize(0, 10), QRect(0, 0, 200, 150), QRect()},
    };
    for (const auto& f : fits)
        EXPECT_EQ(ImageExportPreview::fittedRect(f.picture, f.bounds), f.fitted) << f.picture.width() << "x" << f.picture.height();

    QColor colour = Qt::red;
    int options = 0;
    p.imagePreview->picture = [&colour] {
        QImage img(40, 20, QImage::Format_ARGB32);
        img.fill(colour);
        return img;
    };
    p.pictureOptions = [&options, &colour] {
        ++options;
        colour = Qt::blue;
    };
    p.imagePreview->refresh();
    ASSERT_EQ(p.imagePreview->shown().size(), QSize(40, 20));
    const QImage drawn = p.imagePreview->grab().toImage();
    const QRect at = ImageExportPreview::fittedRect(QSize(40, 20), p.imagePreview->rect());
    EXPECT_EQ(QColor(drawn.pixel(at.center())), QColor(Qt::red));
    EXPECT_NE(QColor(drawn.pixel(at.center().x(), at.top() - 2)), QColor(Qt::red));   // outside the picture

    // Picture options... runs the dialog and the preview shows the picture it leaves.
    ASSERT_TRUE(p.pictOptionButton->isEnabled());
    p.pictOptionButton->click();
    EXPECT_EQ(options, 1);
    EXPECT_EQ(QColor(p.imagePreview->grab().toImage().pixel(at.center())), QColor(Qt::blue));
}

// Fault: a name typed into the panel's field without an extension was written as typed (a TIFF
// export "out" gave the file "out", while the note and the Browse panel named "out.tif"). As the
// Browse panel does, a name without a dot takes the format's extension; a name with one of its
// own, and a format without an extension, keep the name typed.
TEST(ImageExportPanel, aNameTypedWithoutAnExtensionTakesTheFormats)
{
    QTemporaryDir dir;
    const struct {
        const char* extension;
        const char* typed;
        const char* file;
    } cases[] = {
        {"tif", "out", "out.tif"},
        {"tif", "out.tif", "out.tif"},
        {"tif", "out.v2", "out.v2"},
        {"txt", "rows", "rows.txt"},
        {"", "raw", "raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ExportDialogSetup s = tiffSetup(dir.path());
        s.extension = QString::fromLatin1(c.extension);
        ImageExportPanel p(s);
        p.fileField->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(p.choice(true).file.url.toLocalFile().toStdString(),
                  dir.filePath(QString::fromLatin1(c.file)).toStdString());
    }
}

// The 3-D view's settings in the image's parameter file: an image whose 3-D window is open writes
// the view's record as block 12, and applying that block gives another image's view the same
// settings; an image without a view, or whose view's window is not open, writes none.
#include "view3d/view/BioImageOpenGL.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"
#include "app/view3dGlue.h"

#include "tests/support/filePanelAnswerer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<SeqImageOffline> viewBlockImage()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 16, 16, 1, 1, 4, nullptr, nullptr, 0), 0);
    img->setDataID("V0001", false);
    return img;
}

ExternalPrefFile viewBlocksOf(SeqImageOffline& image, const QString& path)
{
    EXPECT_EQ(writeImageParamFile(image, fileT(QUrl::fromLocalFile(path))), 0);
    ExternalPrefFile pf;
    pf.read(QUrl::fromLocalFile(path));
    return pf;
}

const ExternalPrefFile::Param* viewBlock(const ExternalPrefFile& pf)
{
    for (const auto& p : pf.params)
        if (p.tag == imageparam::kView3d)
            return &p;
    return nullptr;
}

} // namespace

TEST(View3dGlueParamBlock, TheViewsSettingsTravelThroughTheParameterFile)
{
    installView3dGlue();
    QTemporaryDir dir;
    auto plain = viewBlockImage();
    EXPECT_FALSE(imageHasExternalParams(*plain));
    EXPECT_EQ(viewBlock(viewBlocksOf(*plain, dir.filePath("plain.qvprm"))), nullptr);

    auto img = viewBlockImage();
    BioImageOpenGL* view = view3dOfImage(img.get());
    ASSERT_NE(view, nullptr);
    view->heightScale = 7.5f;
    view->step[0] = 3;
    view->step[1] = 2;
    view->planeSpacing = 2.5f;
    view->wireframe = true;
    // The window is open from here (its opening needs a display; the flag is what it leaves).
    view->viewFlags |= BioImage3D::kOpen;
    EXPECT_TRUE(imageHasExternalParams(*img));
    const ExternalPrefFile pf = viewBlocksOf(*img, dir.filePath("view.qvprm"));
    const ExternalPrefFile::Param* block = viewBlock(pf);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->payload().size(), 232u);

    auto back = viewBlockImage();
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(applyImageParamBlock(*back, pf, i), 0) << pf.params[i].tag;
    BioImageOpenGL* backView = view3dOfImage(back.get());
    ASSERT_NE(backView, nullptr);
    EXPECT_EQ(backView->heightScale, 7.5f);
    EXPECT_EQ(backView->step[0], 3);
    EXPECT_EQ(backView->step[1], 2);
    EXPECT_EQ(backView->planeSpacing, 2.5f);
    EXPECT_TRUE(backView->wireframe);
}

// A view made for the settings dialog and never opened, and one whose window was closed again,
// leave no block 12, and nothing else of the image asks for a parameter file.
TEST(View3dGlueParamBlock, AViewWhoseWindowIsNotOpenWritesNoBlock)
{
    installView3dGlue();
    QTemporaryDir dir;
    auto img = viewBlockImage();
    BioImageOpenGL* view = view3dOfImage(img.get());
    ASSERT_NE(view, nullptr);
    view->heightScale = 7.5f;
    EXPECT_FALSE(imageHasExternalParams(*img));
    EXPECT_EQ(viewBlock(viewBlocksOf(*img, dir.filePath("made.qvprm"))), nullptr);

    view->viewFlags |= BioImage3D::kOpen;
    EXPECT_TRUE(imageHasExternalParams(*img));
    view->closeView();
    EXPECT_EQ(view->viewFlags & BioImage3D::kOpen, 0u);
    EXPECT_FALSE(imageHasExternalParams(*img));
    EXPECT_EQ(viewBlock(viewBlocksOf(*img, dir.filePath("closed.qvprm"))), nullptr);
}

// The parameter export's panel the program installs: given a path it opens in that path's folder
// with the name offered; given a bare name it offers the name.
TEST(View3dGlueParamBlock, TheExportPanelOpensInTheFolderOfTheProposedPath)
{
    installView3dGlue();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    const QString folder = QFileInfo(dir.filePath("data")).canonicalFilePath();
    QString shownFolder, shownName;
    FilePanelAnswerer answer([&](QFileDialog* panel) {
        shownFolder = QFileInfo(panel->directory().absolutePath()).canonicalFilePath();
        if (auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            shownName = field->text();
        panel->reject();
    });
    ASSERT_TRUE(bool(imageParamSavePanel()));
    fileT chosen;
    EXPECT_EQ(imageParamSavePanel()("Exporting Parameters", "Export THIS Image's parameters.",
                                    folder + "/P0001.qvprm", &chosen),
              257);
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(shownName, QStringLiteral("P0001.qvprm"));
}

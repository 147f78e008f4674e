// The shining-dot view wired into the opener: an image reopened with stored shining-dot
// parameters gets a shining-dot window made with them, a second reopening replaces it, and the
// window goes when its image goes.
#include "app/model/OpenOneFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "view3d/view/ShiningDot3DController.h"
#include "app/model/openerHooks.h"
#include "app/view3dGlue.h"
#include "tests/app/shiningDotStack.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace shiningdot;

namespace {

void flushShiningDotEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QVariantMap optionsWith(const QByteArray& archive)
{
    QVariantMap options;
    options.insert(openerBundleIdentifier() + QStringLiteral(".BioImageShiningDot3D2"), archive);
    return options;
}

} // namespace

TEST(View3dGlueShiningDot, ReopenedImageGetsItsShiningDotWindowFromTheStoredParameters)
{
    installView3dGlue();
    ASSERT_TRUE(bool(openerHooks().openShiningDot));
    auto img = smallShiningDotStack();

    ShiningDotParameters p;
    p.setField(kRotate1, "33");
    p.setField(kZStackTo, "3");
    const QVariantMap options = optionsWith(p.archive());
    applyDocumentOptions(img.get(), &options);
    ShiningDot3DController* first = shiningDotOfImage(img.get());
    ASSERT_NE(first, nullptr);
    QPointer<ShiningDot3DController> firstAlive(first);
    EXPECT_EQ(first->image(), img.get());
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->field(kRotate1)->text(), QString("33"));
    EXPECT_EQ(first->field(kZStackTo)->text(), QString("3"));

    // Reopening replaces the window: the old controller closes and goes.
    p.setField(kRotate1, "-20");
    const QVariantMap again = optionsWith(p.archive());
    applyDocumentOptions(img.get(), &again);
    ShiningDot3DController* second = shiningDotOfImage(img.get());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->field(kRotate1)->text(), QString("-20"));
    flushShiningDotEvents();
    EXPECT_TRUE(firstAlive.isNull());

    // Damaged stored parameters still open a window, with its own values.
    auto other = smallShiningDotStack();
    const QVariantMap damaged = optionsWith(QByteArray("\x01\x02 not an archive"));
    applyDocumentOptions(other.get(), &damaged);
    ShiningDot3DController* third = shiningDotOfImage(other.get());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->field(kRotate1)->text(), ShiningDotParameters().field(kRotate1));
    EXPECT_EQ(third->field(kZStackTo)->text(), QString("4"));

    // The image goes: its window closes and forgets it before anything can draw it.
    QPointer<ShiningDot3DController> secondAlive(second);
    SeqImageOnDisk* gone = img.get();
    img.reset();
    EXPECT_EQ(shiningDotOfImage(gone), nullptr);
    flushShiningDotEvents();
    EXPECT_TRUE(secondAlive.isNull());

    // Closing the window by hand takes it out too.
    QPointer<ShiningDot3DController> thirdAlive(third);
    third->window()->close();
    EXPECT_EQ(shiningDotOfImage(other.get()), nullptr);
    flushShiningDotEvents();
    EXPECT_TRUE(thirdAlive.isNull());

    // No image: nothing opens.
    openerHooks().openShiningDot(nullptr, QVariant());
    EXPECT_EQ(shiningDotOfImage(nullptr), nullptr);
}

// Regression: a change of the view's settings did not mark the image's header, so the stored
// "3D shining dot" entry kept the settings it was opened with unless something else was saved.
TEST(View3dGlueShiningDot, ASettingChangedInTheWindowMarksTheImagesHeaderForWritingBack)
{
    installView3dGlue();
    auto img = smallShiningDotStack();
    ShiningDotParameters p;
    const QVariantMap options = optionsWith(p.archive());
    applyDocumentOptions(img.get(), &options);
    ShiningDot3DController* c = shiningDotOfImage(img.get());
    ASSERT_NE(c, nullptr);
    img->headerNeedsSaving = false;
    c->field(kRotate1)->setText(QStringLiteral("45"));
    c->updateWithRecalc();
    EXPECT_TRUE(img->headerNeedsSaving);
    img->headerNeedsSaving = false;
    c->updateWithoutRecalc();
    EXPECT_TRUE(img->headerNeedsSaving);
    flushShiningDotEvents();
}

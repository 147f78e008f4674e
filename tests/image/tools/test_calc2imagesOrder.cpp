#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "image/tools/DialogBioImageCalc2images.h"
#include "platform/gui/WindowNS.h"
#include "image/tools/imageWindowObject.h"
#include "core/quickSort.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <vector>

namespace {

// An image with a window object on a window of its own (nsWindow set, no controller).
struct DirectWindowImage {
    BioImage image;
    windowT object;
    std::unique_ptr<WindowNS> window;
    explicit DirectWindowImage(const QString& title) : window(std::make_unique<WindowNS>(QRectF(0, 0, 80, 60)))
    {
        window->setTitle(title);
        object.nsWindow = window.get();
        setImageWindowObject(&image, &object);
    }
    ~DirectWindowImage()
    {
        setImageWindowObject(&image, nullptr);
        object.nsWindow = nullptr;
    }
};

// An image whose window object reaches its window through its controller only.
struct ControllerWindowImage {
    BioImage image;
    std::unique_ptr<windowT> object = std::make_unique<windowT>();
    explicit ControllerWindowImage(const QString& title)
    {
        auto* c = new wincNS;
        c->initWithWindow(new WindowNS(QRectF(0, 0, 80, 60)), object.get());
        object->window()->setTitle(title);
        setImageWindowObject(&image, object.get());
    }
    ~ControllerWindowImage()
    {
        setImageWindowObject(&image, nullptr);
        object.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

int32_t cmp(const BioImage& a, const BioImage& b) { return DialogBioImageCalc2images::compareByWindowTitle(&a, &b); }

} // namespace

TEST(Calc2imagesOrder, WindowsTitledBAndASortTheSecondFirst)
{
    DirectWindowImage b("B"), a("A");
    EXPECT_EQ(cmp(b.image, a.image), 1);
    EXPECT_EQ(cmp(a.image, b.image), -1);
    EXPECT_EQ(cmp(a.image, a.image), 0);
}

TEST(Calc2imagesOrder, TheControllersWindowIsUsedWhenTheObjectHasNoWindowOfItsOwn)
{
    ControllerWindowImage b("B");
    DirectWindowImage a("A");
    ASSERT_EQ(b.object->nsWindow, nullptr);
    ASSERT_NE(b.object->controller(), nullptr);
    EXPECT_EQ(cmp(b.image, a.image), 1);
    EXPECT_EQ(cmp(a.image, b.image), -1);
}

TEST(Calc2imagesOrder, TheObjectsOwnWindowWinsOverTheControllers)
{
    // The controller's window is titled "A", the window object's own window "C".
    ControllerWindowImage x("A");
    WindowNS own(QRectF(0, 0, 80, 60));
    own.setTitle("C");
    x.object->nsWindow = &own;
    DirectWindowImage b("B");
    EXPECT_EQ(cmp(x.image, b.image), 1);
    x.object->nsWindow = nullptr;
    EXPECT_EQ(cmp(x.image, b.image), -1);
}

TEST(Calc2imagesOrder, TitlesCompareInTheDefaultStringOrder)
{
    struct Case {
        const char16_t* first;
        const char16_t* second;
        int32_t expected;
    };
    const Case cases[] = {
        {u"Image 10", u"Image 9", -1},          // by characters, not by number
        {u"a", u"B", 1},                         // case counts: upper case sorts first
        {u"B", u"b", -1},
        {u"Cell", u"Cell 2", -1},                // a prefix sorts first
        {u"same", u"same", 0},
        {u"caf\u00e9", u"cafe\u0301", 0},        // precomposed and combining forms are one text
        {u"", u"A", -1},
    };
    for (const Case& c : cases) {
        DirectWindowImage a(QString::fromUtf16(c.first)), b(QString::fromUtf16(c.second));
        EXPECT_EQ(cmp(a.image, b.image), c.expected)
            << QString::fromUtf16(c.first).toStdString() << " vs " << QString::fromUtf16(c.second).toStdString();
        EXPECT_EQ(cmp(b.image, a.image), -c.expected);
    }
}

TEST(Calc2imagesOrder, AnImageWithoutAWindowCountsAsUntitledAndDoesNotCrash)
{
    BioImage lone;
    DirectWindowImage a("A");
    windowT closed; // a window object whose window is gone
    BioImage shut;
    setImageWindowObject(&shut, &closed);
    EXPECT_EQ(cmp(lone, a.image), -1);
    EXPECT_EQ(cmp(a.image, lone), 1);
    EXPECT_EQ(cmp(lone, shut), 0);
    EXPECT_EQ(DialogBioImageCalc2images::compareByWindowTitle(nullptr, &a.image), -1);
    setImageWindowObject(&shut, nullptr);
    EXPECT_EQ(imageWindowObject(&shut), nullptr);
}

TEST(Calc2imagesOrder, SortsAListOfImagesByTitle)
{
    DirectWindowImage c("Ratio"), a("Calcium 1"), d("calcium 0"), b("Calcium 2");
    std::vector<BioImage*> list = {&c.image, &a.image, &d.image, &b.image};
    quickSortBlock(list.data(), list.size(), [](BioImage* const* x, BioImage* const* y) {
        return DialogBioImageCalc2images::compareByWindowTitle(*x, *y);
    });
    const std::vector<BioImage*> expected = {&a.image, &b.image, &c.image, &d.image};
    EXPECT_EQ(list, expected);
}

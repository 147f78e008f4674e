// The configuration window of configured images, headless: its fields, the outline of plane
// elements, drops of files, Create and Cancel.
#include "sequence/core/ConfiguredImage.h"
#include "sequence/core/view/ConfiguredImageConfigWindowController.h"

#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "core/pref.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

void flush()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Every file reads as a 4 x 3 unsigned 16-bit image recorded every 250 ms.
statusT anyFile(BioImage* image, PacketLocation* request, bool)
{
    auto* seq = dynamic_cast<SeqImageOnDisk*>(image);
    if (!seq || !QFile::exists(request->file.url.toLocalFile()))
        return -43;
    const statusT st = seq->setupNewImage(vec2<int>(1, 1), 2, 4, 3, 1, 1, 1, nullptr, nullptr, 0);
    seq->setLapseInterval(250);
    return st;
}

int gDeleted = 0;
class CountedImage : public ConfiguredImage {
public:
    ~CountedImage() override { ++gDeleted; }
};

class ConfigWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::vector<std::tuple<ConfiguredImage*, statusT, bool>> assembled;
    void SetUp() override
    {
        gDeleted = 0;
        ConfiguredImageConfigWindowController::install();
        ConfiguredImageConfigWindowController::assembled() = [this](ConfiguredImage* d, statusT st, bool wasNew) {
            assembled.emplace_back(d, st, wasNew);
        };
        BioImage::fileReaders().openDataFile = anyFile;
        Pref("ConfiguredImageFrN").setValue(2);
        Pref("ConfiguredImageChanN").setValue(3);
        Pref("ConfiguredImageSubrectN").setValue(1);
        Pref("ConfiguredImageZN").setValue(1);
        Pref("ConfiguredImageFrameIntervalMsec").setValue(QVariant());
        Pref("ConfiguredImageZintervalUm").setValue(QVariant());
    }
    void TearDown() override
    {
        ConfiguredImageConfigWindowController::assembled() = nullptr;
        BioImage::fileReaders().openDataFile = nullptr;
        flush();
    }
    static ConfiguredImageConfigWindowController* windowOf(ConfiguredImage* doc)
    {
        return qobject_cast<ConfiguredImageConfigWindowController*>(doc->controller->winc);
    }
    QString file(const char* name)
    {
        const QString p = dir.filePath(QString::fromLatin1(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return p;
    }
};

} // namespace

TEST_F(ConfigWindowTest, NewDocumentShowsCountsDefaultsAndTheOutline)
{
    auto* doc = new CountedImage;
    doc->configure();
    ConfiguredImageConfigWindowController* c = windowOf(doc);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->window(), nullptr);
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_EQ(c->frN->text(), "2");
    EXPECT_EQ(c->chanN->text(), "3");
    EXPECT_EQ(c->frameInterval->text(), "1");   // no stored interval: shown as 1.0
    EXPECT_EQ(c->zInterval->text(), "1");
    EXPECT_EQ(c->okButton->text(), "Create");
    EXPECT_FALSE(c->cancelButton->isHidden());
    // Two frame rows, each with three channel rows.
    QAbstractItemModel* m = c->oview->model();
    ASSERT_EQ(m->rowCount(QModelIndex()), 2);
    const QModelIndex frame = m->index(1, 0, QModelIndex());
    EXPECT_EQ(m->data(frame, Qt::DisplayRole).toString(), "frame");
    ASSERT_EQ(m->rowCount(frame), 3);
    const QModelIndex chan = m->index(2, 0, frame);
    EXPECT_EQ(m->data(chan, Qt::DisplayRole).toString(), "chan");
    EXPECT_EQ(m->parent(chan), frame);
    EXPECT_EQ(m->data(m->index(2, 1, frame), Qt::DisplayRole).toString(), "--");
    EXPECT_EQ(m->rowCount(chan), 0);

    // Typing 0 counts as 1: one row, the z-slice node.
    for (QLineEdit* f : {c->frN, c->chanN})
        f->setText("0");
    c->action();
    EXPECT_EQ(c->frN->text(), "1");
    ASSERT_EQ(m->rowCount(QModelIndex()), 1);
    EXPECT_EQ(m->data(m->index(0, 0, QModelIndex()), Qt::DisplayRole).toString(), "z");
    EXPECT_EQ(m->parent(m->index(0, 0, QModelIndex())), QModelIndex());

    c->cancelButton->click();
    EXPECT_EQ(gDeleted, 1);   // Cancel deletes the new document
    flush();
}

TEST_F(ConfigWindowTest, DroppedFilesFillRowsAndCreateAssembles)
{
    auto* doc = new CountedImage;
    doc->configure();
    ConfiguredImageConfigWindowController* c = windowOf(doc);
    ASSERT_NE(c, nullptr);
    c->frN->setText("3");
    c->chanN->setText("1");
    c->action();
    QAbstractItemModel* m = c->oview->model();
    ASSERT_EQ(m->rowCount(QModelIndex()), 3);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file("a.dts")), QUrl::fromLocalFile(file("b.dts"))});
    ASSERT_TRUE(m->dropMimeData(&data, Qt::CopyAction, -1, 0, m->index(1, 0, QModelIndex())));
    EXPECT_EQ(m->data(m->index(1, 1, QModelIndex()), Qt::DisplayRole).toString(), "a.dts (1:1:1:1:1)");
    EXPECT_EQ(m->data(m->index(2, 1, QModelIndex()), Qt::DisplayRole).toString(), "b.dts (1:1:1:1:1)");
    EXPECT_EQ(m->data(m->index(0, 1, QModelIndex()), Qt::DisplayRole).toString(), "--");
    EXPECT_EQ(m->data(m->index(1, 2, QModelIndex()), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(m->data(m->index(2, 2, QModelIndex()), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(c->frameInterval->text(), "250");   // the key image's interval is shown

    c->okButton->click();
    ASSERT_EQ(assembled.size(), 1u);
    EXPECT_EQ(std::get<0>(assembled[0]), doc);
    EXPECT_EQ(std::get<1>(assembled[0]), 0);
    EXPECT_TRUE(std::get<2>(assembled[0]));
    EXPECT_TRUE(doc->dataLoaded);
    EXPECT_TRUE(doc->windowOpen);
    EXPECT_EQ(doc->frameCount, 3);
    EXPECT_EQ(doc->frameIntervalTicks(), 250);
    EXPECT_EQ(doc->controller->winc, nullptr);
    EXPECT_EQ(Pref("ConfiguredImageFrN").value().toInt(), 3);
    EXPECT_FLOAT_EQ(Pref("ConfiguredImageFrameIntervalMsec").value().toFloat(), 250.0f);
    flush();

    // Reconfigure: Ok instead of Create, no Cancel, the document's own interval.
    doc->configure();
    c = windowOf(doc);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->okButton->text(), "Ok");
    EXPECT_TRUE(c->cancelButton->isHidden());
    EXPECT_EQ(c->frameInterval->text(), "250");
    c->okButton->click();
    ASSERT_EQ(assembled.size(), 2u);
    EXPECT_FALSE(std::get<2>(assembled[1]));
    flush();
    EXPECT_EQ(gDeleted, 0);
    delete doc;
}

TEST_F(ConfigWindowTest, CreateWithoutKeyReportsTheFailure)
{
    auto* doc = new CountedImage;
    doc->configure();
    ConfiguredImageConfigWindowController* c = windowOf(doc);
    ASSERT_NE(c, nullptr);
    c->okButton->click();
    ASSERT_EQ(assembled.size(), 1u);
    EXPECT_EQ(std::get<1>(assembled[0]), kErrGeneral);
    EXPECT_FALSE(doc->windowOpen);
    flush();
    delete doc;
}

// The fields read the number their text starts with, as the platform's text fields do; counts
// naming more planes than a layout may have are refused and the fields show the counts kept.
TEST_F(ConfigWindowTest, TypedFieldsReadTheirLeadingNumberAndTooManyPlanesAreRefused)
{
    auto* doc = new CountedImage;
    doc->configure();
    ConfiguredImageConfigWindowController* c = windowOf(doc);
    ASSERT_NE(c, nullptr);
    QAbstractItemModel* m = c->oview->model();
    ASSERT_EQ(m->rowCount(QModelIndex()), 2);
    struct Case {
        QLineEdit* ConfiguredImageConfigWindowController::*field;
        const char* typed;
        const char* frames;
        const char* channels;
        int rows;
    };
    const Case cases[] = {
        {&ConfiguredImageConfigWindowController::frN, "3.5", "3", "3", 3},
        {&ConfiguredImageConfigWindowController::chanN, " 1 channel", "3", "1", 3},
        {&ConfiguredImageConfigWindowController::frN, "4 frames", "4", "1", 4},
        // One plane more than a layout may name, and a number past 32 bits.
        {&ConfiguredImageConfigWindowController::frN, "1048577", "4", "1", 4},
        {&ConfiguredImageConfigWindowController::chanN, "99999999999", "4", "1", 4},
        {&ConfiguredImageConfigWindowController::chanN, "262145", "4", "1", 4},
        {&ConfiguredImageConfigWindowController::chanN, "2", "4", "2", 4},
    };
    for (const Case& k : cases) {
        (c->*k.field)->setText(QString::fromLatin1(k.typed));
        c->action();
        EXPECT_EQ(c->frN->text(), k.frames) << k.typed;
        EXPECT_EQ(c->chanN->text(), k.channels) << k.typed;
        EXPECT_EQ(m->rowCount(QModelIndex()), k.rows) << k.typed;
    }
    EXPECT_EQ(doc->controller->frN(), 4);
    EXPECT_EQ(doc->controller->chanN(), 2);

    c->frameInterval->setText("250 ms");
    c->zInterval->setText("2.5um");
    c->okButton->click();   // no key element: the assembly fails, the settings are stored
    ASSERT_EQ(assembled.size(), 1u);
    EXPECT_EQ(Pref("ConfiguredImageFrN").value().toInt(), 4);
    EXPECT_EQ(Pref("ConfiguredImageChanN").value().toInt(), 2);
    EXPECT_FLOAT_EQ(Pref("ConfiguredImageFrameIntervalMsec").value().toFloat(), 250.0f);
    EXPECT_FLOAT_EQ(Pref("ConfiguredImageZintervalUm").value().toFloat(), 2.5f);
    EXPECT_DOUBLE_EQ(doc->controller->frameIntervalMsec, 250.0);
    flush();
    delete doc;
}

// The Help roads of the dialogs made with a button box: each Help button hands its page of the
// manual to the desktop's browser and leaves the dialog open.
#include "core/appleScript.h"
#include "events/eventDetect.h"
#include "events/view/EventDetectIgorDialog.h"
#include "events/view/EventDetectSettingsDialog.h"
#include "fitting/view/LineCompressDialog.h"
#include "image/core/BioImage.h"
#include "ratio/view/RatioCaParamDialog.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/core/view/PictureOptionsDialog.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

TEST(ManualAnchors, eachDialogsHelpButtonOpensItsPage)
{
    EventDetect detector;
    SeqPictureOptions record = seqPictureOptionsDefault();
    BioImageRatio ratio;
    struct Case {
        const char* anchor;
        std::function<std::unique_ptr<QDialog>()> make;
    };
    const Case cases[] = {
        {"electrophysiology.html#eventDetect", [&] { return std::make_unique<EventDetectSettingsDialog>(detector); }},
        {"electrophysiology.html#eventdetectSendToIgor", [&] { return std::make_unique<EventDetectIgorDialog>(detector); }},
        {"imaging.html#imageoptionPict",
         [&] { return std::make_unique<PictureOptionsDialog>(&record, SeqPictureImageFacts{}, std::function<QImage()>()); }},
        {"imaging.html#linecompress", [&] { return std::make_unique<LineCompressDialog>(nullptr, LineCompressSettings{}); }},
        {"imaging.html#imageLocalOptionRatioparam", [&] { return std::make_unique<RatioCaParamDialog>(&ratio); }},
    };
    for (const Case& c : cases) {
        QStringList scripts;
        registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
            scripts << source;
            return AppleScriptReply{};
        });
        std::unique_ptr<QDialog> d = c.make();
        d->show();
        auto* help = d->findChild<QPushButton*>(QStringLiteral("help"));
        ASSERT_NE(help, nullptr) << c.anchor;
        help->click();
        QApplication::processEvents();
        registerAppleScriptHandler(QStringLiteral("Safari"), {});
        ASSERT_EQ(scripts.size(), 1) << c.anchor;
        EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/%1\"").arg(QString::fromLatin1(c.anchor))))
            << scripts[0].toStdString();
        EXPECT_TRUE(d->isVisible()) << c.anchor << ": the dialog stays open";
    }
}

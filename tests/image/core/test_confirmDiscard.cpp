// The discard question of an image: asked only while the image holds unsaved changes, named by
// its window's title; Ok sends Save As to the window, Cancel nothing. A Save As that did not save
// is told and answered, so that a caller keeps the changes.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "tests/support/alertRecorder.h"

#include <vector>

namespace {

// An image with a window of its own that records the commands it receives.
class WindowedImage : public BioImage {
public:
    bool unsaved = true;
    statusT saveAnswer = 0;
    std::vector<int64_t> windowCommands;
    bool holdsUnsavedChanges() override { return unsaved; }
    QString shownWindowTitle() const override { return QStringLiteral("cell 3 stack"); }
    statusT commandToWindow(int64_t code) override
    {
        windowCommands.push_back(code);
        return saveAnswer;
    }
};

// Answers every alert with its second button ("Cancel") and keeps the requests.
struct AlertCanceller {
    std::vector<AlertRequest> requests;
    AlertCanceller()
    {
        setAlertHandler([this](const AlertRequest& r) {
            requests.push_back(r);
            return true;
        });
    }
    ~AlertCanceller() { setAlertHandler({}); }
    AlertCanceller(const AlertCanceller&) = delete;
    AlertCanceller& operator=(const AlertCanceller&) = delete;
};

TEST(ConfirmDiscard, TheImageDocumentAloneHasNothingToLose)
{
    AlertRecorder alerts;
    BioImage image;
    EXPECT_FALSE(image.holdsUnsavedChanges());
    EXPECT_EQ(image.confirmDiscard(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST(ConfirmDiscard, NoQuestionWithoutUnsavedChanges)
{
    AlertRecorder alerts;
    WindowedImage image;
    image.unsaved = false;
    EXPECT_EQ(image.confirmDiscard(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_TRUE(image.windowCommands.empty());
}

TEST(ConfirmDiscard, OkSendsSaveAsToTheWindow)
{
    AlertRecorder alerts;
    WindowedImage image;
    EXPECT_EQ(image.confirmDiscard(), 0);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("Discard cell 3 stack?"));
    EXPECT_EQ(image.windowCommands, std::vector<int64_t>{30008});
}

TEST(ConfirmDiscard, CancelSendsNothing)
{
    AlertCanceller alerts;
    WindowedImage image;
    EXPECT_EQ(image.confirmDiscard(), 0);
    ASSERT_EQ(alerts.requests.size(), 1u);
    EXPECT_EQ(alerts.requests[0].style, AlertStyle::critical);
    EXPECT_TRUE(alerts.requests[0].withCancel);
    EXPECT_EQ(alerts.requests[0].text, QStringLiteral("Discard cell 3 stack?"));
    EXPECT_TRUE(image.windowCommands.empty());
}

// A Save As that did not save answers its status: a failed write is shown after the question, a
// cancelled save panel silently, a window that does not take Save As as not supported.
TEST(ConfirmDiscard, SaveAsThatDidNotSaveIsAnsweredAndShown)
{
    struct Case {
        statusT saveAnswer;
        int alertsShown;   // the question included
    };
    const Case cases[] = {{kErrDiskFull, 2}, {kErrCancel, 1}, {kErrNotSupported, 2}};
    for (const Case& c : cases) {
        AlertRecorder alerts;
        WindowedImage image;
        image.saveAnswer = c.saveAnswer;
        EXPECT_EQ(image.confirmDiscard(), c.saveAnswer);
        EXPECT_EQ(alerts.texts.size(), c.alertsShown) << c.saveAnswer;
        EXPECT_EQ(image.windowCommands, std::vector<int64_t>{30008});
    }
}

} // namespace

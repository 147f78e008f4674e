// The tracer's "Contents..." (Help menu, F1) in the program: its start page goes to the browser
// of the program's own help pages, which says so, naming the page, when no browser can be started.

#include "tests/app/tracerHelpContentsTest.h"

#include "app/BioImageWindow.h"
#include "app/neuronTracingGlue.h"
#include "core/qvStatus.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "platform/files/desktopOpenable.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/support/alertRecorder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

struct TracerHelpContentsTest : ::testing::Test {
    QTemporaryDir tracerData;
    QTemporaryDir resources;
    QString previousResources;
    std::function<bool()> previousCheck;
    TracerHelpUrls opened;
    void SetUp() override
    {
        nsResetTracerStartup();
        nsSetTracerDataRoot(tracerData.path());
        ApplicationNS::shared();
        BioImageWindow::install();
        installNeuronTracingGlue();
        ns_platform_set_print_handler([](const char*) {});
        previousResources = resourcesFolder();
        setResourcesFolder(resources.path());
        ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("QvNeuron/help")));
        QFile page(startPage());
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body>QvNeuron</body></html>");
        page.close();
        previousCheck = webBrowserCheck();
        // Whatever the desktop would start is kept here instead.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        webBrowserCheck() = previousCheck;
        setResourcesFolder(previousResources);
        ns_platform_set_print_handler({});
        nsResetTracerStartup();
        nsSetTracerDataRoot(QString());
    }
    QString startPage() const { return resources.filePath(QStringLiteral("QvNeuron/help/index.html")); }
    static void contents()
    {
        NsCommandContext c;
        c.command = 40034;
        ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
    }
};

} // namespace

// Without a browser the tracer's own opener handed the page to the desktop, which took it and
// showed nothing, and the tracer said nothing either.
TEST_F(TracerHelpContentsTest, contentsWithoutABrowserSaidNothing)
{
    webBrowserCheck() = [] { return false; };
    AlertRecorder alerts;
    contents();
    EXPECT_EQ(alerts.texts.join(QLatin1Char('\n')).toStdString(),
              "No web browser could be started to show the help page \"index.html\".");
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(TracerHelpContentsTest, contentsWithABrowserOpensTheStartPageAndSaysNothing)
{
    webBrowserCheck() = [] { return true; };
    AlertRecorder alerts;
    contents();
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.front(), QUrl::fromLocalFile(QFileInfo(startPage()).canonicalFilePath()));
}

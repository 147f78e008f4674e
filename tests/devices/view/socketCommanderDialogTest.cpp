// The server-address dialog under the offscreen platform, alone and as the commander's last
// resort when nothing answered.

#include "devices/SocketCommander.h"
#include "devices/view/SocketCommanderDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port where nothing listens.
uint16_t closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST(SocketCommanderDialogView, AnswersTheTypedAddress)
{
    struct Case {
        const char* typed;
        bool okPressed;
        const char* answer;
    };
    const Case cases[] = {{"  rig-pc ", true, "rig-pc"}, {"10.0.0.7", false, ""}, {"", true, ""}};
    for (const Case& c : cases) {
        const QString a = askServerAddress(nullptr, [&](SocketCommanderDialog& d) {
            EXPECT_EQ(d.address->objectName(), QStringLiteral("6"));
            d.address->setText(QString::fromLatin1(c.typed));
            (c.okPressed ? d.ok : d.cancel)->click();
            return d.result();
        });
        EXPECT_EQ(a, QString::fromLatin1(c.answer)) << c.typed;
    }
}

TEST(SocketCommanderDialogView, TheCommanderAsksOnlyWhenNothingAnswered)
{
    const uint16_t port = closedLoopbackPort();
    SocketCommander c;
    c.discoverySeconds = 0.05f;
    int asked = 0;
    const QString got = c.connectDialog(port, QString(), [&] {
        return askServerAddress(nullptr, [&](SocketCommanderDialog& d) {
            ++asked;
            d.cancel->click();
            return d.result();
        });
    });
    EXPECT_TRUE(got.isNull());
    EXPECT_EQ(asked, 1);
}

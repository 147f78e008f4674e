// The tracer's own help, shipped in the program's resources: the start page opened by
// "Contents..." and F1, and a page for each menu of both windows and each key group, every link
// leading to a page and a section that exist.
#include "lib/QvNeuron/ns/src/gui/nscommands.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace {

QString tracerHelpFolder() { return QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources/QvNeuron/help"); }

QString tracerHelpText(const QString& page)
{
    QFile f(QDir(tracerHelpFolder()).filePath(page));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString t = QString::fromUtf8(f.readAll());
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return t;
}

// The ids of a page's sections.
QSet<QString> tracerHelpIds(const QString& text)
{
    QSet<QString> ids;
    static const QRegularExpression id(QStringLiteral("id=\"([^\"]+)\""));
    for (auto m = id.globalMatch(text); m.hasNext();)
        ids.insert(m.next().captured(1));
    return ids;
}

} // namespace

// Every link of every page names a page that is there and, after a '#', a section of it.
TEST(TracerHelpPages, everyLinkLeadsToAPageAndASectionThatExist)
{
    const QStringList pages = QDir(tracerHelpFolder()).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_TRUE(pages.contains(QStringLiteral("index.html")));
    static const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)(#([^\"]*))?\""));
    int links = 0;
    for (const QString& page : pages) {
        const QString text = tracerHelpText(page);
        ASSERT_FALSE(text.isEmpty()) << page.toStdString();
        for (auto m = href.globalMatch(text); m.hasNext();) {
            const auto link = m.next();
            const QString target = link.captured(1).isEmpty() ? page : link.captured(1);
            ASSERT_TRUE(pages.contains(target)) << page.toStdString() << " -> " << target.toStdString();
            if (!link.captured(3).isEmpty()) {
                EXPECT_TRUE(tracerHelpIds(tracerHelpText(target)).contains(link.captured(3)))
                    << page.toStdString() << " -> " << target.toStdString() << "#" << link.captured(3).toStdString();
            }
            ++links;
        }
    }
    EXPECT_GT(links, 15);
}

// Each menu of the display window (but Help, which the start page describes) and of the 3-D
// window has its page, reached from the start page, and the page names every item and submenu
// of the menu's own level.
TEST(TracerHelpPages, eachMenuHasAPageNamingItsItems)
{
    const QString index = tracerHelpText(QStringLiteral("index.html"));
    struct MenuPage {
        const NsMenuTable* table;
        QString page;
    };
    std::vector<MenuPage> menus;
    for (const NsMenuTable& t : nsDisplayMenuTables())
        if (QString::fromUtf8(t.name) != QStringLiteral("helpMenu"))
            menus.push_back({&t, QString::fromUtf8(t.name).remove(QStringLiteral("Menu")) + QStringLiteral(".html")});
    for (const NsMenuTable& t : nsThreeDMenuTables())
        menus.push_back({&t, QStringLiteral("viewer3d.html")});
    ASSERT_EQ(menus.size(), 7u);
    for (const MenuPage& m : menus) {
        EXPECT_TRUE(index.contains(QStringLiteral("href=\"") + m.page)) << m.page.toStdString();
        const QString text = tracerHelpText(m.page);
        ASSERT_FALSE(text.isEmpty()) << m.page.toStdString();
        int depth = 0;
        for (size_t i = 0; i < m.table->count; ++i) {
            const NsMenuEntry& e = m.table->entries[i];
            if (e.kind == NsMenuEntry::SubmenuEnd) {
                --depth;
                continue;
            }
            if (e.kind != NsMenuEntry::Separator && depth == 0) {
                QString title = QString::fromUtf8(e.title);
                title.replace(QStringLiteral("&&"), QStringLiteral("&"));
                EXPECT_TRUE(text.contains(title) || text.contains(QString::fromUtf8(e.title)))
                    << m.page.toStdString() << ": " << e.title;
            }
            if (e.kind == NsMenuEntry::Submenu)
                ++depth;
        }
    }
    // The key groups.
    const QString keys = tracerHelpText(QStringLiteral("keys.html"));
    for (const char* group : {"modes", "commands", "adjust", "function"})
        EXPECT_TRUE(tracerHelpIds(keys).contains(QString::fromLatin1(group))) << group;
}

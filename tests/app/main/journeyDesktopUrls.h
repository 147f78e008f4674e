#pragma once
// What the program hands the desktop to open (the manual's pages go to the browser this way),
// kept for journeys to read instead of starting a browser.

#include <QList>
#include <QObject>
#include <QUrl>

class JourneyDesktopUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

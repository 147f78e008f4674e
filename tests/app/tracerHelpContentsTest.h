#pragma once
// What the program hands the desktop's opener, kept instead of starting a browser.

#include <QList>
#include <QObject>
#include <QUrl>

class TracerHelpUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

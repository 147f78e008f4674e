#pragma once
// A Dovek lab run written as the lab's program writes it: "<name>.pic" (a 160-byte lab header:
// the text "name*runs*5*frame ms*0", '@' at byte 99 for little-endian, the geometry at bytes
// 116-140; then each frame after one skipped row of 16-bit pixels) and "<name>.elc" (16-bit
// samples, `elcWords` of them; none written when negative).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

inline bool writeDovekRun(const QString& folder, const QString& name, int runs, int frameMs, int frames, int width,
                          int height, const std::function<int(int f, int i)>& pixel, int elcWords)
{
    QByteArray lab(160, '\0');
    const QByteArray text = QStringLiteral("cellrun*%1*5*%2*0").arg(runs).arg(frameMs).toLatin1();
    lab.replace(0, text.size(), text);
    lab[99] = '@';
    auto put16 = [&lab](int at, int v) {
        lab[at] = char(v & 0xff);
        lab[at + 1] = char((v >> 8) & 0xff);
    };
    put16(120, width);
    put16(122, frames * (height + 1));
    put16(124, 1);
    put16(126, 1);
    put16(138, height + 1);
    put16(140, 1);
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < width * (height + 1); ++i) {
            const int v = i < width ? 9999 : pixel(f, i - width);
            lab.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        }
    QFile pic(folder + QLatin1Char('/') + name + QStringLiteral(".pic"));
    if (!pic.open(QIODevice::WriteOnly) || pic.write(lab) != lab.size())
        return false;
    if (elcWords < 0)
        return true;
    QFile elc(folder + QLatin1Char('/') + name + QStringLiteral(".elc"));
    return elc.open(QIODevice::WriteOnly) && elc.write(QByteArray(2 * elcWords, '\1')) == 2 * elcWords;
}

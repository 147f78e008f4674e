#include "SeqImageArgus.h"

SeqImageArgus::SeqImageArgus() = default;
SeqImageArgus::~SeqImageArgus() = default;
statusT SeqImageArgus::openArgus(PacketLocation*, const fileT*, bool) { return imageFormatNotReadable(externalFormatName()); }

OlympusFV3000file::OlympusFV3000file() { formatCode = 16; }
OlympusFV3000file::~OlympusFV3000file() = default;
statusT OlympusFV3000file::openOlympus(PacketLocation*, const fileT*, bool, bool)
{
    return imageFormatNotReadable(QStringLiteral("Olympus FV3000"));
}

SeqImageOfficeFormat::SeqImageOfficeFormat() { formatCode = 15; }
SeqImageOfficeFormat::~SeqImageOfficeFormat() = default;
statusT SeqImageOfficeFormat::openOffice(const QUrl&) { return imageFormatNotReadable(QStringLiteral("Office document")); }

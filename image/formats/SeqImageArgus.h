#pragma once
// Readers of the argus sequences (".img"), Olympus FV3000 files (".oir") and the pictures of
// Office documents (".docx", ".xlsx", ".pptx").

#include "BioImageExternalFormat.h"

#include <QUrl>

class SeqImageArgus : public BioImageExternalFormat {
public:
    SeqImageArgus();
    ~SeqImageArgus() override;
    QString externalFormatName() override { return QStringLiteral("Argus format"); }
    // Reads an argus sequence; 270 until the decoding exists.
    statusT openArgus(PacketLocation* request, const fileT* paramFile, bool show);
};

class OlympusFV3000file : public BioImageExternalFormat {
public:
    OlympusFV3000file();
    ~OlympusFV3000file() override;
    statusT openOlympus(PacketLocation* request, const fileT* paramFile, bool a, bool b);
};

class SeqImageOfficeFormat : public BioImageExternalFormat {
public:
    SeqImageOfficeFormat();
    ~SeqImageOfficeFormat() override;
    statusT openOffice(const QUrl& url);
};

#pragma once
// The scripting models of the documents, image windows and A/D windows, made by the
// application delegate at launch. They carry no state of their own yet.

class DocumentModel {
public:
    virtual ~DocumentModel() = default;
};

class BioImageModel {
public:
    virtual ~BioImageModel() = default;
};

class AdModel {
public:
    virtual ~AdModel() = default;
};

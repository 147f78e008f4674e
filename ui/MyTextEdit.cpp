#include "ui/MyTextEdit.h"

#include <QStringDecoder>

#include <cstring>

#include "ui/TextViewNS.h"

MyTextEdit::~MyTextEdit() = default;

void MyTextEdit::appendString(const QString& text)
{
    if (text.isEmpty())
        return;
    if (textview)
        textview->appendText(text);
    isDirty_ = true;
}

void MyTextEdit::appendChars(int64_t count, const char* text)
{
    if (!text || count <= 0)
        return;
    const char* nul = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(count)));
    const qsizetype n = nul ? static_cast<qsizetype>(nul - text) : static_cast<qsizetype>(count);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8(QByteArrayView(text, n));
    if (utf8.hasError())
        return;
    appendString(s);
}

void MyTextEdit::appendCText(const char* text)
{
    if (!text)
        return;
    appendChars(static_cast<int64_t>(std::strlen(text)), text);
}

void MyTextEdit::clear()
{
    if (textview)
        textview->setPlainText(QString());
    isDirty_ = true;
}

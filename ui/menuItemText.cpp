#include "ui/menuItemText.h"

#include <cctype>
#include <cstring>

bool isValidUtf8(const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) { ++i; continue; }
        int extra;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        if (i + extra >= n) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000))
            return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

menuItemText parseMenuItemText(const char* text, bool literal, int key)
{
    menuItemText r;
    std::string s;
    if (text) {
        // Item texts once went through printf with no arguments, so "%%" means "%". Titles may
        // hold window or file names, so the text is never handed to a formatter: any other
        // percent sequence is kept as it stands.
        for (const char* p = text; *p; ++p) {
            if (p[0] == '%' && p[1] == '%') { s.push_back('%'); ++p; }
            else s.push_back(*p);
        }
    }
    if (literal) {
        for (char& c : s)
            if (c && std::strchr("!(/;<^", c)) c = '_';
    }
    int afterSlash = 0;
    bool slash = false;
    if (size_t k = s.find('/'); k != std::string::npos) {
        slash = true;
        afterSlash = k + 1 < s.size() ? static_cast<unsigned char>(s[k + 1]) : 0;
        s.resize(k);
    }
    if (size_t k = s.find('<'); k != std::string::npos) s.resize(k);
    if (size_t k = s.find('('); k != std::string::npos && k + 1 == s.size()) {
        s.resize(k);
        r.disabled = true;
    }
    if (key != 0) r.key = key;
    else if (slash && afterSlash < 128 && std::isalpha(afterSlash)) r.key = afterSlash;
    if (isValidUtf8(s)) r.title = s;
    return r;
}

QString shownAsWritten(const QString& title)
{
    QString shown = title;
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

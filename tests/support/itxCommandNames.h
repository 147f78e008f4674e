#pragma once
// The names an Igor Text file's X lines give to Igor Pro, read as Igor Pro reads its graph
// commands: the traces (waves) of Display, AppendToGraph, ErrorBars and the trace keywords of
// ModifyGraph, and the graphs of their /N= and /W= flags. Follows Igor's command syntax, not the
// program's writer, so that a test can check every wave a command names against the WAVES blocks.

#include <cctype>
#include <set>
#include <string>
#include <vector>

struct ItxCommandNames {
    std::set<std::string> waves;   // traces and the waves of error bars
    std::set<std::string> graphs;  // names after /N= and /W=
};

// The statements of an X line: split at ';' outside double-quoted text, blanks trimmed.
inline std::vector<std::string> itxStatements(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '\\' && i + 1 < line.size()) {
            cur += c;
            cur += line[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(cur);
    for (std::string& s : out) {
        const size_t a = s.find_first_not_of(" \t");
        const size_t b = s.find_last_not_of(" \t");
        s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    }
    return out;
}

inline bool itxNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The name that starts at `at` (letters, digits, underscores).
inline std::string itxNameAt(const std::string& s, size_t at)
{
    size_t end = at;
    while (end < s.size() && itxNameChar(s[end]))
        ++end;
    return s.substr(at, end - at);
}

inline ItxCommandNames itxCommandNames(const std::vector<std::string>& lines)
{
    // ModifyGraph keywords whose parenthesis holds a trace; the others (log, zero, freePos,
    // axisEnab ...) hold an axis.
    static const std::set<std::string> kTraceKeywords = {"rgb", "mode", "lsize", "lstyle", "marker",
                                                         "msize", "hbFill", "useMrkStrokeRGB", "offset"};
    ItxCommandNames out;
    for (const std::string& line : lines)
        for (const std::string& st : itxStatements(line)) {
            const std::string word = itxNameAt(st, 0);
            size_t at = word.size();
            // The flags: "/N=name", "/W=name", "/T=0", "/L=axis", "/C=(r,g,b)" ...
            auto skipFlags = [&] {
                for (;;) {
                    while (at < st.size() && st[at] == ' ')
                        ++at;
                    if (at >= st.size() || st[at] != '/')
                        return;
                    const std::string flag = itxNameAt(st, at + 1);
                    at += 1 + flag.size();
                    if (at < st.size() && st[at] == '=') {
                        ++at;
                        if (at < st.size() && st[at] == '(') {
                            at = st.find(')', at);
                            at = at == std::string::npos ? st.size() : at + 1;
                        } else {
                            const std::string value = itxNameAt(st, at);
                            if (flag == "N" || flag == "W")
                                out.graphs.insert(value);
                            at += value.size();
                        }
                    }
                }
            };
            if (word == "Display" || word == "AppendToGraph") {
                skipFlags();
                // Traces separated by commas or blanks, "vs" before the x wave, "as" before a title.
                std::string rest = st.substr(at);
                const size_t as = rest.find(" as ");
                if (as != std::string::npos)
                    rest = rest.substr(0, as);
                size_t i = 0;
                while (i < rest.size()) {
                    if (!itxNameChar(rest[i])) {
                        ++i;
                        continue;
                    }
                    const std::string name = itxNameAt(rest, i);
                    i += name.size();
                    if (name != "vs")
                        out.waves.insert(name);
                }
            } else if (word == "ModifyGraph") {
                skipFlags();
                for (size_t i = at; i < st.size(); ++i) {
                    if (!itxNameChar(st[i]) || (i > 0 && itxNameChar(st[i - 1])))
                        continue;
                    const std::string key = itxNameAt(st, i);
                    const size_t open = i + key.size();
                    if (open < st.size() && st[open] == '(' && kTraceKeywords.count(key))
                        out.waves.insert(itxNameAt(st, open + 1));
                }
            } else if (word == "ErrorBars") {
                skipFlags();
                while (at < st.size() && st[at] == ' ')
                    ++at;
                out.waves.insert(itxNameAt(st, at));
                const size_t w = st.find("wave=(");
                if (w != std::string::npos) {
                    size_t i = w + 6;
                    while (i < st.size() && st[i] != ')') {
                        const std::string name = itxNameAt(st, i);
                        if (!name.empty())
                            out.waves.insert(name);
                        i += name.empty() ? 1 : name.size();
                    }
                }
            }
        }
    return out;
}

// Whether `name` is a standard Igor Pro name: a letter, then letters, digits and underscores, at
// most 31 characters.
inline bool itxStandardName(const std::string& name)
{
    if (name.empty() || name.size() > 31 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!itxNameChar(c) || static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The quoted text that starts at `at` (at a double quote) as Igor Pro reads the string literal:
// "\"" and "\\" give the character after the backslash, any other backslash stays with its
// character (annotation codes such as "\Z20"). `end` gets the position after the closing quote.
inline std::string itxQuotedAt(const std::string& s, size_t at, size_t* end = nullptr)
{
    std::string out;
    size_t i = at + 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            if (s[i + 1] != '"' && s[i + 1] != '\\')
                out += '\\';
            out += s[++i];
            continue;
        }
        out += s[i];
    }
    if (end)
        *end = i < s.size() ? i + 1 : s.size();
    return out;
}

// The windows an Igor Text file's X lines make, the windows they name afterwards, and the titles
// and text-box texts they give, read as Igor Pro reads the commands: "DoWindow/C name" and
// "Display /N=name" make a window; "DoWindow/F", "DoWindow/T", "AppendToLayout" and the objects of
// "Layout" name one (the layout objects are graphs the file made); a title is the quoted text
// after " as " of Display and Layout, or after the name of "DoWindow/T"; a text box's text is the
// quoted text of "Textbox"/"TextBox".
struct ItxWindowCommands {
    std::vector<std::string> made;
    std::vector<std::string> named;
    std::vector<std::string> layoutObjects;
    std::vector<std::string> titles;
    std::vector<std::string> textBoxes;
};

inline ItxWindowCommands itxWindowCommands(const std::vector<std::string>& lines)
{
    ItxWindowCommands out;
    for (const std::string& line : lines)
        for (const std::string& st : itxStatements(line)) {
            const std::string word = itxNameAt(st, 0);
            size_t at = word.size();
            // The flags, each "/X" or "/X=value"; the values of /N= and /C= kept by letter.
            std::string flagN;
            bool flagC = false, flagF = false, flagT = false;
            for (;;) {
                while (at < st.size() && st[at] == ' ')
                    ++at;
                if (at >= st.size() || st[at] != '/')
                    break;
                const std::string flag = itxNameAt(st, at + 1);
                at += 1 + flag.size();
                flagC |= flag == "C";
                flagF |= flag == "F";
                flagT |= flag == "T";
                if (at < st.size() && st[at] == '=') {
                    ++at;
                    if (at < st.size() && st[at] == '(') {
                        const size_t close = st.find(')', at);
                        at = close == std::string::npos ? st.size() : close + 1;
                    } else {
                        const std::string value = itxNameAt(st, at);
                        if (flag == "N")
                            flagN = value;
                        at += value.size();
                    }
                }
            }
            while (at < st.size() && st[at] == ' ')
                ++at;
            const auto titleAfterAs = [&] {
                const size_t as = st.find(" as \"");
                if (as != std::string::npos)
                    out.titles.push_back(itxQuotedAt(st, as + 4));
            };
            if (word == "DoWindow") {
                // Everything up to the comma of "/T" (or the end): a name Igor refuses, a blank in
                // it, stays as it was sent.
                const size_t stop = st.find(',', at);
                std::string name = st.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
                name.erase(name.find_last_not_of(' ') + 1);
                if (flagC)
                    out.made.push_back(name);
                else if (flagF || flagT)
                    out.named.push_back(name);
                if (flagT && stop != std::string::npos) {
                    const size_t quote = st.find('"', stop);
                    if (quote != std::string::npos)
                        out.titles.push_back(itxQuotedAt(st, quote));
                }
            } else if (word == "Display") {
                if (!flagN.empty())
                    out.made.push_back(flagN);
                titleAfterAs();
            } else if (word == "Layout" || word == "AppendToLayout") {
                // Objects: names, each optionally followed by its rectangle and flags, up to " as ".
                std::string rest = st.substr(at);
                const size_t as = rest.find(" as ");
                if (as != std::string::npos)
                    rest = rest.substr(0, as);
                size_t i = 0;
                while (i < rest.size()) {
                    if (rest[i] == '(') {
                        const size_t close = rest.find(')', i);
                        i = close == std::string::npos ? rest.size() : close + 1;
                    } else if (rest[i] == '/') {
                        i += 1 + itxNameAt(rest, i + 1).size();
                        if (i < rest.size() && rest[i] == '=')
                            i += 1 + itxNameAt(rest, i + 1).size();
                    } else if (itxNameChar(rest[i])) {
                        const std::string name = itxNameAt(rest, i);
                        out.layoutObjects.push_back(name);
                        out.named.push_back(name);
                        i += name.size();
                    } else {
                        ++i;
                    }
                }
                if (word == "Layout")
                    titleAfterAs();
            } else if (word == "Textbox" || word == "TextBox") {
                const size_t quote = st.find('"', at);
                if (quote != std::string::npos)
                    out.textBoxes.push_back(itxQuotedAt(st, quote));
            }
        }
    return out;
}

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

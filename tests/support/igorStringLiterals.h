#pragma once
// Reads the quoted texts of an Igor Pro command by Igor's own rules, for tests that check that a
// text the program puts between quotes reaches Igor whole.

#include <string>
#include <vector>

// The string literals of an Igor command as Igor Pro reads them: a backslash before a double
// quote or a backslash stands for that character, \n, \r and \t for their control characters,
// and before anything else it stays (the annotation codes \s, \Z, \f). A literal still open at
// the end of the command is reported as "<open>".
inline std::vector<std::string> igorStringLiterals(const std::string& command)
{
    std::vector<std::string> out;
    size_t i = 0;
    while ((i = command.find('"', i)) != std::string::npos) {
        std::string text;
        bool closed = false;
        for (++i; i < command.size(); ++i) {
            const char c = command[i];
            if (c == '"') {
                closed = true;
                ++i;
                break;
            }
            if (c == '\\' && i + 1 < command.size()) {
                const char e = command[++i];
                switch (e) {
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                default: text += '\\'; text += e; break;
                }
                continue;
            }
            text += c;
        }
        out.push_back(closed ? text : std::string("<open>"));
    }
    return out;
}

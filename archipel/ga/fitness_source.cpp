/*
 * Reads a user's fitness text and searches it for printf calls. Both steps work on the text alone:
 * the reader turns blank content into a fault, and the search drops comments before looking for
 * the name followed by a parenthesis.
 */
#include "archipel/ga/fitness_source.h"

#include <algorithm>
#include <cctype>

#include "archipel/ga/user_file.h"

namespace {

bool onlyWhiteSpace(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

FitnessSource readFitnessSource(const std::string& path) {
    UserFile file = readUserFile(path);
    FitnessSource source{std::move(file.text), std::move(file.fault)};
    if (source.fault.empty() && onlyWhiteSpace(source.text)) source.fault = "empty";
    return source;
}

bool callsPrintf(const std::string& text) {
    std::string code;  // the text with its comments blanked out
    code.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
            code += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            // The search starts past the opening pair, so its star cannot also close the comment;
            // an unclosed comment swallows the rest of the text.
            i = std::min(text.find("*/", i + 2), text.size()) + 1;
            code += ' ';
        } else {
            code += text[i];
        }
    }
    const auto isNamePart = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::size_t at = code.find("printf"); at != std::string::npos;
         at = code.find("printf", at + 1)) {
        // Skips longer names that end in printf, such as sprintf.
        if (at > 0 && isNamePart(code[at - 1])) continue;
        std::size_t next = at + 6;
        while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next]))) ++next;
        if (next < code.size() && code[next] == '(') return true;
    }
    return false;
}

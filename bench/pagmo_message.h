// pagmo2's exceptions carry several lines (function, where, what); a
// message of bench's is one line, pagmo's own reason.
#ifndef BENCH_PAGMO_MESSAGE_H
#define BENCH_PAGMO_MESSAGE_H

#include <exception>
#include <string>

inline std::string pagmoMessage(const std::exception& error) {
    const std::string text = error.what();
    const auto what = text.find("what: ");
    std::string reason = what == std::string::npos ? text : text.substr(what + 6);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    for (char& c : reason)
        if (c == '\n') c = ' ';
    return reason;
}

#endif  // BENCH_PAGMO_MESSAGE_H

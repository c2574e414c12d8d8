/*
 * Makes input fit for quoting in a message: the cut comes first, then the escaping of what is
 * left.
 */
#include "common/MessageText.h"

namespace axf {

std::string showControlBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 32 && c != 127) {
            out += ch;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string cutForMessage(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return showControlBytes(text);
    // The limit counts input bytes, not output: under a limit of 40, 40 tabs give 80 characters,
    // and 41 tabs the same 80 and then the dots.
    std::string out = showControlBytes(text.substr(0, limit));
    out += "...";
    return out;
}

}  // namespace axf

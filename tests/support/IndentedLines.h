// A sink that keeps what a printer writes as lines of (indentation, text).
// The blanks that begin a line, written as blanks or as a count, are
// counted, not kept: a document 100,000 levels deep has an indentation
// quadratic in its depth (gigabytes of blanks), and the lines stay small.
// The text is read a run at a time (memchr, memcmp against a block of
// blanks), never a byte at a time, so that those gigabytes stay cheap in an
// unoptimised sanitizer build too.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Output.h"

namespace axf::testsupport {

using IndentedLine = std::pair<std::size_t, std::string>;

// How many blanks the text begins with.
inline std::size_t leadingBlanks(std::string_view text) {
    static constexpr std::size_t kBlock = 4096;
    static const std::array<char, kBlock> blanks = [] {
        std::array<char, kBlock> b{};
        b.fill(' ');
        return b;
    }();
    // Whole blocks of 4096 blanks, then of 512, 64, 8 and 1: fewer than
    // eight of each after the first.
    std::size_t n = 0;
    for (std::size_t step = kBlock; step > 0; step /= 8)
        while (text.size() - n >= step && std::memcmp(text.data() + n, blanks.data(), step) == 0) n += step;
    return n;
}

class IndentedLines : public Sink {
public:
    // Every line, the last one (after the last newline) included.
    const std::vector<IndentedLine>& lines() const { return lines_; }
    std::vector<IndentedLine>& lines() { return lines_; }

protected:
    void writeBeyond(std::string_view text) override {
        while (!text.empty()) {
            if (lines_.back().second.empty()) {
                const std::size_t blanks = leadingBlanks(text);
                lines_.back().first += blanks;
                text.remove_prefix(blanks);
                if (text.empty()) return;
            }
            const void* newline = std::memchr(text.data(), '\n', text.size());
            if (newline == nullptr) {
                lines_.back().second.append(text);
                return;
            }
            const std::size_t length = std::size_t(static_cast<const char*>(newline) - text.data());
            lines_.back().second.append(text.substr(0, length));
            lines_.emplace_back(0, "");
            text.remove_prefix(length + 1);
        }
    }
    void spacesBeyond(std::size_t n) override { lines_.back().first += n; }

private:
    std::vector<IndentedLine> lines_{{0, ""}};
};

}  // namespace axf::testsupport

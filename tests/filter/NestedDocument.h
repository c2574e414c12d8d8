// Test helper: random documents of nested elements, for the tests that read
// values across many text nodes.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>

namespace axf::testdoc {

// A <site> written in `steps` steps, each opening an <e> (always where none
// is open), closing one or neither, then, half the time, writing one of
// `texts`; the elements left open are closed at the end.
inline std::string nestedDocument(std::mt19937& rng, std::span<const std::string> texts, int steps) {
    std::string t = "<site>";
    int open = 0;
    for (int i = 0; i < steps; ++i) {
        const std::uint32_t r = rng() % 6;
        if (r < 3 || open == 0) {
            t += "<e>";
            ++open;
        } else if (r == 3) {
            t += "</e>";
            --open;
        }
        if (rng() % 2) t += texts[rng() % texts.size()];
    }
    for (; open > 0; --open) t += "</e>";
    return t + "</site>";
}

}  // namespace axf::testdoc

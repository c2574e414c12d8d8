// The whole-text verdict read piece after piece: the patterns it takes, and
// its verdicts against the search's own (the first match covers the text)
// over texts cut into pieces anywhere.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "regex/Regexp.h"
#include "regex/WholeTextMatch.h"

using namespace axf::regex;

namespace {

bool searchCoversWhole(const Regex& re, std::string_view text) {
    std::optional<MatchSpans> m = re.find(text);
    if (!m) return text.empty();
    return m->start == 0 && m->end == text.size();
}

// The verdict read in the given pieces; absent when the pattern is not taken.
std::optional<bool> piecewise(const Regex& re, const std::vector<std::string>& pieces) {
    std::optional<WholeTextMatcher> w = WholeTextMatcher::of(re);
    if (!w) return std::nullopt;
    WholeTextMatcher::State s = WholeTextMatcher::kStart;
    for (const std::string& p : pieces) {
        std::optional<WholeTextMatcher::State> n = w->advance(s, p);
        if (!n) return std::nullopt;
        s = *n;
    }
    return w->coversWhole(s);
}

Regex compiled(const std::string& pattern) {
    std::optional<Regex> re = Regex::compile(pattern);
    if (!re) throw std::runtime_error("pattern does not parse: " + pattern);
    return std::move(*re);
}

TEST(WholeTextMatch, TakesOnlyPatternsOfSingleCharactersWithoutSteps) {
    for (const char* p : {"a", ".*", "[A-Z].*", "(a|b)*c?", ".*a.*b.*c.*", "x*|y", ""})
        EXPECT_TRUE(WholeTextMatcher::of(compiled(p))) << p;
    // Steps, back references, assertions, elements of several characters.
    for (const char* p : {"a{2,3}", " x@(a)b", " x@(a)\\x", "^a", "a$", "\\bx", "ab|a", "a+?"})
        EXPECT_FALSE(WholeTextMatcher::of(compiled(p))) << p;
}

TEST(WholeTextMatch, VerdictsOfTheSearch) {
    struct Case {
        const char* pattern;
        std::vector<std::string> pieces;
        bool covers;
    };
    const std::vector<Case> cases = {
        {".*", {}, true},                     // an empty text passes
        {"a", {}, true},                      // whatever the pattern
        {".*", {"ab ", "c\n", "d "}, false},  // '.' stops at the line feed
        {".*", {"ab ", "c ", "d "}, true},
        {"(a|b)b", {"a", "b"}, true},
        {"x*|y", {"y"}, true},
        {"x*|y", {"x", "y"}, false},
        {"b", {"ab"}, false},      // the match starts later
        {"a", {"a", "a"}, false},  // the match ends early
        {"(a|b)*c", {"ab", "", "c"}, true},
        {"(a|b)*c", {"ab"}, false},  // a way goes on, none ends here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Regex re = compiled(c.pattern);
        std::string whole;
        for (const std::string& p : c.pieces) whole += p;
        EXPECT_EQ(searchCoversWhole(re, whole), c.covers);
        EXPECT_EQ(piecewise(re, c.pieces), std::optional<bool>(c.covers));
    }
}

// Random patterns over a few characters and random texts, cut at random.
std::string randomPattern(std::mt19937& rng, int depth) {
    static const char* atoms[] = {"a", "b", ".", "[ab]", "[^b]", " ", "[a-z]", "A"};
    static const char* suffixes[] = {"", "", "*", "+", "?", "*?", "+?", "??"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string out;
    const int items = 1 + pick(3);
    for (int i = 0; i < items; ++i) {
        std::string item;
        if (depth > 0 && pick(3) == 0) {
            item = "(" + randomPattern(rng, depth - 1);
            if (pick(2) == 0) item += "|" + randomPattern(rng, depth - 1);
            item += ")";
        } else {
            item = atoms[pick(8)];
        }
        out += item + suffixes[pick(8)];
    }
    if (depth > 0 && pick(4) == 0) out += "|" + randomPattern(rng, depth - 1);
    return out;
}

TEST(WholeTextMatch, RandomPatternsAgreeWithTheSearch) {
    std::mt19937 rng(162);
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string pattern = randomPattern(rng, 2);
        std::optional<Regex> re = Regex::compile(pattern);
        if (!re) continue;
        std::string text;
        const int length = int(rng() % 9);
        for (int i = 0; i < length; ++i) text += "ab \nA"[rng() % 5];
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 4);
            pieces.push_back(text.substr(at, n));
            at += n;
        }
        SCOPED_TRACE("pattern '" + pattern + "' text '" + text + "'");
        const std::optional<bool> v = piecewise(*re, pieces);
        if (!v) continue;  // not taken (lazy repetitions, runs of characters)
        EXPECT_EQ(*v, searchCoversWhole(*re, text));
        ++compared;
    }
    EXPECT_GT(compared, 500);
}

}  // namespace

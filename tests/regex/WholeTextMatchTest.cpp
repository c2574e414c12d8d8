// The whole-text verdict read piece after piece: the patterns it takes, and
// its verdicts against the search's own (the first match covers the text)
// over texts cut into pieces anywhere.
#include <gtest/gtest.h>

#include <map>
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

TEST(WholeTextMatch, TakesOnlyPatternsOfFixedWidthsWithoutSteps) {
    for (const char* p :
         {"a",          ".*",      "[A-Z].*",       "(a|b)*c?",        ".*a.*b.*c.*", "x*|y",     "",         "ab|a",
          ".*Milano.*", "M.*ano",  "[A-Z]+ilano.*", "[0-9]{4}",        "a{3,}",       "(ab){2}c", "(ab){2,}", "^a",
          "a$",         "\\bx\\B", "\\Aa\\Z",       "(?Multi_Line)^a$"})
        EXPECT_TRUE(WholeTextMatcher::of(compiled(p))) << p;
    // Steps, back references, runs longer than the limit.
    for (const char* p : {"a{2,3}", " x@(a)b", " x@(a)\\x", "a+?", "a{65}", "a{1000}"})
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
        // Runs of characters, known only once their last character is read.
        {".*Milano.*", {"via Mi", "lano 3"}, true},
        {".*Milano.*", {"via Mi", "lan", "o\n"}, false},
        {".*Milano", {"Milano", " x"}, false},
        {"M.*ano", {"Milano pi", "ano"}, true},
        {"(ab)*a", {"ab", "a"}, true},
        {"[0-9]{4}", {"20", "24"}, true},
        {"[0-9]{4}", {"202"}, false},
        // The first way through the pattern, not the longest: "ab" is
        // taken, and the match ends before "c".
        {"(ab|a)(bc)?", {"abc"}, false},
        {"(a|ab)(bc)?", {"a", "bc"}, true},
        {"(a|ab)(c|bcd)", {"abcd"}, true},
        // Tests of the place: '$' holds at the end of the text only (also
        // after a line feed), '^' at its start; in multi-line mode at the
        // ends of lines too.
        {".*Milano$", {"via Mi", "lano"}, true},
        {".*Milano$", {"Milano", " x"}, false},
        {".*Milano$", {"Milano\n"}, false},
        {"^M.*", {"Mi", "lano"}, true},
        {"a$|ab", {"ab"}, true},  // the first way fails at its test
        {"(a$|a)b?", {"ab"}, true},
        {"(a|a$)b?", {"a"}, true},
        {"(?Multi_Line)(a$|\n)*", {"a\na", "\n"}, true},
        {"(?Multi_Line)(^a|\n)*b", {"a\n", "a\nb"}, true},
        {"(?Multi_Line)(^a|\n|a)*", {"a\n", "aa"}, true},
        {"(?Multi_Line)(a$|a)*", {"aa\na"}, false},
        {"(?Multi_Line)a$", {"a\n"}, false},  // the match ends before the line feed
        {"(\\ba|a\\B)*", {"a", "a"}, false},
        {"(\\ba\\B|a\\b)*", {"aa"}, true},
        {"(\\ba*)*b", {"a", "ab"}, true},  // the test's thread is dropped once repeated
        {"(\\ba*| )*b", {"a a", " b"}, true},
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

// Random patterns over a few characters (runs of them among the atoms) and
// random texts; with `tests`, the branches may start or end with anchors and
// word-boundary tests stand among the items.
std::string randomPattern(std::mt19937& rng, int depth, bool tests = false) {
    static const char* atoms[] = {"a", "b", ".", "[ab]", "[^b]", " ", "[a-z]", "A", "ab", "ba", "aab", "a.", "[ab]{3}", "b{2}"};
    static const char* suffixes[] = {"", "", "", "*", "+", "?", "*?", "+?", "{2,}"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const char* starts[] = {"^", "\\A"};
    static const char* ends[] = {"$", "\\Z"};
    static const char* boundaries[] = {"\\b", "\\B"};
    std::string out;
    if (tests && pick(3) == 0) out += starts[pick(2)];
    const int items = 1 + pick(3);
    for (int i = 0; i < items; ++i) {
        std::string item;
        if (depth > 0 && pick(3) == 0) {
            item = "(" + randomPattern(rng, depth - 1, tests);
            if (pick(2) == 0) item += "|" + randomPattern(rng, depth - 1, tests);
            item += ")";
        } else {
            item = atoms[pick(14)];
        }
        if (tests && pick(5) == 0) item = boundaries[pick(2)] + item;
        out += item + suffixes[pick(9)];
    }
    if (tests && pick(3) == 0) out += ends[pick(2)];
    if (depth > 0 && pick(4) == 0) out += "|" + randomPattern(rng, depth - 1, tests);
    return out;
}

std::string randomText(std::mt19937& rng, int longest) {
    std::string text;
    const int length = int(rng() % unsigned(longest + 1));
    for (int i = 0; i < length; ++i) text += "aaabb \nA"[rng() % 8];
    return text;
}

// The text in pieces of up to three characters.
std::vector<std::string> randomPieces(std::mt19937& rng, const std::string& text) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 4);
        pieces.push_back(text.substr(at, n));
        at += n;
    }
    return pieces;
}

// A pattern with tests of the place, in multi-line mode one time in three.
std::string randomPatternWithTests(std::mt19937& rng) {
    const bool lines = rng() % 3 == 0;
    return (lines ? "(?Multi_Line)" : "") + randomPattern(rng, 2, true);
}

bool hasTest(const std::string& pattern) {
    return pattern.find_first_of("^$") != std::string::npos || pattern.find("\\b") != std::string::npos ||
           pattern.find("\\B") != std::string::npos || pattern.find("\\A") != std::string::npos ||
           pattern.find("\\Z") != std::string::npos;
}

TEST(WholeTextMatch, RandomPatternsWithTestsAgreeWithTheSearch) {
    std::mt19937 rng(2041);
    int compared = 0, withTests = 0, lines = 0;
    for (int round = 0; round < 12000; ++round) {
        const std::string pattern = randomPatternWithTests(rng);
        std::optional<Regex> re = Regex::compile(pattern);
        if (!re) continue;
        const std::string text = randomText(rng, 14);
        SCOPED_TRACE("pattern '" + pattern + "' text '" + text + "'");
        const std::optional<bool> v = piecewise(*re, randomPieces(rng, text));
        if (!v) continue;  // not taken (lazy or counted repetitions)
        EXPECT_EQ(*v, searchCoversWhole(*re, text));
        ++compared;
        withTests += hasTest(pattern);
        lines += hasTest(pattern) && pattern.starts_with("(?Multi_Line)");
    }
    EXPECT_GT(withTests, 2000) << compared;
    EXPECT_GT(lines, 800);
}

TEST(WholeTextMatch, RandomPatternsAgreeWithTheSearch) {
    std::mt19937 rng(162);
    int compared = 0, withRuns = 0;
    for (int round = 0; round < 8000; ++round) {
        const std::string pattern = randomPattern(rng, 2);
        std::optional<Regex> re = Regex::compile(pattern);
        if (!re) continue;
        const std::string text = randomText(rng, 14);
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 4);
            pieces.push_back(text.substr(at, n));
            at += n;
        }
        SCOPED_TRACE("pattern '" + pattern + "' text '" + text + "'");
        const std::optional<bool> v = piecewise(*re, pieces);
        if (!v) continue;  // not taken (lazy or counted repetitions)
        EXPECT_EQ(*v, searchCoversWhole(*re, text));
        ++compared;
        withRuns += pattern.find_first_of("{") != std::string::npos || pattern.find("ab") != std::string::npos ||
                    pattern.find("ba") != std::string::npos || pattern.find("a.") != std::string::npos;
    }
    EXPECT_GT(compared, 2000) << withRuns;
    EXPECT_GT(withRuns, 1000);
}

// A text of pieces in blocks, read again after removals of ranges of pieces
// as a caller does: the state after each block is kept by the state before
// it until a removal changes the block. Each verdict is the search's over
// the text that remains.
// Returns the number of verdicts compared.
int compareAfterRemovals(std::mt19937& rng, bool tests, int rounds) {
    int compared = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string pattern = tests ? randomPatternWithTests(rng) : randomPattern(rng, 2);
        std::optional<Regex> re = Regex::compile(pattern);
        if (!re) continue;
        std::optional<WholeTextMatcher> w = WholeTextMatcher::of(*re);
        if (!w) continue;
        constexpr std::size_t kBlocks = 6, kPiecesPerBlock = 5;
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < kBlocks * kPiecesPerBlock; ++i) pieces.push_back(randomText(rng, 3));
        std::vector<bool> removed(pieces.size(), false);
        // By block: the state after it, by the state before it.
        std::vector<std::map<WholeTextMatcher::State, WholeTextMatcher::State>> afterBlock(kBlocks);
        for (int removal = 0; removal < 8; ++removal) {
            std::string remaining;
            WholeTextMatcher::State s = WholeTextMatcher::kStart;
            bool grew = false;
            for (std::size_t b = 0; b < kBlocks && !grew; ++b) {
                if (auto it = afterBlock[b].find(s); it != afterBlock[b].end()) {
                    for (std::size_t i = b * kPiecesPerBlock; i < (b + 1) * kPiecesPerBlock; ++i)
                        if (!removed[i]) remaining += pieces[i];
                    s = it->second;
                    continue;
                }
                const WholeTextMatcher::State before = s;
                for (std::size_t i = b * kPiecesPerBlock; i < (b + 1) * kPiecesPerBlock && !grew; ++i) {
                    if (removed[i]) continue;
                    remaining += pieces[i];
                    std::optional<WholeTextMatcher::State> n = w->advance(s, pieces[i]);
                    grew = !n;
                    if (n) s = *n;
                }
                if (!grew) afterBlock[b][before] = s;
            }
            if (grew) break;
            SCOPED_TRACE("pattern '" + pattern + "' text '" + remaining + "'");
            EXPECT_EQ(w->coversWhole(s), searchCoversWhole(*re, remaining));
            ++compared;
            // Remove a range of pieces; the blocks it touches are read again.
            const std::size_t from = rng() % pieces.size();
            const std::size_t to = std::min(pieces.size(), from + 1 + rng() % 6);
            for (std::size_t i = from; i < to; ++i) {
                removed[i] = true;
                afterBlock[i / kPiecesPerBlock].clear();
            }
        }
    }
    return compared;
}

TEST(WholeTextMatch, RemovalsReadAgainAgreeWithTheSearch) {
    std::mt19937 rng(193);
    EXPECT_GT(compareAfterRemovals(rng, false, 800), 1500);
}

TEST(WholeTextMatch, RemovalsReadAgainWithTestsAgreeWithTheSearch) {
    std::mt19937 rng(2042);
    EXPECT_GT(compareAfterRemovals(rng, true, 1200), 1500);
}

}  // namespace

// The search of one start (Regex::findAtStart): the match that the whole
// search gives when it starts at the first character, and nothing when the
// first match starts later or there is none. Patterns without steps are read
// along the text as a list of waiting threads; the others, and lists that
// grow past their bound, are walked depth-first.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "regex/Execute.h"
#include "regex/Regexp.h"

using namespace axf::regex;

namespace {

Regex compiled(const std::string& pattern) {
    std::optional<Regex> re = Regex::compile(pattern);
    if (!re) throw std::runtime_error("pattern does not parse: " + pattern);
    return std::move(*re);
}

// What findAtStart must give: the whole search's match when it starts at 0.
void expectSameAsTheSearch(const Regex& re, const std::string& text) {
    std::optional<MatchSpans> whole = re.find(text);
    if (whole && whole->start != 0) whole.reset();
    const std::optional<MatchSpans> first = re.findAtStart(text);
    ASSERT_EQ(first.has_value(), whole.has_value());
    if (!first) return;
    EXPECT_EQ(first->start, 0u);
    EXPECT_EQ(first->end, whole->end);
    EXPECT_EQ(first->subexps, whole->subexps);
}

// Random patterns over a few characters: runs (some longer than any run the
// whole-text automaton takes), tests of the place, greedy, lazy and counted
// repetitions, alternatives, named sub-expressions and back references.
std::string randomPattern(std::mt19937& rng, int depth) {
    static const char* atoms[] = {"a",  "b",   ".",  "[ab]",    "[^b]",     " ",   "ab",
                                  "ba", "aab", "a.", "[ab]{3}", "[ab]{70}", "\\b", "${x}"};
    static const char* suffixes[] = {"", "", "", "*", "+", "?", "*?", "+?", "{2,}", "{1,3}"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string out;
    if (pick(6) == 0) out += "^";
    const int items = 1 + pick(3);
    for (int i = 0; i < items; ++i) {
        std::string item;
        if (depth > 0 && pick(3) == 0) {
            item = (pick(4) == 0 ? " x@(" : "(") + randomPattern(rng, depth - 1);
            if (pick(2) == 0) item += "|" + randomPattern(rng, depth - 1);
            item += ")";
        } else {
            item = atoms[pick(14)];
        }
        out += item + suffixes[pick(10)];
    }
    if (pick(6) == 0) out += "$";
    if (depth > 0 && pick(4) == 0) out += "|" + randomPattern(rng, depth - 1);
    return out;
}

// Texts near the patterns' runs: short ones, and ones around 70 characters.
std::string randomText(std::mt19937& rng) {
    std::string text;
    const unsigned length = rng() % 3 == 0 ? 60 + rng() % 20 : rng() % 15;
    for (unsigned i = 0; i < length; ++i) text += "aaabb \nA"[rng() % 8];
    return text;
}

TEST(SearchAtStart, RandomPatternsAgreeWithTheSearch) {
    std::mt19937 rng(319);
    int compared = 0, matched = 0, laterOrNone = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::string pattern = randomPattern(rng, 2);
        std::optional<Regex> re = Regex::compile(pattern);
        if (!re) continue;
        for (int t = 0; t < 3; ++t) {
            const std::string text = randomText(rng);
            SCOPED_TRACE("pattern '" + pattern + "' text '" + text + "'");
            expectSameAsTheSearch(*re, text);
            ++compared;
            (re->findAtStart(text) ? matched : laterOrNone) += 1;
        }
    }
    EXPECT_GT(matched, 2000) << compared;
    EXPECT_GT(laterOrNone, 3000);
}

TEST(SearchAtStart, PriorityOrderAcrossWaitingThreads) {
    struct Case {
        const char* pattern;
        const char* text;
        std::optional<std::size_t> end;
    };
    const std::string run70(70, 'a');
    const std::vector<Case> cases = {
        {"a|ab", "abc", 1},  // an END thread drops the ways after it
        {"ab|a", "abc", 2},  // a way before it that ends later wins
        {"(a|ab)(c|bcd)", "abcd", 4},
        {"(ab)*.*", "ababx", 5},
        {"(ab)*", "ababx", 4},
        {"(aab|a)*b", "aabab", 5},
        {"x", "ax", std::nullopt},  // the match starts later
        {"", "abc", 0},
        {"a*", "", 0},
        {"\\bb", "ab", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        const std::optional<MatchSpans> m = compiled(c.pattern).findAtStart(c.text);
        ASSERT_EQ(m.has_value(), c.end.has_value());
        if (m) {
            EXPECT_EQ(m->end, *c.end);
        }
        expectSameAsTheSearch(compiled(c.pattern), c.text);
    }
    // Runs longer than the whole-text automaton takes, waiting in the list
    // beside threads of single characters.
    for (const std::string& text : {run70 + "b", run70 + run70, run70 + "ab" + run70, std::string(200, 'a')})
        for (const char* pattern : {"(a{70})*.*", "(a{70})*a*b", ".*a{70}", "(aa)*a{70}(ab)*.*", "(a{70}|a)*b?"}) {
            SCOPED_TRACE(std::string(pattern) + " on " + text);
            expectSameAsTheSearch(compiled(pattern), text);
        }
}

// A loop that leaves, at every place, a thread waiting at each of the next
// 50 places, each on a position of its own that takes the character there
// (so that none is left out at once): the list outgrows its bound and the
// depth-first walk decides, with the same result.
TEST(SearchAtStart, ListPastItsBoundLeavesItToTheWalk) {
    std::string pattern = "(.";
    for (int k = 2; k <= 50; ++k) pattern += "|.{" + std::to_string(k) + "}ab";
    pattern += ")*c";
    const Regex re = compiled(pattern);
    for (const std::string& text : {std::string(300, 'a') + "c", std::string(300, 'a'), std::string(120, 'a') + "bc"}) {
        SCOPED_TRACE(text.size());
        expectSameAsTheSearch(re, text);
    }
    EXPECT_TRUE(re.findAtStart(std::string(300, 'a') + "c"));
}

// Several literal runs longer than the whole-text automaton takes leave, at
// every place, threads waiting at each place a run could end: the walk's work
// stays a small multiple of the text's length however many of them wait (the
// threads of a place are touched there, not while they wait), and the
// results are the depth-first walk's, on texts long enough for the list's
// order labels to be dealt out afresh many times.
TEST(SearchAtStart, WaitingRunsCostNothingWhileTheyWait) {
    std::string twelve = "(.*", loose = "(.";
    for (std::size_t i = 0; i < 12; ++i) {
        if (i > 0) twelve.append(".*");
        twelve.append(65 + i, 'a');
    }
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) loose.push_back('*');
        loose.append(65 + i, 'a');
    }
    const std::vector<std::string> patterns = {twelve + ")*a*", loose + ")*", twelve + ")*c", "(a{70}|.)*b(a{66}|.)*"};
    std::string mixed;
    for (int i = 0; i < 6000; ++i) mixed.push_back(i % 211 == 0 ? 'b' : 'a');
    const std::vector<std::string> texts = {std::string(6000, 'a'), std::string(6000, 'a').append(1, 'b'), mixed};
    for (const std::string& pattern : patterns) {
        const Regex re = compiled(pattern);
        for (const std::string& text : texts) {
            SCOPED_TRACE(pattern.substr(0, 40) + " on " + std::to_string(text.size()) + " characters");
            const std::uint64_t before = listWalkStepsMade();
            expectSameAsTheSearch(re, text);
            const std::uint64_t steps = listWalkStepsMade() - before;
            EXPECT_GT(steps, 0u);
            EXPECT_LT(steps, 120 * text.size());
        }
    }
}

}  // namespace

// A long run of "[a-z]*a" over a text of a's: at each place the thread holds
// about two positions per piece read so far, and every one of them merges into
// it. Its set is interned once a place, not once per position merged in, so
// the positions held stay within (pattern x text), not their square times the
// text.
TEST(SearchAtStart, MergedSuccessorsInternOneSetAPlace) {
    std::string pattern;
    for (int i = 0; i < 2048; ++i) pattern += "[a-z]*a";
    const Regex re = compiled(pattern);
    const std::string text(2060, 'a');
    const std::uint64_t before = positionsInterned();
    const std::optional<MatchSpans> first = re.findAtStart(text);
    const std::uint64_t held = positionsInterned() - before;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->end, text.size());
    EXPECT_LT(held, 4 * 4096 * text.size());
}

// Next sets kept as follow chains: the same next sets, counter and capture
// steps, and the same matches and captures as sets written out, on random
// patterns rich in pieces that may match nothing, counted repetitions and
// named groups; and long runs of such pieces compiled in time and memory
// linear in them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "common/LargeStack.h"
#include "regex/Regexp.h"
#include "regex/TextSyntaxParser.h"
#include "tests/regex/RegexTestUtil.h"

using namespace axf::regex;

namespace {

constexpr std::int64_t kAlwaysWritten = std::numeric_limits<std::int64_t>::max();

// Random patterns over {a, b}: runs of pieces that may match nothing, groups,
// alternation (with alternatives that may match nothing), stars, pluses and
// counts over groups, non-greedy forms, named groups, anchors.
class PatternMaker {
public:
    explicit PatternMaker(unsigned seed) : rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string atom(int depth) {
        static const char* leaves[] = {"a",     "b",    ".",       "[ab]",    "a*",    "b*",        "(a*)",
                                       "(a?)",  "(b?)", "(a|b)?",  "(a*|b)",  "a+",    "(ab)*",     "a{0,2}",
                                       "(a*?)", "b+?",  " n@(a*)", " m@(b?)", "a{2,}", "(b*){1,2}", " n@(a|b*)"};
        if (depth <= 0 || pick(3)) return leaves[pick(21)];
        std::string inner = branch(depth - 1);
        if (pick(3) == 0) (inner += '|') += branch(depth - 1);
        static const char* before[] = {"(", "(", "(", " n@(", " m@("};
        static const char* after[] = {"", "*", "+", "?", "*", "+", "{1,3}", "{0,2}", "{2,}", "*?", "+?", "{1,2}?", "{0,}"};
        std::string s = before[pick(5)];
        s += inner;
        s += ")";
        s += after[pick(13)];
        return s;
    }

    std::string branch(int depth) {
        std::string s;
        const int n = 1 + pick(6);
        for (int i = 0; i < n; ++i) s += atom(depth);
        return s;
    }

    std::string pattern() {
        std::string s = pick(6) == 0 ? "^" : "";
        s += branch(2);
        if (pick(4) == 0) (s += '|') += branch(1);
        if (pick(6) == 0) s += "$";
        return s;
    }

    std::string input() {
        std::string s;
        const int n = pick(9);
        for (int i = 0; i < n; ++i) s += "abba"[pick(4)];
        return s;
    }

private:
    std::mt19937 rng_;
};

CompiledRegex<char> compileWith(const std::string& pattern, std::int64_t budget) {
    std::optional<AbsTree<char>> tree = parseTextPattern(pattern, {}, {}, {});
    if (!tree) throw std::runtime_error("pattern does not parse: " + pattern);
    return compileTree<char>(*tree, true, budget);
}

TEST(FollowChains, SameSetsStepsAndMatchesAsWrittenOutSets) {
    PatternMaker make(20261214);
    int chained = 0, withSteps = 0, compared = 0, matched = 0, captured = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string pattern = make.pattern();
        if (!parseTextPattern(pattern, {}, {}, {})) continue;
        CompiledRegex<char> written = compileWith(pattern, kAlwaysWritten);
        CompiledRegex<char> chains = compileWith(pattern, 0);
        ASSERT_FALSE(written.automaton.followChains()) << pattern;
        ASSERT_EQ(chains.counterCount, written.counterCount) << pattern;
        if (const std::shared_ptr<const FollowChains>& fc = chains.automaton.followChains()) {
            ++chained;
            FollowChains::Scratch scratch;
            for (Pos p = 1; p < written.finalPosition; ++p) {
                const Node<char>& w = written.automaton.at(p);
                const Node<char>& c = chains.automaton.at(p);
                ASSERT_EQ(fc->unionOf({p}, scratch), w.nexts) << pattern << " position " << p;
                ASSERT_EQ(testutil::showSteps(c.counterSteps), testutil::showSteps(w.counterSteps))
                    << pattern << " position " << p;
                ASSERT_EQ(testutil::showSteps(c.captureSteps), testutil::showSteps(w.captureSteps))
                    << pattern << " position " << p;
                withSteps += !w.counterSteps.empty() || !w.captureSteps.empty();
            }
        }
        ASSERT_EQ(chains.startPositions, written.startPositions) << pattern;
        Program<char> want(std::move(written));
        Program<char> got(std::move(chains));
        for (int k = 0; k < 8; ++k) {
            const std::string input = make.input();
            const std::optional<MatchSpans> w = want.run(charSpan(input));
            ASSERT_EQ(testutil::showSpans(got.run(charSpan(input))), testutil::showSpans(w))
                << "pattern '" << pattern << "' input '" << input << "'";
            ++compared;
            matched += w.has_value();
            captured += w && !w->subexps.empty();
        }
    }
    // Most patterns take the chains, many with steps; matches, failures and
    // captures all occur.
    EXPECT_GT(chained, 2000);
    EXPECT_GT(withSteps, 2000);
    EXPECT_GT(matched, compared / 4);
    EXPECT_LT(matched, compared - compared / 20);
    EXPECT_GT(captured, compared / 10);
}

// A piece written 20,000 times, then b: written out, the next sets (and the
// exit sets of the counts, the continue sets of the groups) would hold 200
// million members; the chains hold one link per piece, and a search reads
// only the sets its steps reach.
TEST(FollowChains, LongRunOfPiecesThatMayMatchNothing) {
    struct Case {
        const char* piece;
        const char* span;  // over "xxaaaabb", captures included
    };
    const Case cases[] = {
        {"(a*)", "2..7"},
        {"(a{0,2})", "2..7"},
        {" g@(a*)", "2..7 g=2..6"},
    };
    // The pattern tree is 20,000 levels deep: it is numbered and compiled
    // on the large stack, as the tool compiles its patterns.
    auto compile = [](const char* piece, int n) {
        std::string pattern;
        for (int i = 0; i < n; ++i) pattern += piece;
        pattern += "b";
        return compileRegexpS(pattern, {}, {}, {});
    };
    axf::runWithLargeStack([&] {
        for (const Case& c : cases) {
            const int n = 20000;
            std::optional<CompiledRegex<char>> compiled = compile(c.piece, n);
            ASSERT_TRUE(compiled) << c.piece;
            ASSERT_TRUE(compiled->automaton.followChains()) << c.piece;
            EXPECT_EQ(compiled->startPositions.size(), std::size_t(n + 1)) << c.piece;
            // Searched with fewer pieces: beyond the sets, a thread's counters
            // and captures grow with their number.
            compiled = compile(c.piece, 400);
            ASSERT_TRUE(compiled->automaton.followChains()) << c.piece;
            Program<char> program(std::move(*compiled));
            EXPECT_EQ(testutil::showSpans(program.run(charSpan(std::string("xxaaaabb")))), c.span) << c.piece;
            EXPECT_EQ(testutil::showSpans(program.run(charSpan(std::string("aa")))), "no match") << c.piece;
        }
    });
}

}  // namespace

// Next sets kept as follow chains: the same sets and the same matches as next
// sets written out, on random patterns rich in pieces that may match nothing,
// and a long run of such pieces compiled in time and memory linear in it.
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
// alternation (with alternatives that may match nothing), stars and pluses over groups, anchors,
// and now and then a piece that the chains leave to the written-out sets (a
// non-greedy star, a count, a named group).
class PatternMaker {
public:
    explicit PatternMaker(unsigned seed) : rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string atom(int depth) {
        static const char* leaves[] = {"a",    "b",    ".",      "[ab]",   "a*", "b*",   "(a*)",
                                       "(a?)", "(b?)", "(a|b)?", "(a*|b)", "a+", "(ab)*"};
        if (depth <= 0 || pick(3)) return leaves[pick(13)];
        std::string inner = branch(depth - 1);
        if (pick(3) == 0) (inner += '|') += branch(depth - 1);
        static const char* after[] = {"", "*", "+", "?", "*", "+"};
        std::string s = "(";
        s += inner;
        s += ")";
        s += after[pick(6)];
        return s;
    }

    std::string branch(int depth) {
        std::string s;
        const int n = 1 + pick(6);
        for (int i = 0; i < n; ++i) s += atom(depth);
        return s;
    }

    std::string pattern(bool rare) {
        std::string s = pick(6) == 0 ? "^" : "";
        s += branch(2);
        if (pick(4) == 0) (s += '|') += branch(1);
        if (pick(6) == 0) s += "$";
        if (rare) {
            static const char* odd[] = {"(a*)*?", "a{1,2}", " n@(a*)", "b*?"};
            s += odd[pick(4)];
        }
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

TEST(FollowChains, SameSetsAndMatchesAsWrittenOutSets) {
    PatternMaker make(20261214);
    int chained = 0, compared = 0, matched = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string pattern = make.pattern(i % 7 == 0);
        if (!parseTextPattern(pattern, {}, {}, {})) continue;
        CompiledRegex<char> written = compileWith(pattern, kAlwaysWritten);
        CompiledRegex<char> chains = compileWith(pattern, 0);
        ASSERT_FALSE(written.automaton.followChains()) << pattern;
        if (const std::shared_ptr<const FollowChains>& fc = chains.automaton.followChains()) {
            ++chained;
            FollowChains::Scratch scratch;
            for (Pos p = 1; p < written.finalPosition; ++p)
                ASSERT_EQ(fc->unionOf({p}, scratch), written.automaton.at(p).nexts) << pattern << " position " << p;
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
        }
    }
    // Most patterns take the chains; matches and failures both occur.
    EXPECT_GT(chained, 2000);
    EXPECT_GT(matched, compared / 4);
    EXPECT_LT(matched, compared - compared / 20);
}

// (a*) written 20,000 times, then b: the written-out sets would hold 200
// million members; the chains hold one link per piece, and a search over a
// run of a's reads each step's next set once.
TEST(FollowChains, LongRunOfPiecesThatMayMatchNothing) {
    // The pattern tree is 20,000 levels deep: it is numbered and compiled
    // on the large stack, as the tool compiles its patterns.
    axf::runWithLargeStack([&] {
        const int n = 20000;
        std::string pattern;
        for (int i = 0; i < n; ++i) pattern += "(a*)";
        pattern += "b";
        std::optional<CompiledRegex<char>> c = compileRegexpS(pattern, {}, {}, {});
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->automaton.followChains());
        EXPECT_EQ(c->startPositions.size(), std::size_t(n + 1));
        Program<char> program(std::move(*c));
        const std::string input = std::string("xx").append(300, 'a').append("bb");
        EXPECT_EQ(testutil::showSpans(program.run(charSpan(input))), "2..303");
        const std::string noB(50, 'a');
        EXPECT_EQ(testutil::showSpans(program.run(charSpan(noB))), "no match");
    });
}

}  // namespace

// What an element of a text pattern takes, read from the byte tables made
// for the pattern (a run of literal bytes compared as one block) against the
// same pattern whose elements are read by calling their matchers: the same
// match, from every start and from the first alone, for classes, negated
// classes, dots, case-blind letters, bytes past 127 and runs that stop at the
// text's end.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "regex/Compile.h"
#include "regex/Execute.h"
#include "tests/regex/RegexTestUtil.h"

using namespace axf::regex;
using axf::regex::testutil::showSpans;

namespace {

// 35 times "ab": a literal run longer than any the whole-text automaton takes.
std::string longRun() {
    std::string run;
    for (int i = 0; i < 35; ++i) run += "ab";
    return run;
}
const std::string kRun = longRun();

void expectSameReads(const std::string& pattern, const std::vector<std::string>& texts) {
    std::optional<CompiledRegex<char>> c = compileRegexpS(pattern, {}, {}, {});
    ASSERT_TRUE(c) << pattern;
    const Program<char> called(*c, DeadEndPruning::WithinWalkCost, ElementReads::Matchers);
    const Program<char> tabled(std::move(*c));
    for (const std::string& text : texts) {
        SCOPED_TRACE(pattern + " on \"" + text + "\"");
        const CharSpan input = charSpan(text);
        EXPECT_EQ(showSpans(tabled.run(input)), showSpans(called.run(input)));
        EXPECT_EQ(showSpans(tabled.runAtStart(input)), showSpans(called.runAtStart(input)));
    }
}

TEST(ElementReads, TablesTakeWhatTheMatchersTake) {
    const std::vector<std::string> texts = {"",          "a",     "ab",          kRun,           kRun + "k", kRun.substr(1),
                                            kRun + kRun, "AbAB",  "caf\xc3\xa9", "\xc3\xa9\xff", "a\nb",     "x1 y2_",
                                            "ab ab\tab", "aaaab", "abc",         "ABABABAB",     "\x80\x7f "};
    struct Case {
        const char* pattern;
        const char* why;
    };
    const Case cases[] = {
        {"ab", "a literal run"},
        {"(?Case_Insensitive)ab", "a case-blind run: two bytes a place, no block compare"},
        {"caf\xc3\xa9.*", "a run ending in bytes past 127"},
        {"\xc3\xa9[\x80-\xff]*", "a class of high bytes"},
        {"a.b|a\nb", "a dot, which refuses the line feed"},
        {"[^a]+|[a-c]{2}", "negated and ranged classes"},
        {"\\w+\\s\\d", "shorthand classes"},
        {"(ab)*b?", "a short run looping"},
        {"(ab)*.*k", "a short run beside a dot"},
        {"a{70}|(ab){35}", "runs of 70 bytes, one literal"},
        {"[ab]{66}.*", "a run of classes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectSameReads(c.pattern, texts);
    }
    expectSameReads(kRun + "(ab)*.*", texts);
    expectSameReads("(ab)*" + kRun + ".*k", texts);
    expectSameReads("(?Case_Insensitive)" + kRun, {kRun, "AB" + kRun.substr(2), "aBAb" + kRun.substr(4)});
}

// Random patterns over the same characters, with texts near 70 bytes long
// and shorter than the runs.
TEST(ElementReads, RandomPatternsReadAlike) {
    static const char* atoms[] = {"a",  "b",  ".",  "[ab]",     "[^b]",      "[A-b]",      "\\s",     "\\w",
                                  "ab", "aB", "a.", "\xc3\xa9", "([ab]{3})", "((ab){35})", "(a{66})", "\\b"};
    static const char* suffixes[] = {"", "", "", "*", "+", "?", "*?", "{1,3}"};
    std::mt19937 rng(4217);
    auto pick = [&](unsigned n) { return rng() % n; };
    std::function<std::string(int)> pattern = [&](int depth) {
        std::string out;
        for (unsigned i = 0, n = 1 + pick(3); i < n; ++i) {
            if (depth > 0 && pick(3) == 0) {
                out.push_back('(');
                out.append(pattern(depth - 1));
                out.push_back('|');
                out.append(pattern(depth - 1));
                out.push_back(')');
            } else {
                out.append(atoms[pick(16)]);
            }
            out.append(suffixes[pick(8)]);
        }
        return out;
    };
    int compiledPatterns = 0;
    for (int round = 0; round < 300; ++round) {
        std::string p = pattern(2);
        if (pick(5) == 0) p = "(?Case_Insensitive)" + p;
        // A repetition of a place test, which the syntax refuses, is left out.
        if (!compileRegexpS(p, {}, {}, {})) continue;
        ++compiledPatterns;
        std::vector<std::string> texts;
        for (int k = 0; k < 8; ++k) {
            std::string text;
            const unsigned length = pick(3) == 0 ? 60 + pick(20) : pick(12);
            for (unsigned i = 0; i < length; ++i) text += "aabbAB \n\xc3\xa9"[pick(10)];
            texts.push_back(text);
        }
        texts.push_back(kRun);
        expectSameReads(p, texts);
    }
    EXPECT_GT(compiledPatterns, 200);
}

}  // namespace

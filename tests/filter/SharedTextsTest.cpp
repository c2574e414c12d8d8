// Stand-ins whose texts are pieces of one shared text: conditions read them
// in place, and read them as they read a text leaf of the same value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/ConditionCheck.h"
#include "filter/ConditionCheckInternal.h"
#include "xml/XML.h"

namespace {

using namespace axf::filter;

TEST(SharedTexts, RangeHashesAgreeWithTheHashOfTheText) {
    const std::string text = "alpha 12 beta  gamma 3.5 ";
    std::vector<std::uint64_t> prefix{0};
    for (char c : text) prefix.push_back(extendedHash(prefix.back(), std::string_view(&c, 1)));
    for (std::size_t from = 0; from <= text.size(); ++from)
        for (std::size_t to = from; to <= text.size(); ++to)
            EXPECT_EQ(rangeHash(prefix[to], prefix[from], to - from), textHash(std::string_view(text).substr(from, to - from)))
                << from << " " << to;
    EXPECT_NE(textHash("ab"), textHash("ba"));
    EXPECT_NE(textHash(""), textHash(" "));
}

// An element standing for "<e>joined</e>", read through the shared text,
// gets the verdicts of the element itself, under patterns and expressions,
// alone and one after another.
TEST(SharedTexts, StandInsReadAsTheirElements) {
    const std::string shared = "d 12 x 7 ";
    struct Case {
        std::size_t from, to;  // the value: shared[from, to)
    } cases[] = {{0, 1}, {2, 4}, {0, 8}, {5, 8}};
    const char* const conditionSets[][2] = {
        {"d.*", "X = X"}, {"[a-z0-9 ]*", "X < X"}, {".*x.*", "X > 3"}, {"[0-9]*", "X + 0 = X"}, {"", "let Y = c in X > Y"}};
    for (const Case& c : cases)
        for (const auto& set : conditionSets) {
            RuleConditions conditions;
            if (*set[0]) conditions.regexConditions.push_back(RegexCondition{"X", set[0]});
            conditions.expressionConditions.push_back(ExpressionCondition{set[1]});
            const std::string_view value = std::string_view(shared).substr(c.from, c.to - c.from);
            // The element as the document has it: its texts are the
            // value's words, one text node each.
            std::vector<const axf::xml::Tree*> words;
            for (std::size_t at = 0; at < value.size();) {
                const std::size_t end = std::min(value.find(' ', at), value.size());
                words.push_back(axf::xml::text(std::string(value.substr(at, end - at)) + "^" + std::to_string(10 + at)));
                at = end + 1;
            }
            const axf::xml::Tree* element = axf::xml::makeTree(axf::xml::ELNode{"e^2", {}}, words);
            const axf::xml::Tree* standIn =
                axf::xml::makeTree(axf::xml::ELNode{"e^2", {}}, std::vector<const axf::xml::Tree*>{axf::xml::text("^3")});
            SharedTexts texts;
            texts.insert(standIn, SharedText{value, std::string_view(shared).substr(c.from, c.to + 1 - c.from), textHash(value)});
            // How many values X keeps, checked alone and twice over.
            const auto verdict = [&](const axf::xml::Tree* t) {
                ConditionChecker checker(conditions, Polarity::Positive, {"X"});
                std::string kept;
                for (const Association& a : {Association{AssocTriple{"X", 1, {t}}}, Association{AssocTriple{"X", 1, {t, t}}}}) {
                    const std::optional<Association> checked = checker.verify(a);
                    kept += !checked           ? "rejected "
                            : checked->empty() ? "none "
                                               : std::to_string(checked->front().subtrees.size()) + " ";
                }
                return kept;
            };
            const std::string expected = verdict(element);
            SharedTextScope scope(&texts);
            EXPECT_EQ(verdict(standIn), expected) << value << " " << set[0] << " " << set[1];
        }
}

// Nested pieces of one long shared text, read outermost first by one
// checker as a chain of matches reads them (most end together), get the
// verdicts of text leaves of their tested texts.
TEST(SharedTexts, NestedPiecesOfALongTextReadAsTheirValues) {
    std::string shared;
    std::vector<std::size_t> starts;  // of each word
    for (int i = 0; i < 900; ++i) {
        starts.push_back(shared.size());
        if (i % 297 == 50) shared += 'x';
        shared += std::to_string(i) + ' ';
    }
    for (const char* pattern : {"[0-9 ]*", ".*7.*", "[0-9x]+ .*", "1.*", ".*x.*", "[0-9 ]*x.*", ".*9 ", ".*x[0-9]* [0-9 ]*"}) {
        SCOPED_TRACE(pattern);
        RuleConditions conditions;
        conditions.regexConditions.push_back(RegexCondition{"X", pattern});
        ConditionChecker inPlace(conditions, Polarity::Positive, {"X"});
        SharedTexts texts;
        int passed = 0;
        for (std::size_t i = 0; i < starts.size(); i += 3) {
            for (const std::size_t end : {shared.size(), starts[std::min(starts.size() - 1, i + 400)]}) {
                if (end <= starts[i]) continue;
                const std::string_view tested = std::string_view(shared).substr(starts[i], end - starts[i]);
                const std::string_view value = tested.substr(0, tested.size() - 1);
                const axf::xml::Tree* standIn =
                    axf::xml::makeTree(axf::xml::ELNode{"e^2", {}}, std::vector<const axf::xml::Tree*>{axf::xml::text("^3")});
                texts.insert(standIn, SharedText{value, tested, textHash(value)});
                ConditionChecker leaf(conditions, Polarity::Positive, {"X"});
                // A text leaf's text is tested as it is: the tested text.
                const bool expected =
                    leaf.verify(Association{AssocTriple{"X", 1, {axf::xml::text(std::string(tested) + "^4")}}})->size() == 1;
                SharedTextScope scope(&texts);
                const bool got = inPlace.verify(Association{AssocTriple{"X", 1, {standIn}}})->size() == 1;
                ASSERT_EQ(got, expected) << "from word " << i << ", " << tested.size() << " bytes";
                passed += got ? 1 : 0;
            }
        }
        EXPECT_GT(passed, 0);
    }
}

}  // namespace

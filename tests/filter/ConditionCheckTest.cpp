#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "filter/ConditionCheckInternal.h"
#include "tests/support/AssociationText.h"
#include "tests/support/TreeText.h"

namespace {

using namespace axf::filter;
using axf::testtree::showTrees;
using axf::testtree::tree;
using axf::xml::TreeList;

constexpr auto show = axf::testtree::showAssociation;

AssocTriple triple(std::string name, std::int64_t number, std::initializer_list<const char*> trees) {
    TreeList ts;
    for (const char* t : trees) ts.push_back(tree(t));
    return AssocTriple{std::move(name), number, ts};
}

RuleConditions regexes(std::vector<RegexCondition> rs) {
    RuleConditions c;
    c.regexConditions = std::move(rs);
    return c;
}

RuleConditions expressions(std::vector<ExpressionCondition> es) {
    RuleConditions c;
    c.expressionConditions = std::move(es);
    return c;
}

const std::vector<std::string> kXY = {"X", "Y", "Z"};

TEST(RegexCondition, AcceptanceTable) {
    struct Case {
        const char* pattern;
        const char* subtree;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"[0-9]+", "'2007^12'", true},
        {"[0-9]+", "'12a^12'", false},
        {"[0-9]+", "'a12^12'", false},
        {"[0-9]+", "year^11('2007^12')", false},  // tested as "2007 "
        {"[0-9]+\\s", "year^11('2007^12')", true},
        {"[0-9]+", "year^11", true},  // no text below: ""
        {"[0-9]+", "'^12'", true},    // empty text
        {"[a-z]*", "'Rome^12'", false},
        {"a|ab", "'ab^12'", false},
        {"ab|a", "'ab^12'", true},
        {"", "'x^12'", false},
        {"[0-9]+", "p^10(a^11('12^12'),b^13('34^14'))", false},
        {"[0-9\\s]+", "p^10(a^11('12^12'),b^13('34^14'))", true},
        {"[0-9]+\\s", "a^11('x\\^y^12')", false},
        {"x\\^y\\s", "a^11('x\\^y^12')", true},  // a '^' of the text is the text's
        // A text leaf's own text, unescaped: "x^y", "a\b", "a\\b".
        {"x\\^y", "'x\\^y^12'", true},
        {"a\\\\b", "'a\\b^12'", true},
        {"a\\\\b", "'a\\\\b^12'", true},
        {"a\\\\\\\\b", "'a\\\\b^12'", false},
        // Patterns the whole-text automaton does not take, searched from the
        // first character only: a match there that ends early, a match that
        // starts later, none.
        {"[0-9]{2,3}", "'123^12'", true},
        {"[0-9]{2,3}", "'1234^12'", false},
        {"[0-9]{2,3}", "'a12^12'", false},
        {"1+?", "'111^12'", false},
        {"1+?2", "'1112^12'", true},
        {" d@([0-9])${d}", "'11^12'", true},
        {" d@([0-9])${d}", "'12^12'", false},
        {"(ab){40}.*", "'ababababababababababababababababababababababababababababababababababababababababx^12'", true},
        {"(ab){40}", "'ababababababababababababababababababababababababababababababababababababababababx^12'", false},
        {"x(ab){40}", "'xababababababababababababababababababababababababababababababababababababababababab^12'", false},
        {"[0-9]{2,3}", "'^12'", true},  // an empty text passes
    };
    for (const auto& c : cases) {
        Association a{triple("X", 4, {c.subtree})};
        auto r = verifyConditions(a, regexes({{"X", c.pattern}}), Polarity::Positive, kXY);
        EXPECT_EQ(!r->empty(), c.passes) << c.pattern << " on " << c.subtree;
    }
}

TEST(RegexCondition, KeptSubtreesAndReplacements) {
    Association a{triple("X", 4, {"'2007^12'", "y^13('2007^14')", "'abc^15'"}), triple("Y", 6, {"'abc^20'"})};
    // Positive: a text stays as it is, a passing element becomes the text it
    // was tested on; other variables are untouched.
    EXPECT_EQ(show(verifyConditions(a, regexes({{"X", "[0-9]+\\s?"}}), Polarity::Positive, kXY)),
              "X:4:['2007^12','2007 '] Y:6:['abc^20']");
    // Negated: the document nodes themselves stay.
    EXPECT_EQ(show(verifyConditions(a, regexes({{"X", "[0-9]+\\s?"}}), Polarity::Negated, kXY)),
              "X:4:['2007^12',y^13('2007^14')] Y:6:['abc^20']");
    // A triple with no passing subtree goes; a condition on an unbound
    // variable changes nothing.
    EXPECT_EQ(show(verifyConditions(a, regexes({{"X", "z"}}), Polarity::Positive, kXY)), "Y:6:['abc^20']");
    EXPECT_EQ(show(verifyConditions(a, regexes({{"Z", "z"}}), Polarity::Positive, kXY)), show(a));
    // A second condition on the same variable tests the replacement.
    EXPECT_EQ(show(verifyConditions(a, regexes({{"X", "[0-9]+\\s"}, {"X", "2007 "}}), Polarity::Positive, kXY)),
              "X:4:['2007 '] Y:6:['abc^20']");
    // An empty association stays empty without any search.
    EXPECT_EQ(show(verifyConditions({}, regexes({{"X", "("}}), Polarity::Positive, kXY)), "");
}

// Subtrees bound again with a large piece in common (as after a removal
// elsewhere in them) are read piece by piece: the piece's verdict follows the
// text before it, and a passing element still becomes the text it was tested
// on. Patterns that cannot be read so are searched on the whole text.
TEST(RegexCondition, SubtreesSharingALargePiece) {
    using axf::xml::elem;
    using axf::xml::text;
    TreeList xs;
    std::string xsText;
    for (int i = 0; i < 20; ++i) {
        xs.push_back(text("x^" + std::to_string(100 + i)));
        xsText += "x ";
    }
    const auto* piece = axf::xml::makeTree(axf::xml::ELNode{"p^99", {}}, xs);
    const auto* first = elem("r^1", {text("a^2"), piece});
    const auto* second = elem("r^3", {piece});
    const auto* third = elem("r^4", {text("a^5"), elem("q^6"), piece, text("b^7")});
    const TreeList all = {first, second, third, piece};
    struct Case {
        const char* pattern;
        TreeList kept;
    };
    const std::vector<Case> cases = {
        {"a+\\s+(x+\\s+)*", {first}},
        {"(a+\\s+)?(x+\\s+)*", {first, second, piece}},
        {"a+\\s+(x+\\s+)*b+\\s+", {third}},
        {"(a+\\s+)?(x+\\s+)*(b+\\s+)?", {first, second, third, piece}},
        {"a+\\s+(x+\\s+){20}", {first}},  // counted: searched whole
        {"a (x )*", {first}},             // literal runs: searched whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Association a{AssocTriple{"X", 4, all}};
        std::optional<Association> r = verifyConditions(a, regexes({{"X", c.pattern}}), Polarity::Negated, kXY);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->empty() ? TreeList{} : r->front().subtrees, c.kept);
    }
    Association a{AssocTriple{"X", 4, {second, first}}};
    EXPECT_EQ(show(verifyConditions(a, regexes({{"X", "a+\\s+(x+\\s+)*"}}), Polarity::Positive, kXY)),
              "X:4:['a " + xsText + "']");
}

TEST(RegexCondition, AnIllegalPatternEndsTheRunNamingItWhenFirstApplied) {
    Association a{triple("X", 4, {"'abc^12'"})};
    try {
        verifyConditions(a, regexes({{"X", "a(b"}}), Polarity::Positive, kXY);
        ADD_FAILURE() << "no failure";
    } catch (const axf::Fatal& e) {
        EXPECT_NE(std::string(e.what()).find("\"a(b\""), std::string::npos) << e.what();
    }
    // Not applied: no subtree of the variable is tested.
    Association other{triple("Y", 4, {"'abc^12'"})};
    EXPECT_NO_THROW(verifyConditions(other, regexes({{"X", "a(b"}}), Polarity::Positive, kXY));
    // An empty tested text does not slip through an illegal pattern.
    for (const char* empty : {"'^12'", "year^11"}) {
        Association e{triple("X", 4, {empty})};
        EXPECT_THROW(verifyConditions(e, regexes({{"X", "a(b"}}), Polarity::Positive, kXY), axf::Fatal) << empty;
    }
}

TEST(ExpressionCondition, WorkedExamples) {
    Association one{triple("X", 4, {"'12^20'", "'7^21'", "'20^22'"}), triple("Y", 6, {"'rome^30'"})};
    EXPECT_EQ(show(verifyConditions(one, expressions({{"X > 10"}}), Polarity::Positive, kXY)), "X:4:['12','20'] Y:6:['rome^30']");
    EXPECT_EQ(show(verifyConditions(one, expressions({{"X > 100"}}), Polarity::Positive, kXY)), "Y:6:['rome^30']");

    Association two{triple("X", 4, {"'5^10'", "'15^11'"}), triple("Y", 7, {"'10^12'", "'20^13'"})};
    EXPECT_EQ(show(verifyConditions(two, expressions({{"X < Y"}}), Polarity::Positive, kXY)),
              "Y:7:['10','20','20'] X:4:['5','5','15']");
    // Negated: each kept document node once.
    EXPECT_EQ(show(verifyConditions(two, expressions({{"X < Y"}}), Polarity::Negated, kXY)),
              "Y:7:['10^12','20^13'] X:4:['5^10','15^11']");
}

TEST(ExpressionCondition, ConditionsApplyInListOrderAfterTheRegularExpressions) {
    Association a{triple("X", 4, {"'12^20'", "'7^21'", "'20^22'"}), triple("Y", 6, {"'rome^30'"})};
    // No variable in the text: never evaluated, even when it does not parse.
    EXPECT_EQ(show(verifyConditions(a, expressions({{"3 > > 2"}}), Polarity::Positive, kXY)), show(a));
    // A condition that removed X rejects the result when a later one needs X.
    EXPECT_EQ(show(verifyConditions(a, expressions({{"X > 100"}, {"X > 10"}}), Polarity::Positive, kXY)), "rejected");
    // Once the association is empty no later condition is looked at, not even
    // one on a variable the query lacks.
    Association onlyX{triple("X", 4, {"'12^20'"})};
    EXPECT_EQ(show(verifyConditions(onlyX, expressions({{"X > 100"}, {"Q > 1"}}), Polarity::Positive, kXY)), "");
    // Regular expressions first: 7 is gone before the expression sees X.
    RuleConditions both = expressions({{"X < 15"}});
    both.regexConditions = {{"X", "[0-9][0-9]"}};
    EXPECT_EQ(show(verifyConditions(a, both, Polarity::Positive, kXY)), "X:4:['12'] Y:6:['rome^30']");
    // An element without children has its name as value, with children its text.
    Association el{triple("X", 4, {"gold^20", "p^21('12^22')"})};
    EXPECT_EQ(show(verifyConditions(el, expressions({{"X = X"}}), Polarity::Positive, kXY)), "X:4:['gold','12']");
    EXPECT_EQ(show(verifyConditions(el, expressions({{"X > 3"}}), Polarity::Positive, kXY)), "X:4:['12']");
}

TEST(ExpressionCondition, BoundValuesNeverChangeTheCondition) {
    Association a{triple("X", 4, {"'0 in 1 > 0 #^20'", "'New York^21'", "'index^22'", "'12^23'", "' 12 ^24'"})};
    EXPECT_EQ(show(verifyConditions(a, expressions({{"X > 10"}}), Polarity::Positive, kXY)), "X:4:['12',' 12 ']");
    // The same variable takes the same value at every occurrence.
    Association b{triple("X", 4, {"'3^20'", "'4^21'"})};
    EXPECT_EQ(show(verifyConditions(b, expressions({{"X * X > 10"}}), Polarity::Positive, kXY)), "X:4:['4']");
    // Multi-letter names bind by their whole name.
    Association c{triple("City", 4, {"'Rome^20'", "'Oslo^21'"}), triple("Name", 5, {"'Rome^30'"})};
    EXPECT_EQ(show(verifyConditions(c, expressions({{"City = Name"}}), Polarity::Positive, {"City", "Name"})),
              "Name:5:['Rome'] City:4:['Rome']");
}

TEST(ExpressionCondition, AVariableTheQueryDoesNotDeclareEndsTheRun) {
    Association a{triple("X", 4, {"'12^20'"})};
    try {
        verifyConditions(a, expressions({{"Q > 1"}}), Polarity::Positive, kXY);
        ADD_FAILURE() << "no failure";
    } catch (const axf::Fatal& e) {
        EXPECT_STREQ(e.what(), "Attention: variable Qdoesn't exists.");
    }
    // Declared but unbound in this result: the result is rejected.
    EXPECT_EQ(show(verifyConditions(a, expressions({{"Y > 1"}}), Polarity::Positive, kXY)), "rejected");
}

// A tab or a line break written where the blank before match goes stays in
// the variable's name: the note quotes the condition on one line and says so.
TEST(RegexCondition, AControlCharacterInTheNameIsNamedOnOneLine) {
    const struct { std::string name, shown; } cases[] = {{"X\r", "X\\r"}, {"X\t", "X\\t"}, {"\nX", "\\nX"}};
    for (const auto& c : cases) {
        ConditionChecker checker(regexes({{c.name, "a.*\r"}}), Polarity::Positive, kXY);
        EXPECT_EQ(checker.unknownVariableNote(c.name),
                  "axfilter: the variable comes from the condition &" + c.shown +
                      " match a.*\\r&; the query has no variable of that name\naxfilter: hint: a variable name ends at the "
                      "first blank, and " +
                      c.shown + " holds a control character: write a blank between the variable and match")
            << c.shown;
    }
    // A name without control characters gets no hint.
    ConditionChecker plain(regexes({{"Q", "a"}}), Polarity::Positive, kXY);
    EXPECT_EQ(plain.unknownVariableNote("Q"),
              "axfilter: the variable comes from the condition &Q match a&; the query has no variable of that name");
    // A condition written without its variable (&match a&), or with a blank
    // before it (& X match .* &), is quoted as written, with a hint.
    const struct {
        const char *pattern, *written, *shown;
    } namelessCases[] = {{"a", "", "match a"}, {"", "", "match"}, {".* ", " X match .* ", " X match .* "}};
    for (const auto& [pattern, written, shown] : namelessCases) {
        ConditionChecker nameless(regexes({{"", pattern, written}}), Polarity::Positive, kXY);
        EXPECT_EQ(nameless.unknownVariableNote(""), "axfilter: the variable comes from the condition &" + std::string(shown) +
                                                        "&; the query has no variable of that name\naxfilter: hint: a "
                                                        "match condition begins with the variable it tests: &X match "
                                                        "[A-Z].*&")
            << shown;
    }
}

// One checker over many results, as a product's pairs are checked: every
// combination of values gets its own verdict, also past the number of
// combinations whose verdicts are kept.
TEST(ExpressionCondition, EveryCombinationOfManyResultsIsEvaluated) {
    ConditionChecker checker(expressions({{"X < Y"}}), Polarity::Positive, kXY);
    constexpr int kValues = 300;  // 90,000 combinations
    std::vector<const axf::xml::Tree*> values;
    // Built without a literal + a temporary string, on which g++ 12 warns
    // falsely (-Wrestrict) as this test is inlined.
    for (int i = 0; i < kValues; ++i)
        values.push_back(
            tree(std::string(1, '\'').append(std::to_string(i)).append("^").append(std::to_string(i + 10)).append("'").c_str()));
    int held = 0, wrong = 0;
    for (int x = 0; x < kValues; ++x)
        for (int y = 0; y < kValues; ++y) {
            // A combination that fails takes both variables' values away.
            const std::optional<Association> a =
                checker.verify({{"X", 4, {values[std::size_t(x)]}}, {"Y", 6, {values[std::size_t(y)]}}});
            const bool kept = a && a->size() == 2;
            held += kept;
            wrong += kept != (x < y);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(held, kValues * (kValues - 1) / 2);
}

// Two names of 200,000 values each, three pairs of them equal: the check
// meets the combinations that hold, never the forty billion that fail (one
// evaluated each would take hours).
TEST(ExpressionCondition, AComparisonOfTwoNamesReadsNotEveryCombination) {
    ConditionChecker checker(expressions({{"Y = X"}}), Polarity::Positive, kXY);
    constexpr int kValues = 200000;
    TreeList xs, ys;
    auto leaf = [](int value, int position) {
        return tree(
            std::string(1, '\'').append(std::to_string(value)).append("^").append(std::to_string(position)).append("'").c_str());
    };
    for (int i = 0; i < kValues; ++i) {
        xs.push_back(leaf(2 * i, i));
        // Odd values but for three copies of X's 1000.
        ys.push_back(leaf(i % 70000 == 7 ? 1000 : 2 * i + 1, kValues + i));
    }
    const std::optional<Association> a = checker.verify({{"X", 4, xs}, {"Y", 6, ys}});
    EXPECT_EQ(show(a), "X:4:['1000','1000','1000'] Y:6:['1000','1000','1000']");
}

// A one-variable condition over calls that each bring values met before and
// values new to the checker, a subtree bound twice, and equal texts in
// different subtrees: every bound subtree stays exactly when its value holds.
TEST(ExpressionCondition, OneVariableVerdictsFollowEachValueAcrossCalls) {
    ConditionChecker checker(expressions({{"X > 150"}}), Polarity::Negated, kXY);
    constexpr int kValues = 300;
    std::vector<const axf::xml::Tree*> values, twins;
    for (int i = 0; i < kValues; ++i) {
        const std::string text = std::string(1, '\'').append(std::to_string(i)).append("^");
        values.push_back(tree((text + std::to_string(i + 10) + "'").c_str()));
        twins.push_back(tree((text + std::to_string(i + 1000) + "'").c_str()));
    }
    int wrong = 0;
    for (int i = 0; i + 1 < kValues; ++i) {
        // Newest value first, then an old one, the newest again and its twin.
        const int older = (i * 7) % (i + 1);
        const TreeList bound = {values[std::size_t(i + 1)], values[std::size_t(older)], values[std::size_t(i + 1)],
                                twins[std::size_t(i + 1)]};
        const std::optional<Association> a = checker.verify({{"X", 4, bound}});
        TreeList expected;
        for (const axf::xml::Tree* t : bound)
            if (std::stoi(showTrees({t}).substr(2)) > 150) expected.push_back(t);
        const TreeList kept = a && !a->empty() ? a->front().subtrees : TreeList{};
        wrong += kept != expected;
    }
    EXPECT_EQ(wrong, 0);
}

// Thousands of values, numbered as they come: a text met again in another
// subtree, before or after the table of texts has grown, gets its number
// back; a text that differs only by blanks around it gets its own number,
// and reads as the same value.
TEST(ConditionValues, EachDistinctTextNumberedOnceWhateverItsSubtree) {
    ConditionValues values;
    constexpr int kValues = 5000;
    auto text = [](int i, const char* around, int position) {
        const std::string v = i % 3 == 0 ? std::to_string(i) : std::string("w").append(std::to_string(i));
        return tree(std::string(1, '\'')
                        .append(around)
                        .append(v)
                        .append(around)
                        .append("^")
                        .append(std::to_string(position))
                        .append("'"));
    };
    std::vector<int> ids;
    int wrong = 0;
    for (int i = 0; i < kValues; ++i) {
        ids.push_back(values.idOf(text(i, "", i + 10)));
        if (i > 0) wrong += values.idOf(text(i / 2, "", i + 100000)) != ids[std::size_t(i / 2)];
    }
    for (int i = 0; i < kValues; ++i) {
        const int id = ids[std::size_t(i)];
        wrong += values.idOf(text(i, "", i + 200000)) != id;
        const int padded = values.idOf(text(i, " ", i + 300000));
        wrong += padded == id || values.idOf(text(i, " ", i + 400000)) != padded;
        const ExpValue& v = values.value(padded);
        wrong += v.text != values.value(id).text || v.isNumber != (i % 3 == 0) || (v.isNumber && v.number != float(i));
    }
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(wrong, 0);
}

// A leaf's value is its label's first part unescaped, whether it is read in
// place (nothing escaped) or unescaped: equal values share their number
// whatever leaves they were read from.
TEST(ConditionValues, LeafValuesReadUnescaped) {
    ConditionValues values;
    struct Case {
        const char* leaf;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"'x\\^y^12'", "x^y"},   {"'x\\^y^13'", "x^y"},   {"'a\\\\b^14'", "a\\b"}, {"'a\\b^15'", "a\\b"},
        {"'plain^16'", "plain"}, {"'plain^17'", "plain"}, {"name^18", "name"},     {"'^19'", ""},
    };
    for (const auto& c : cases) {
        const int id = values.idOf(tree(c.leaf));
        EXPECT_EQ(values.value(id).text, c.value) << c.leaf;
        EXPECT_EQ(values.idOf(tree(c.leaf)), id) << c.leaf;
    }
    EXPECT_EQ(values.idOf(tree("'x\\^y^12'")), values.idOf(tree("'x\\^y^13'")));
    EXPECT_EQ(values.idOf(tree("'a\\\\b^14'")), values.idOf(tree("'a\\b^15'")));
    EXPECT_EQ(values.idOf(tree("'plain^16'")), values.idOf(tree("plain^20")));
}

// A value read without being kept reads as the numbered one: a text, a
// childless element (its name), texts several levels down joined by single
// blanks, an element with no text below, a number; read one after another,
// each stays valid until the next.
TEST(ConditionValues, AValueReadUnkeptIsTheNumberedValue) {
    const char* const subtrees[] = {
        "'12^3'", "b^4", "a^1('x^2',b^3('y^4'),c^5(d^6))", "a^1(b^2)", "a^1(b^2('7^3'))", "'w\\\\^x^9'", "a^1(' 2.5^2')",
    };
    ConditionValues numbered;
    for (const char* s : subtrees) {
        ConditionValues unkept;
        const axf::xml::Tree* t = tree(s);
        const ExpValue& expected = numbered.value(numbered.idOf(t));
        for (int twice = 0; twice < 2; ++twice) {
            const ExpValue v = unkept.valueUnkept(t);
            EXPECT_EQ(v.text, expected.text) << s;
            EXPECT_EQ(v.isNumber, expected.isNumber) << s;
            EXPECT_EQ(v.number, expected.number) << s;
        }
    }
    ConditionValues values;
    EXPECT_EQ(values.valueUnkept(tree("a^1('x^2',b^3('y^4'))")).text, "x y");
    EXPECT_EQ(values.valueUnkept(tree("b^4")).text, "b");
    EXPECT_TRUE(values.valueUnkept(tree("a^1(b^2('7^3'))")).isNumber);
}

// A name bound to the same long list of subtrees in result after result
// (every child of one element) is read and sorted once by a checker that
// checks them all: each result's verdict and kept values are those of a
// checker that sees it alone, whichever name the list binds, under each
// comparison, over numbers, words and both.
TEST(ExpressionCondition, LongListBoundAgainKeepsEachVerdict) {
    const std::vector<std::string> pool = {"1", "1.0", "2", "10", "3.5", "a", "ab", "b", "x y", "14", "9", "20", "07"};
    std::mt19937 rng(23408);
    int position = 100;
    auto leaf = [&] { return tree("'" + pool[rng() % pool.size()] + "^" + std::to_string(position++) + "'"); };
    for (const char* text : {"X = Y", "X < Y", "Y <= X", "X > Y", "Y >= X", "X + 1 = Y", "Y * 2 < X"}) {
        for (const bool listIsX : {true, false}) {
            TreeList list;
            for (int i = 0; i < 40; ++i) list.push_back(leaf());
            const RuleConditions conditions = expressions({{text}});
            ConditionChecker checker(conditions, Polarity::Positive, kXY);
            for (int round = 0; round < 30; ++round) {
                TreeList other;
                for (int k = static_cast<int>(rng() % 3) + 1; k > 0; --k) other.push_back(leaf());
                // Now and then another long list, or the list itself changed.
                TreeList bound = list;
                if (round % 7 == 3) bound.back() = leaf();
                Association a{AssocTriple{listIsX ? "X" : "Y", 4, bound}, AssocTriple{listIsX ? "Y" : "X", 6, other}};
                if (round % 2) std::swap(a[0], a[1]);
                EXPECT_EQ(show(checker.verify(a)), show(verifyConditions(a, conditions, Polarity::Positive, kXY)))
                    << text << " " << round;
            }
        }
    }
}

}  // namespace

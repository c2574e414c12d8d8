/*
 * Checks condition expressions from their text to a truth value: a lexer cuts tokens, a
 * table-driven parser reads them, and evaluation compares numbers or text. The earlier tests hand
 * evalExp whole texts with their let bindings inside. The later ones use ExpCondition, which keeps
 * the text apart from its values: names are given at construction, and holds takes one classified
 * value per name in the same order. Failures arrive as axf::Fatal, with a short fixed message in
 * what() and, for a parse error, the place and the expected tokens in note().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "filter/Exp.h"
#include "filter/ExpInternal.h"
#include "filter/ExpTable.h"

namespace {

using namespace axf::filter;
using K = ExpTokenKind;

// Indexes names by the numeric value of the token kind, so the array must keep the order in which
// ExpTokenKind declares its kinds. The text follows a colon when the token carries one: a number
// shows as F:10, an operator as plain >=.
std::string show(const std::vector<ExpToken>& ts) {
    static const char* const names[] = {"let", "in", "F",  "S", "V", "=", "<", "<=", ">",
                                        ">=",  "+",  "++", "-", "*", "/", "(", ")"};
    std::string out;
    for (const ExpToken& t : ts) {
        if (!out.empty()) out += ' ';
        out += names[int(t.kind)];
        if (!t.text.empty()) out += ":" + t.text;
    }
    return out;
}

TEST(ExpLexer, CutsLexemesUnderThePriorityPolicy) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    // Small letters let and in are cut off the front of a longer word, so letter gives let and
    // S:ter, while the capital in Index makes the whole word a variable. Operators are not cut
    // that way: +++ stays one word though ++ is an operator. A byte that no lexeme begins with
    // ends the list without an error, so a,b yields just S:a.
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\n ", ""},
        {"X>=10", "V:X >= F:10"},
        {"let X=abc in X=abc", "let V:X = S:abc in V:X = S:abc"},
        {"letter", "let S:ter"},
        {"lets", "let S:s"},
        {"index", "in S:dex"},
        {"inner", "in S:ner"},
        {"in5", "in F:5"},
        {"Index Let In", "V:Index V:Let V:In"},
        {"3rd a.b _x 1e5 Xy_2", "S:3rd S:a.b S:_x S:1e5 V:Xy_2"},
        {"12 3.5 007 1.2.3", "F:12 F:3.5 F:007 F:1.2.3"},
        {"=< =>", "= < = >"},
        {"a++b", "S:a ++ S:b"},
        {"a+++b", "S:a S:+++ S:b"},
        {"** -- //", "* * - - / /"},
        {"-5", "- F:5"},
        {"a,b", "S:a"},
        {"X = 5 # anything", "V:X = F:5"},
        {"(1+2)*3", "( F:1 + F:2 ) * F:3"},
        {"a\xA0"
         "b",
         "S:a S:b"},
        {"a\xC0"
         "b",
         "S:a"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(expTokenList(c.text)), c.tokens) << c.text;
}

TEST(ExpTable, FiguresOfTheAutomaton) {
    EXPECT_EQ(expTable.numStates, 62);
    EXPECT_EQ(expTable.numProductions, 27);
    // Stops the test when there is no conflict, since the loop below would then check nothing.
    ASSERT_GT(expTable.numConflicts, 0);
    // One state holds the conflict, between the text term and the factor on a
    // variable, settled for the factor on every comparison.
    for (int i = 0; i < expTable.numConflicts; ++i) {
        EXPECT_EQ(expTable.conflicts[i].state, expTable.conflicts[0].state);
        // A negative action is a reduction: -26 reduces by production 26.
        EXPECT_EQ(expTable.conflicts[i].chosen, -26);
    }
    // Five entries for one state, one for each comparison: =, <, <=, > and >=.
    EXPECT_EQ(expTable.numConflicts, 5);
}

TEST(ExpEval, WorkedExamples) {
    struct Case {
        const char* text;
        bool want;
    };
    // Equal operators group from the left: 8 / 4 / 2 is 2 / 2 = 1, where grouping from the right
    // would give 4. Division by zero does not fail: 1 / 0 is infinity, and 0 / 0 is NaN, which is
    // unequal even to itself. A bound number is read when used, so the shadowed X=1.2.3 does no
    // harm. In X = Y ++ Z with abc and xy, the mismatch settles the answer before the unbound Z is
    // looked up.
    const std::vector<Case> cases = {
        {"let X=12 in X > 10", true},
        {"let X=12 in X = 12.0", true},
        {"let X=007 in X = 7", true},
        {"let X=10 in let Y=4 in (X + Y) * 2 >= 28", true},
        {"let X=2 in 2 + 3 * X = 8", true},
        {"8 / 4 / 2 = 1", true},
        {"3 - 2 - 1 = 0", true},
        {"2 + 3 * 4 = 14", true},
        {"0.1 + 0.2 = 0.3", true},
        {"let X=0 in 1 / X > 1000", true},
        {"let X=0 in X / X = X / X", false},
        {"let X=1 in let X=2 in X = 2", true},
        {"let X=1.2.3 in let X=5 in X > 3", true},
        {"let X=rome in let Y=rome in X = Y", true},
        {"let X=a in let Y=b in X = Y", false},
        {"let X=abc in let Y=abd in X < Y", true},
        {"let X=ab in let Y=abc in X < Y", true},
        {"let X=b in let Y=abc in X > Y", true},
        {"let X=abc in let Y=abc in X >= Y", true},
        {"let X=abc in let Y=ab in let Z=c in X = Y ++ Z", true},
        {"let X=abc in let Y=xy in X = Y ++ Z", false},
        {"let A=x in let B=y in let C=z in A = B ++ C", false},
        {"3 > 2", true},
        {"let X=12 in X > 10 # anything", true},
    };
    for (const auto& c : cases) EXPECT_EQ(evalExp(c.text), c.want) << c.text;
}

TEST(ExpEval, FatalMessagesAndTheirOrder) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Parentheses group arithmetic but not a comparison, and comparisons do not chain. Two
    // variables must be bound to the same sort of value: 12 against abc is a parse error, not
    // false. An unbound Z in Y ++ Z is reported once Y matches the start of X, as ab does for abc.
    const std::vector<Case> cases = {
        {"let X=1.2.3 in X > 3", "Prelude.read: no parse"},
        {"1.2 + .5 = 3", "Prelude.read: no parse"},
        {"let X=abc in let Y=ab in X = Y ++ Z", "no var"},
        {"let X=ab in let Y=ab in X = Y ++ Z", "no var"},
        {"X > 3", "no var"},
        {"X = Y", "no var"},  // numeric without bindings
        {"let X=12 in let Y=abc in X = Y", "Parse error"},
        {"let X=abc in X = abc", "Parse error"},
        {"let X=Rome in X = X", "Parse error"},
        {"let X=letter in X = X", "Parse error"},
        {"let X=a b in X = X", "Parse error"},
        {"let X=5 in X", "Parse error"},
        {"let X=5 in", "Parse error"},
        {"", "Parse error"},
        {"1 < 2 < 3", "Parse error"},
        {"(1 < 2)", "Parse error"},
        {"X ++ Y = Z", "Parse error"},
        {"A = B ++ C", "Parse error"},
        {"let A=x in let B=y in let C=z in let D=w in A = B ++ C ++ D", "Parse error"},
        {"let X=a in X < Y ++ Z", "Parse error"},
        {"let X=1 in let Y=b in X = Y", "Parse error"},
        {"let X=b in let Y=1 in X = Y", "Parse error"},
        // "Parse error" before the number failure and the missing variable.
        {"let X=1.2.3 in X > Q >", "Parse error"},
    };
    for (const auto& c : cases) {
        try {
            evalExp(c.text);
            // Reached when evalExp returns normally; without it, a text that wrongly evaluates
            // would pass unnoticed.
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const axf::Fatal& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(ExpEval, SinglePrecisionArithmetic) {
    // 16777217 is not a float: it reads as 16777216.
    EXPECT_TRUE(evalExp("16777217 = 16777216"));
    EXPECT_TRUE(evalExp("99999999999999999999999999999999999999999 > 1000"));  // infinity
    EXPECT_EQ(readFloat("0.1"), 0.1f);
    // A 1 with 60 zeros is 1e60, beyond the float maximum of about 3.4e38, and reads as infinity
    // instead of failing.
    EXPECT_TRUE(std::isinf(readFloat("1" + std::string(60, '0'))));
    // This is 1e-61, below the smallest float above zero, so it reads as zero.
    EXPECT_EQ(readFloat("0." + std::string(60, '0') + "1"), 0.0f);
    // A point needs digits on both sides and may occur once.
    for (const char* bad : {".", ".5", "5.", "1..2", "1.2.3", ""}) EXPECT_THROW(readFloat(bad), axf::Fatal) << bad;
}

TEST(ExpValue, EachValueIsOneNumberOrOneWord) {
    struct Case {
        const char* raw;
        bool number;
        const char* text;
    };
    // Spaces around a number are dropped, but a word keeps its raw text, even when that text looks
    // like part of a condition. A value with a minus sign is a word, because the sign is a token
    // of its own and not part of a number.
    const std::vector<Case> cases = {
        {"12", true, "12"},
        {" 12 ", true, "12"},
        {"12.5", true, "12.5"},
        {"1.2.3", false, "1.2.3"},
        {".5", false, ".5"},
        {"New York", false, "New York"},
        {"0 in 1 > 0 #", false, "0 in 1 > 0 #"},
        {"", false, ""},
        {"-3", false, "-3"},
    };
    for (const auto& c : cases) {
        ExpValue v = classifyValue(c.raw);
        EXPECT_EQ(v.isNumber, c.number) << c.raw;
        EXPECT_EQ(v.text, c.text) << c.raw;
    }
}

// Gives raws to the condition in the order of its names. The pointers are taken in a second loop,
// after vals has stopped growing: a push_back may move the elements and would leave earlier
// pointers dangling.
bool holds(ExpCondition& c, const std::vector<std::string>& raws) {
    std::vector<ExpValue> vals;
    for (const auto& r : raws) vals.push_back(classifyValue(r));
    std::vector<const ExpValue*> ptrs;
    for (const auto& v : vals) ptrs.push_back(&v);
    return c.holds(ptrs);
}

TEST(ExpCondition, ValuesAreTokensNeverText) {
    ExpCondition gt("X > 10", {"X"});
    EXPECT_TRUE(holds(gt, {"12"}));
    EXPECT_FALSE(holds(gt, {"7"}));
    EXPECT_TRUE(holds(gt, {" 12 "}));
    // Values that would change the text's structure, or not parse, are words:
    // a numeric comparison with them is false.
    for (const char* v : {"0 in 1 > 0 #", "New York", "index", "Rome", "", "1.2.3", "-5", "+++"})
        EXPECT_FALSE(holds(gt, {v})) << v;
    // A comparison of variables reads numbers as numbers and anything else as
    // text.
    ExpCondition eq("X = Y", {"Y", "X"});
    // The names are Y, X, so Y is 12 and X is 12.0. They are equal as numbers although their texts
    // differ.
    EXPECT_TRUE(holds(eq, {"12", "12.0"}));
    EXPECT_TRUE(holds(eq, {"New York", "New York"}));
    EXPECT_FALSE(holds(eq, {"12", "New York"}));
    EXPECT_TRUE(holds(eq, {"letter", "letter"}));
    // A text condition takes every value as text.
    ExpCondition app("X = Y ++ Z", {"Z", "Y", "X"});
    // Z is 12, Y is abc and X is abc12. The number 12 is joined by its spelling, giving abc12.
    EXPECT_TRUE(holds(app, {"12", "abc", "abc12"}));
    EXPECT_TRUE(holds(eq, {"12", "12"}));
    ExpCondition gtText("X > Y", {"Y", "X"});
    // X is the second value. Its second byte is 0xE9, 233 unsigned and above z at 122; compared as
    // signed char it would be negative and the result false.
    EXPECT_TRUE(holds(gtText, {"bz", "b\xE9"}));  // bytes compare unsigned
    // Multi-letter names.
    ExpCondition city("City = Name", {"Name", "City"});
    EXPECT_TRUE(holds(city, {"Rome", "Rome"}));
    // A condition malformed whatever the values fails when first evaluated.
    ExpCondition bad("X > > 3", {"X"});
    EXPECT_THROW(holds(bad, {"1"}), axf::Fatal);
    ExpCondition noVar("X > Xa", {"X"});
    // Xa is a different name from X, so it has no value and evaluation fails.
    EXPECT_THROW(holds(noVar, {"1"}), axf::Fatal);
}

// Names come back once each, the last one met first: X < Y gives Y, then X. The text need not
// parse, as the case with and City shows. Callers must pass values in this same order when they
// use the result as a name list.
TEST(ExpCondition, VariablesOfAText) {
    EXPECT_EQ(expressionVariables("X < Y"), (std::vector<std::string>{"Y", "X"}));
    EXPECT_EQ(expressionVariables("X * X > 10"), (std::vector<std::string>{"X"}));
    EXPECT_EQ(expressionVariables("Price > 5 and City"), (std::vector<std::string>{"City", "Price"}));
    EXPECT_TRUE(expressionVariables("3 > 2").empty());
    // Z is bound inside the text, so it is not a name the caller has to supply.
    EXPECT_EQ(expressionVariables("let Z=5 in X > Z"), (std::vector<std::string>{"X"}));
}

// A text is read once for the run, under each list of names apart: the
// same text bound in another order, or read again, reads its own values.
TEST(ExpCondition, OneTextReadUnderEachListOfNames) {
    ExpCondition xy("X > Y", {"X", "Y"});
    ExpCondition yx("X > Y", {"Y", "X"});
    ExpCondition again("X > Y", {"X", "Y"});
    EXPECT_FALSE(holds(xy, {"1", "2"}));
    // Here Y is 1 and X is 2, so 2 > 1 holds. Sharing the reading of xy would compare 1 > 2
    // instead.
    EXPECT_TRUE(holds(yx, {"1", "2"}));
    EXPECT_FALSE(holds(again, {"1", "2"}));
    EXPECT_TRUE(holds(again, {"2", "1"}));
    // Names that run together with the text do not make another's key.
    ExpCondition one("X > 1", {"X"});
    ExpCondition two("X > 1", {"X", "Y"});
    EXPECT_TRUE(holds(one, {"2"}));
    // The extra name Y takes a value although the text does not use it.
    EXPECT_TRUE(holds(two, {"2", "5"}));
}

}  // namespace

namespace {

// The note of a condition that does not parse: the condition, the column of
// the token the parse stops at (the end, or a byte no lexeme begins with),
// and what it expected; a word out of place gets the hint about let.
TEST(ExpCondition, ParseErrorNoteSaysWhereAndWhat) {
    struct Case {
        const char* text;
        const char* note;
    };
    // Columns count from 1 and a line break takes one column: in X, line feed, >=, space, john,
    // the word begins at 6. An unreadable byte is named itself, although the lexer merely ends its
    // token list there.
    const Case cases[] = {
        {"X >= john",
         "axfilter: the condition &X >= john& does not parse: at column 6 of the condition, found \"john\" where it "
         "expects a number, a variable or \"(\"\naxfilter: hint: a word enters a comparison only through let: "
         "&let W = john in ...&"},
        {"X > > 3",
         "axfilter: the condition &X > > 3& does not parse: at column 5 of the condition, found \">\" where it "
         "expects a number, a variable or \"(\""},
        {"X > 3 +",
         "axfilter: the condition &X > 3 +& does not parse: found the end of the condition where it expects a "
         "number, a variable or \"(\""},
        {"X > $ 3",
         "axfilter: the condition &X > $ 3& does not parse: at column 5 of the condition, found '$', which a "
         "condition cannot hold where it expects"},
        // Line breaks and other control bytes of the condition are written
        // out, so that the note stays on its line.
        {"X\n>= john",
         "axfilter: the condition &X\\n>= john& does not parse: at column 6 of the condition, found \"john\" where it "
         "expects a number, a variable or \"(\"\naxfilter: hint:"},
        {"X >\r\x01 3",
         "axfilter: the condition &X >\\r\\x01 3& does not parse: at column 5 of the condition, found '\\x01', which a "
         "condition cannot hold where it expects"},
    };
    for (const Case& c : cases) {
        ExpCondition cond(c.text, {"X"});
        // The value is a plain number, so the failure can come only from the text of the
        // condition.
        ExpValue three = classifyValue("3");
        const ExpValue* values[] = {&three};
        try {
            cond.holds(values);
            ADD_FAILURE() << c.text << ": parsed";
        } catch (const axf::Fatal& e) {
            EXPECT_STREQ(e.what(), "Parse error") << c.text;
            // Compares only as many bytes as the expected note has, so some cases stop before the
            // list of expected tokens.
            EXPECT_EQ(e.note().substr(0, std::string(c.note).size()), c.note) << c.text;
        }
    }
}

}  // namespace

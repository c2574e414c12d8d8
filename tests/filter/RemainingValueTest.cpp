// Values of bound elements read by position as removals leave the document:
// the whole value where it is short, else a beginning that stands for it,
// and the verdicts of conditions over one name that read them must be those
// of the subtrees rebuilt after each removal.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "filter/ConditionCheckInternal.h"
#include "filter/Exp.h"
#include "filter/RemainingValue.h"
#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "tests/filter/NestedDocument.h"
#include "xml/XML.h"

namespace {

using namespace axf;

// A random document of nested elements whose texts mix words, numbers,
// long runs of digits, blanks and escaped characters.
std::string randomDocument(std::mt19937& rng, int elements) {
    const std::string texts[] = {"milano", "12",      "3.5",    "  ",   "ab c", "1234567890123456789",
                                 "7.",     "x&amp;y", "a^b\\c", "Zeta", ""};
    return testdoc::nestedDocument(rng, texts, elements);
}

const xml::Tree* nodeAt(const index::DocumentTree& d, std::int64_t p) {
    const std::string label = query::makeLabel(d.label(p), 2, p);
    return d.isText(p) ? xml::text(label) : xml::leafNode(xml::ELNode{label, {}});
}

TEST(RemainingValue, WholeOrABeginningThatStandsForTheRebuiltValue) {
    std::mt19937 rng(18601);
    int beginnings = 0;  // values read as a beginning that stands for them
    for (int round = 0; round < 20; ++round) {
        const index::IndexedDocument doc = index::parseText(randomDocument(rng, 120));
        const index::DocumentTree& d = doc.tree;
        query::RemovalOverlay overlay(d);
        for (int step = 0; step < 25; ++step) {
            for (std::int64_t p = overlay.skipRemoved(1); p <= d.last(1); p = overlay.skipRemoved(p + 1)) {
                if (d.isText(p) || d.last(p) == p) continue;
                for (std::size_t enough : {std::size_t(2), std::size_t(9), std::size_t(40)}) {
                    const std::optional<std::string> read = filter::remainingValue(overlay, p, enough);
                    const xml::Tree* rebuilt = overlay.currentSubtree(p);
                    if (rebuilt->isLeaf()) {  // no child left: read as its name
                        EXPECT_FALSE(read);
                        continue;
                    }
                    const std::string whole = filter::conditionValue(rebuilt);
                    const filter::ExpValue wholeValue = filter::classifyValue(whole);
                    if (!read) {  // only where the beginning could start a number
                        EXPECT_GT(wholeValue.text.size(), enough);
                        continue;
                    }
                    if (*read == whole) continue;
                    SCOPED_TRACE(whole);
                    ++beginnings;
                    EXPECT_GT(read->size(), enough);
                    EXPECT_EQ(wholeValue.text.substr(0, read->size()), *read);
                    EXPECT_FALSE(wholeValue.isNumber);
                    EXPECT_FALSE(filter::classifyValue(*read).isNumber);
                }
            }
            const std::int64_t p = overlay.skipRemoved(2 + std::int64_t(rng() % std::uint32_t(d.last(1) - 1)));
            if (p <= d.last(1)) overlay.remove(nodeAt(d, p), {});
        }
    }
    EXPECT_GT(beginnings, 100);
}

// What a check makes of Y: the positions it keeps, in order, "refused", or
// the failure it raises.
std::string checked(filter::ConditionChecker& checker, const xml::TreeList& bound) {
    try {
        std::optional<filter::Association> a = checker.verify(filter::Association{filter::AssocTriple{"Y", 2, bound}});
        if (!a || a->empty()) return "refused";
        std::string out;
        for (const xml::Tree* t : a->front().subtrees) out += std::to_string(query::labelNumber(t, 2)) + " ";
        return out;
    } catch (const Fatal& f) {
        return std::string("fails: ") + f.what();
    }
}

TEST(RemainingValue, ConditionsOverOneNameGiveTheVerdictsOfTheRebuiltSubtrees) {
    for (const char* condition :
         {"Y = Y", "Y < Y", "Y + 1 > 0", "Y > 3", "let A = milano in Y < A", "let A = mi in Y > A", "let A = 12 in Y = A",
          "let A = 12 in Y < A", "Y = Y ++ Y", "let A = 1 in Y = A ++ Y", "let A = mil in let B = ano in Y = A ++ B"}) {
        SCOPED_TRACE(condition);
        std::mt19937 rng(186);
        for (int round = 0; round < 6; ++round) {
            const index::IndexedDocument doc = index::parseText(randomDocument(rng, 80));
            const index::DocumentTree& d = doc.tree;
            filter::RuleConditions conditions;
            conditions.expressionConditions.push_back(filter::ExpressionCondition{condition});
            query::RemovalOverlay overlay(d);
            filter::ConditionChecker byPosition(conditions, filter::Polarity::Negated, {"Y"});
            byPosition.readAfterRemovals(&overlay);
            for (int step = 0; step < 30 && !overlay.rootRemoved(); ++step) {
                filter::ConditionChecker rebuilt(conditions, filter::Polarity::Negated, {"Y"});
                ASSERT_EQ(checked(byPosition, overlay.remainingNodesAlone(1)), checked(rebuilt, overlay.findSons(1)))
                    << "after " << step << " removals";
                const std::int64_t p = overlay.skipRemoved(2 + std::int64_t(rng() % std::uint32_t(d.last(1) - 1)));
                if (p <= d.last(1)) overlay.remove(nodeAt(d, p), {});
            }
        }
    }
}

// What a check makes of X and Y: the positions each keeps, in order,
// "refused", or the failure it raises.
std::string checkedPair(filter::ConditionChecker& checker, const xml::TreeList& xs, const xml::TreeList& ys) {
    try {
        std::optional<filter::Association> a =
            checker.verify(filter::Association{filter::AssocTriple{"X", 2, xs}, filter::AssocTriple{"Y", 3, ys}});
        if (!a) return "refused";
        std::string out;
        for (const filter::AssocTriple& t : *a) {
            out += t.name;
            for (const xml::Tree* s : t.subtrees) {
                out += ' ';
                out += std::to_string(query::labelNumber(s, 2));
            }
            out += "; ";
        }
        return out;
    } catch (const Fatal& f) {
        return std::string("fails: ") + f.what();
    }
}

// A top element over elements of a few texts each, which share long
// beginnings: "milano milano milano" and its variants.
std::string pairDocument(std::mt19937& rng) {
    const char* const texts[] = {"milano milano milano",
                                 "milano milano milano b",
                                 "milano milano milanoa",
                                 "milano milano",
                                 "12",
                                 "ab c",
                                 "milano milano milano milano milano milano c"};
    std::string t = "<site>";
    for (int i = 0; i < 5; ++i) {
        t += "<e>";
        for (int j = int(rng() % 4); j > 0; --j) t += std::string("<e>") + texts[rng() % 7] + "</e>";
        if (rng() % 3 == 0) t += texts[rng() % 7];
        t += "</e>";
    }
    return t + "</site>";
}

// X bound to the children of the top element, Y to their children: an
// element and its first child often share a long beginning, which a
// comparison of the two reads past.
TEST(RemainingValue, ConditionsOverTwoNamesGiveTheVerdictsOfTheRebuiltSubtrees) {
    for (const char* condition : {"X < Y", "X = Y", "Y >= X", "X = Y ++ Y", "Y = X ++ X", "let A = milano in X = A ++ Y",
                                  "let A = milano in Y = X ++ A", "X + 1 > Y"}) {
        SCOPED_TRACE(condition);
        std::mt19937 rng(2142);
        for (int round = 0; round < 12; ++round) {
            const index::IndexedDocument doc = index::parseText(round % 2 ? pairDocument(rng) : randomDocument(rng, 80));
            const index::DocumentTree& d = doc.tree;
            filter::RuleConditions conditions;
            conditions.expressionConditions.push_back(filter::ExpressionCondition{condition});
            query::RemovalOverlay overlay(d);
            filter::ConditionChecker byPosition(conditions, filter::Polarity::Negated, {"X", "Y"});
            byPosition.readAfterRemovals(&overlay);
            for (int step = 0; step < 30 && !overlay.rootRemoved(); ++step) {
                filter::ConditionChecker rebuilt(conditions, filter::Polarity::Negated, {"X", "Y"});
                const xml::TreeList xs = overlay.remainingNodesAlone(1), rebuiltXs = overlay.findSons(1);
                xml::TreeList ys, rebuiltYs;
                for (const xml::Tree* x : xs) {
                    const std::int64_t p = query::labelNumber(x, 2);
                    if (d.isText(p)) continue;
                    for (const xml::Tree* y : overlay.remainingNodesAlone(p)) ys.push_back(y);
                    for (const xml::Tree* y : overlay.findSons(p)) rebuiltYs.push_back(y);
                }
                ASSERT_EQ(checkedPair(byPosition, xs, ys), checkedPair(rebuilt, rebuiltXs, rebuiltYs))
                    << "after " << step << " removals";
                const std::int64_t p = overlay.skipRemoved(2 + std::int64_t(rng() % std::uint32_t(d.last(1) - 1)));
                if (p <= d.last(1)) overlay.remove(nodeAt(d, p), {});
            }
        }
    }
}

}  // namespace

// Conditions over bound elements read by position after removals, on the
// shapes where that reading changes its way: elements nested deeper than the
// pieces of children are followed (read node by node below), large elements
// inside small ones, texts whose labels need escaping, attribute elements,
// and expression conditions over the same names. Each verdict must be the
// one a checker gives the subtrees rebuilt after the same removals.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "xml/XML.h"

namespace {

using namespace axf;
using filter::Association;
using filter::AssocTriple;
using filter::ConditionChecker;

// Items whose descriptions hold a chain of `depth` parlist/listitem pairs
// over `width` children: texts (some with '^', '\', entities and CDATA) and
// small lists, so that every element of the chain holds hundreds of nodes.
std::string chainSite(int depth, int width, std::uint32_t seed) {
    const char* const texts[] = {"a", "b", "ab", "a^b", "a\\b", "q&amp;r", "<![CDATA[c<d]]>", "b a", "20", "Milano"};
    std::mt19937 rng(seed);
    std::string t = "<site><item id=\"x^y\"><name>b</name></item>";
    for (int item = 0; item < 2; ++item) {
        t += "<item><description>";
        for (int i = 0; i < depth; ++i) t += "<parlist><listitem>";
        for (int i = 0; i < width; ++i) {
            const char* text = texts[rng() % 10];
            if (rng() % 4 == 0)
                t += std::string("<parlist><listitem><text>") + text + "</text><text>b</text></listitem></parlist>";
            else
                t += std::string("<text>") + text + "</text>";
        }
        for (int i = 0; i < depth; ++i) t += "</listitem></parlist>";
        t += "</description></item>";
    }
    return t + "<item><name>a</name></item></site>";
}

// The positions of each name's kept subtrees, in order ("refused" when the
// conditions refuse, the message when a condition fails on a value).
std::string keptPositions(ConditionChecker& checker, const xml::TreeList& bound) {
    std::optional<Association> a;
    try {
        a = checker.verify(Association{AssocTriple{"Y", 2, bound}, AssocTriple{"Z", 3, bound}});
    } catch (const Fatal& f) {
        return f.what();
    }
    if (!a) return "refused";
    std::string out;
    for (const AssocTriple& t : *a) {
        out += t.name;
        for (const xml::Tree* s : t.subtrees) {
            out += ' ';
            out += std::to_string(query::labelNumber(s, 2));
        }
        out += '\n';
    }
    return out;
}

const xml::Tree* nodeAt(const index::DocumentTree& d, std::int64_t p) {
    const std::string label = query::makeLabel(d.label(p), 2, p);
    return d.isText(p) ? xml::text(label) : xml::leafNode(xml::ELNode{label, {}});
}

TEST(RemovedSubtreeReview, DeepAndWideElementsFollowEveryRemoval) {
    struct Case {
        int depth, width;
        const char* pattern;
        const char* expression;  // over Z, or none
    };
    // Patterns whose verdict turns with nearly every removal (the parity of
    // the texts, of some of them) as well as the usual ones.
    const Case cases[] = {
        {1, 300, "([^ ]* [^ ]* )*", nullptr},
        {3, 300, "(([^a ]* )*a ([^a ]* )*a )*([^a ]* )*", "Z = a"},
        {4, 300, "([^ ]* [^ ]* )*", nullptr},
        {5, 300, ".*a^b.*", "Z > 20"},
        {6, 200, "([^ ]* [^ ]* )*", "Z = Y"},
        {9, 300, "(([^a ]* )*a ([^a ]* )*a )*([^a ]* )*", nullptr},
        {5, 300, "[^&]*", nullptr},
        {4, 300, ".*c<d.*", "Z < b"},
        {12, 100, "([^ ]* [^ ]* )*", nullptr},
        {7, 300, ".", nullptr},
        {2, 600, "[^\\\\]*", "Z + 1 > 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " depth " + std::to_string(c.depth));
        const index::IndexedDocument doc = index::parseText(chainSite(c.depth, c.width, std::uint32_t(c.depth * 31 + c.width)));
        const index::DocumentTree& d = doc.tree;
        filter::RuleConditions conditions;
        conditions.regexConditions.push_back(filter::RegexCondition{"Y", c.pattern});
        if (c.expression) conditions.expressionConditions.push_back(filter::ExpressionCondition{c.expression});
        query::RemovalOverlay overlay(d);
        ConditionChecker byPosition(conditions, filter::Polarity::Negated, {"Y", "Z"});
        byPosition.readAfterRemovals(&overlay);
        std::mt19937 rng(11);
        const std::int64_t last = d.last(1);
        for (int step = 0; step < 120; ++step) {
            ConditionChecker rebuilt(conditions, filter::Polarity::Negated, {"Y", "Z"});
            ASSERT_EQ(keptPositions(byPosition, overlay.remainingNodesAlone(1)), keptPositions(rebuilt, overlay.findSons(1)))
                << "after " << step << " removals";
            // Mostly a leaf deep in the chain; now and then a node anywhere
            // (an element of the chain takes everything below it).
            std::int64_t p = 2 + std::int64_t(rng() % std::uint32_t(last - 1));
            if (step % 5 != 0)
                while (p < last && d.last(p) != p) ++p;
            p = overlay.skipRemoved(p);
            if (p <= last && !overlay.rootRemoved()) overlay.remove(nodeAt(d, p), {});
        }
    }
}

}  // namespace

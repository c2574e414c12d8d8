// Match conditions over bound elements read by position as removals leave
// the document: the verdicts must be those of the subtrees rebuilt after each
// removal, whether the pattern is read through its whole-text automaton or
// searched, and however many removals came before.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

// A site whose people hold far more nodes than an element read node by node,
// with texts that make the patterns below change their verdicts as they go.
std::string siteText(int persons) {
    const char* const texts[] = {"Abc", "ab", "Milano", "x", "b a", "Zeta"};
    std::string t = "<site><regions><africa><item>Rome</item></africa></regions><people>";
    for (int i = 0; i < persons; ++i) {
        t += "<person><name>";
        t += texts[i % 6];
        t += "</name>";
        if (i % 3 == 0) t += "<phone>x9</phone>";
        if (i % 5 == 0) t += "<profile><interest>ab</interest><age>3</age></profile>";
        t += "</person>";
    }
    return t + "</people><closed>c</closed><open/></site>";
}

// The positions a check keeps of Y, in order; nothing when it refuses.
std::optional<std::vector<std::int64_t>> keptPositions(ConditionChecker& checker, const xml::TreeList& bound) {
    std::optional<Association> a = checker.verify(Association{AssocTriple{"Y", 2, bound}});
    if (!a || a->empty()) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const xml::Tree* t : a->front().subtrees) out.push_back(query::labelNumber(t, 2));
    return out;
}

// The embedding that takes the remaining node at the position alone.
const xml::Tree* nodeAt(const index::DocumentTree& d, std::int64_t p) {
    const std::string label = query::makeLabel(d.label(p), 2, p);
    return d.isText(p) ? xml::text(label) : xml::leafNode(xml::ELNode{label, {}});
}

TEST(RemovedSubtreeCondition, VerdictsByPositionFollowEveryRemoval) {
    const index::IndexedDocument doc = index::parseText(siteText(60));
    const index::DocumentTree& d = doc.tree;
    for (const char* pattern : {".*", "[A-Z].*", ".*a.*", "a.*", "[^x]*", ".*Milano.*", ".*ab.*", "(.|x)*b ", "..*"}) {
        SCOPED_TRACE(pattern);
        filter::RuleConditions conditions;
        conditions.regexConditions.push_back(filter::RegexCondition{"Y", pattern});
        query::RemovalOverlay overlay(d);
        ConditionChecker byPosition(conditions, filter::Polarity::Negated, {"Y"});
        byPosition.readAfterRemovals(&overlay);
        // Checked before any removal too: verdicts kept while nothing changed
        // must be dropped once something below goes.
        std::mt19937 rng(7);
        for (int step = 0; step < 90; ++step) {
            ConditionChecker rebuilt(conditions, filter::Polarity::Negated, {"Y"});
            const std::optional<std::vector<std::int64_t>> want = keptPositions(rebuilt, overlay.findSons(1));
            ASSERT_EQ(keptPositions(byPosition, overlay.remainingNodesAlone(1)), want) << "after " << step << " removals";
            // In turn the first node left below the people (which changes
            // what the text begins with) and one anywhere below them, deep
            // or shallow; at last the people whole.
            const std::int64_t people = d.last(2) + 1;
            std::int64_t p =
                step % 2 == 0 ? people + 2 : people + 1 + std::int64_t(rng() % std::uint32_t(d.last(people) - people));
            if (step == 85) p = people;
            p = overlay.skipRemoved(p);
            if (p <= d.last(1)) overlay.remove(nodeAt(d, p), {});
        }
    }
}

TEST(RemovedSubtreeCondition, NodesAloneNameTheRemainingChildren) {
    const index::IndexedDocument doc = index::parseText("<a><b><c>t</c></b><d/>u<e>v</e></a>");
    query::RemovalOverlay overlay(doc.tree);
    overlay.remove(xml::leafNode(xml::ELNode{query::makeLabel("d", 2, 5), {}}), {});
    const xml::TreeList alone = overlay.remainingNodesAlone(1);
    const xml::TreeList full = overlay.findSons(1);
    ASSERT_EQ(alone.size(), full.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(query::labelNumber(alone[i], 2), query::labelNumber(full[i], 2));
        EXPECT_EQ(alone[i]->value.index(), full[i]->value.index());
        EXPECT_TRUE(alone[i]->isLeaf());
    }
    // Made once: the same nodes each time.
    EXPECT_EQ(overlay.remainingNodesAlone(1), alone);
}

}  // namespace

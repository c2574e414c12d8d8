// The later operands of an `xor` searched only below the parent matches that
// the list so far does not settle at cost 0 (XorOperandParents), against the
// search of every operand below every parent match: the same entries, costs
// and match trees in both modes, on plain and extended queries, with stored
// searches or not; ties counted or a selector that may fail keep every
// parent match.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/ExtendQuery.h"
#include "query/QueryAnnotation.h"
#include "query/TreeJoin.h"
#include "query/XorOperandParents.h"
#include "tests/query/CombinationTestUtil.h"
#include "tests/query/QueryTrees.h"

namespace {

using namespace axf;
using namespace axf::query;
using axf::query::testtrees::q;
using axf::query::testtrees::qa;
using axf::xml::AttList;
using axf::xml::ELNode;
using axf::xml::Tree;

const char* const kTags[] = {"site", "regions", "item", "people", "person", "name"};

// A random document of at most `budget` elements over kTags, items and
// persons often side by side (the tied runs an `or` joins in full).
std::string randomDocument(std::mt19937& rng, int budget) {
    std::string out;
    int left = budget;
    auto rec = [&](auto& self, int depth) -> void {
        const char* tag = depth == 0 ? "site" : kTags[1 + rng() % 5];
        --left;
        out += std::string("<") + tag + ">";
        const int kids = depth >= 4 ? 0 : static_cast<int>(rng() % 5);
        for (int k = 0; k < kids && left > 0; ++k) self(self, depth + 1);
        out += std::string("</") + tag + ">";
    };
    rec(rec, 0);
    return out;
}

// A random operand: a leaf, an element over one child, or an `or`, `and` or
// `xor` group; `or` groups of one name repeated are frequent.
const Tree* randomOperand(std::mt19937& rng, int depth) {
    auto pick = [&](unsigned n) { return rng() % n; };
    const std::string name = kTags[1 + pick(5)];
    const unsigned kind = depth >= 3 ? 0 : pick(5);
    if (kind == 3) {
        static const char* const groups[] = {"or", "and", "xor"};
        std::vector<const Tree*> kids;
        const std::string repeated = kTags[2 + pick(4)];
        for (unsigned k = 0, n = 2 + pick(2); k < n; ++k) kids.push_back(pick(2) ? q(repeated) : randomOperand(rng, depth + 1));
        return xml::makeTree(ELNode{groups[pick(4) == 0 ? 1 + pick(2) : 0], {}}, std::span<const Tree* const>(kids));
    }
    AttList atts;
    if (pick(5) == 0) atts.push_back({"var", "X"});
    if (kind == 0 || kind == 4) return qa(name, atts);
    return qa(name, atts, {randomOperand(rng, depth + 1)});
}

// Below the root, a `xor` of two to four operands.
const Tree* randomQuery(std::mt19937& rng) {
    std::vector<const Tree*> kids;
    for (unsigned k = 0, n = 2 + rng() % 3; k < n; ++k) kids.push_back(randomOperand(rng, 1));
    return q("site", {xml::makeTree(ELNode{"xor", {}}, std::span<const Tree* const>(kids))});
}

// How a query is searched: plain (as the exact and negated statements
// search it, with their deletion costs) or extended (the approximate ones,
// with stored searches or not).
struct Settings {
    SearchMode mode = SearchMode::All;
    bool extended = false;
    std::int64_t deletion = kDeletionCost;
    bool exactOnly = false;
    bool share = false;
    bool ties = false;

    std::string name() const {
        return std::string(mode == SearchMode::All ? "all" : "best") + (extended ? " extended" : " plain ") +
               (extended ? "" : std::to_string(deletion)) + (exactOnly ? " exact" : "") + (share ? " shared" : "") +
               (ties ? " ties" : "");
    }
};

// The search shown (a pending failure as "!failure").
std::string shown(const Tree* query, const index::IndexedDocument& doc, const Settings& s) {
    std::optional<TieCountScope> counted;
    if (s.ties) counted.emplace();
    if (s.extended) {
        const QueryAnnotation a = extendQueryOnDemand(query, 2);
        SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes, &doc.elementIndex,        &doc.textIndex,
                        &doc.mapping, kDeletionCost,    s.mode,         index::LookupKind::Exact, s.exactOnly};
        c.extendedNodes = a.nodes.get();
        c.shareCopies = s.share;
        return testutil::shownSearch(evaluateQuery(a.tree, c, 2));
    }
    const PlainAnnotation p = plainAnnotation(query, 2);
    const SearchTypeList noTypes;
    const DeletionCostList noCosts;
    SearchContext c{&p.mapping,   &noCosts,   &noTypes, &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, s.deletion, s.mode,   index::LookupKind::Exact, s.exactOnly};
    return testutil::shownSearch(evaluateQuery(p.tree, c, 2));
}

std::string searchedWhole(const Tree* query, const index::IndexedDocument& doc, const Settings& s) {
    const XorOperandsSearchedWhole whole;
    return shown(query, doc, s);
}

TEST(XorOperandParents, RandomQueriesFindWhatTheSearchBelowEveryParentFinds) {
    std::vector<Settings> settings;
    for (SearchMode mode : {SearchMode::All, SearchMode::Best})
        for (bool exactOnly : {false, true}) {
            for (std::int64_t deletion : {kDeletionCost, kNoEmbeddingCost})
                settings.push_back({mode, false, deletion, exactOnly, false, false});
            for (bool share : {false, true}) settings.push_back({mode, true, kDeletionCost, exactOnly, share, false});
        }
    std::mt19937 rng(347);
    const std::uint64_t before = xorOperandsNarrowed();
    int nonEmpty = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomDocument(rng, 10 + static_cast<int>(rng() % 30));
        const index::IndexedDocument doc = index::parseText(text);
        const Tree* query = randomQuery(rng);
        SCOPED_TRACE(text + " " + testutil::shape(query));
        for (const Settings& s : settings) {
            const std::string want = searchedWhole(query, doc, s);
            ASSERT_EQ(shown(query, doc, s), want) << s.name();
            nonEmpty += !want.empty();
        }
    }
    EXPECT_GT(nonEmpty, 1000);
    EXPECT_GT(xorOperandsNarrowed(), before + 500);
}

TEST(XorOperandParents, SettledParentsKeptWhereTheOperandCanFailOrTiesAreCounted) {
    // The first operand settles the site at cost 0; the second finds one
    // item where its selector asks for the second, or joins every item
    // with every item below the regions.
    const index::IndexedDocument doc = index::parseText("<site><people/><regions><item/><item/><item/></regions></site>");
    const Tree* failing = q("site", {q("xor", {q("people"), q("regions", {q("item[4]")})})});
    const Tree* product = q("site", {q("xor", {q("people"), q("regions", {q("or", {q("item"), q("item")})})})});
    for (SearchMode mode : {SearchMode::All, SearchMode::Best})
        for (bool extended : {false, true}) {
            Settings s{mode, extended, kDeletionCost, false, true, false};
            SCOPED_TRACE(s.name());
            const std::uint64_t before = xorOperandsNarrowed();
            EXPECT_NE(shown(failing, doc, s).find("!failure"), std::string::npos);
            EXPECT_EQ(xorOperandsNarrowed(), before);
            // A search of mode best counts no ties.
            s.ties = true;
            EXPECT_EQ(shown(product, doc, s), searchedWhole(product, doc, s));
            if (mode == SearchMode::All) {
                EXPECT_EQ(xorOperandsNarrowed(), before);
            }
            s.ties = false;
            EXPECT_EQ(shown(product, doc, s), searchedWhole(product, doc, s));
            EXPECT_GT(xorOperandsNarrowed(), before);
        }
}

}  // namespace

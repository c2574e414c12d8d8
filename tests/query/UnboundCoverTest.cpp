// Covering joins read by a removal without bindings (UnboundCoverScope):
// the entries after the first of a position leave out the first's leaves,
// keep its inner children, and remove from a document what the whole
// entries remove, in one pass and in a second one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/Combination.h"
#include "query/CoverVariants.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "tests/query/CombinationTestUtil.h"
#include "xml/XML.h"

namespace {

using axf::index::DocumentTree;
using axf::index::EmbeddingEntry;
using axf::index::EntryList;
using axf::xml::Tree;
using axf::xml::TreeList;
namespace query = axf::query;
namespace xml = axf::xml;
using query::testutil::shape;
using query::testutil::tree;

EmbeddingEntry entryAt(std::int64_t position, std::int64_t cost, const Tree* t) {
    EmbeddingEntry e;
    e.position = position;
    e.cost = cost;
    e.tree = t;
    return e;
}

std::string shapes(const EntryList& l) {
    std::string out;
    for (const EmbeddingEntry& e : l)
        out += std::to_string(e.position) + ":" + std::to_string(e.cost) + ":" + shape(e.tree) + " ";
    return out;
}

TEST(UnboundCover, LaterEntriesLeaveOutTheFirstEntrysLeaves) {
    // Runs of two at one position; b's first entry has an inner child,
    // which every later entry keeps in its place.
    const EntryList a = {entryAt(4, 0, tree("a(a1)")), entryAt(4, 0, tree("a(a2)"))};
    const EntryList b = {entryAt(4, 1, tree("b(b1(x),y)")), entryAt(4, 1, tree("b(b2)"))};
    const EntryList c = {entryAt(4, 0, tree("c(c1)")), entryAt(4, 0, tree("c(c2,c3)"))};
    const std::vector<query::EntrySpan> three = {a, b, c};
    const std::string whole = "4:3:a(a1,b1(x),y,c1) 4:3:a(a1,b1(x),y,c2,c3) 4:3:a(a1,b2,c1) 4:3:a(a2,b1(x),y,c1) ";
    query::CoverScope cover;
    EXPECT_EQ(shapes(query::combineAndAll(three, 1)), whole);
    {
        const query::UnboundCoverScope unbound(false);
        EXPECT_EQ(shapes(query::combineAndAll(three, 1)), whole);
    }
    const query::UnboundCoverScope unbound(true);
    EXPECT_EQ(shapes(query::combineAndAll(three, 1)), "4:3:a(a1,b1(x),y,c1) 4:3:a(b1(x),c2,c3) 4:3:a(b2) 4:3:a(a2,b1(x)) ");
    // An entry left without children would take its root whole: joined in full.
    const EntryList bare = {entryAt(4, 0, tree("d(d1)")), entryAt(4, 0, tree("d"))};
    const std::vector<query::EntrySpan> withBare = {bare, a};
    EXPECT_EQ(shapes(query::combineAndAll(withBare, 0)), "4:0:d(d1,a1) 4:0:d(a2) 4:0:d(a1) ");
    {
        // Outside a CoverScope the product is whole.
        query::FullJoinScope full;
        EXPECT_EQ(shapes(query::combineAndAll(withBare, 0)), "4:0:d(d1,a1) 4:0:d(d1,a2) 4:0:d(a1) 4:0:d(a2) ");
    }
}

const char* const kNames[] = {"site", "person", "name", "item"};

std::string randomDocument(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::string out;
    auto element = [&](auto&& self, int d) -> void {
        const std::string name = kNames[pick(4)];
        out += "<" + name + ">";
        for (int i = d > 0 ? 1 + pick(4) : 0; i > 0; --i) {
            if (pick(5) == 0)
                out += "t" + std::to_string(pick(3));
            else
                self(self, d - 1);
        }
        out += "</" + name + ">";
    };
    element(element, depth);
    return out;
}

// A random match below p: a leaf at times, an inner node over some of its
// descendants at others, nested in one another at times.
const Tree* randomPart(const DocumentTree& d, std::mt19937& rng, std::int64_t p, std::int64_t& q, int depth) {
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    std::string label = query::makeLabel(d.label(p), q++, p);
    if (d.isText(p)) return xml::text(std::move(label));
    TreeList kids;
    if (depth > 0 && d.last(p) > p)
        for (int k = int(pick(3)); k > 0; --k) kids.push_back(randomPart(d, rng, p + 1 + pick(d.last(p) - p), q, depth - 1));
    return xml::makeTree(xml::ELNode{std::move(label), {}}, kids);
}

// The document left by removing every entry in order, then whether a
// second pass took anything more and what it left.
std::string removedInOrder(const axf::index::IndexedDocument& doc, const EntryList& entries) {
    query::RemovalOverlay overlay(doc.tree);
    for (const EmbeddingEntry& e : entries) overlay.remove(e.tree, {});
    std::string out = shape(overlay.current());
    const std::uint64_t before = overlay.changeCount();
    for (const EmbeddingEntry& e : entries) overlay.remove(e.tree, {});
    out += overlay.changeCount() == before ? " | unchanged" : " | changed: " + shape(overlay.current());
    return out;
}

TEST(UnboundCover, RemovesWhatTheWholeEntriesRemove) {
    std::mt19937 rng(31717);
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    int shorter = 0, secondPassChanges = 0;
    for (int round = 0; round < 1500; ++round) {
        const axf::index::IndexedDocument doc = axf::index::parseText(randomDocument(rng, 2 + round % 3));
        const DocumentTree& d = doc.tree;
        // One or two parent positions, each with children to match.
        std::vector<std::int64_t> parents;
        for (std::int64_t p = 1; p <= d.last(1); ++p)
            if (!d.isText(p) && d.last(p) > p && (parents.empty() || pick(3) == 0)) parents.push_back(p);
        if (parents.size() > 2) parents.resize(2);
        const std::size_t k = 2 + std::size_t(pick(5));
        std::vector<EntryList> lists(k);
        std::int64_t q = 2;
        for (EntryList& l : lists)
            for (std::int64_t p : parents) {
                const std::int64_t cost = pick(2);
                const bool mixed = pick(6) == 0;
                for (int n = 1 + int(pick(3)); n > 0; --n) {
                    TreeList kids;
                    for (int m = 1 + int(pick(2)); m > 0; --m)
                        kids.push_back(randomPart(d, rng, p + 1 + pick(d.last(p) - p), q, 1));
                    const Tree* root = xml::makeTree(xml::ELNode{query::makeLabel(d.label(p), 1, p), {}}, kids);
                    l.push_back(entryAt(p, mixed ? pick(3) : cost, root));
                }
            }
        const std::vector<query::EntrySpan> spans(lists.begin(), lists.end());
        query::CoverScope cover;
        const EntryList whole = query::combineAndAll(spans, 1);
        EntryList reduced;
        {
            const query::UnboundCoverScope unbound(true);
            reduced = query::combineAndAll(spans, 1);
        }
        ASSERT_EQ(whole.size(), reduced.size()) << round;
        std::size_t wholeKids = 0, reducedKids = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(whole[i].position, reduced[i].position) << round;
            ASSERT_EQ(whole[i].cost, reduced[i].cost) << round;
            wholeKids += whole[i].tree->kidCount;
            reducedKids += reduced[i].tree->kidCount;
        }
        shorter += reducedKids < wholeKids;
        const std::string want = removedInOrder(doc, whole);
        secondPassChanges += want.find("| changed") != std::string::npos;
        ASSERT_EQ(removedInOrder(doc, reduced), want) << round << " " << shapes(whole) << "\n" << shapes(reduced);
    }
    // The rounds reach both: entries made shorter, and second passes that
    // take more (inner children met again).
    EXPECT_GT(shorter, 500);
    EXPECT_GT(secondPassChanges, 10);
}

}  // namespace

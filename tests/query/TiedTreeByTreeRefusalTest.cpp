// A tied-match cursor whose caller refuses a match exactly where each of its
// trees read, alone, is refused: from any match it goes to the first later
// one not refused, and a join of two sets of alternatives is walked at the
// cost of its trees, not of every pair of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "query/TiedMatches.h"
#include "xml/XML.h"

namespace {

using axf::query::TiedMatchCursor;
using axf::query::TiedMatches;
using axf::xml::Tree;

const Tree* leaf(const std::string& name) { return axf::xml::leafNode(axf::xml::ELNode{name, {}}); }

TiedMatchCursor cursorOver(const TiedMatches& ties, std::vector<const Tree*>& held) {
    return TiedMatchCursor(
        ties,
        [&held](const Tree* t) {
            held.push_back(t);
            return t;
        },
        [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; });
}

// Random shapes of joins, wraps and alternatives over leaves, some read, some
// refused: from each match, the cursor goes where the list of every match
// says, the first later match holding a tree read not refused.
TEST(TiedTreeByTreeRefusal, GoesToTheFirstLaterMatchHoldingATreeNotRefused) {
    std::mt19937 rng(34611);
    for (int round = 0; round < 200; ++round) {
        TiedMatches ties;
        std::vector<const Tree*> leaves;
        std::unordered_set<const Tree*> read, refusedAlone;
        int names = 0;
        // A tree of the given depth: a leaf, or a record over 1..3 parts.
        auto make = [&](auto& self, int depth) -> const Tree* {
            const Tree* t = leaf(std::to_string(names++));
            if (depth == 0 || rng() % 4 == 0) {
                leaves.push_back(t);
                if (rng() % 3 != 0) read.insert(t);
                if (rng() % 3 != 0) refusedAlone.insert(t);
                return t;
            }
            const auto kind = TiedMatches::Kind(rng() % 3);
            const std::size_t n = kind == TiedMatches::Kind::Wrapped ? 1 : 1 + rng() % 3;
            std::vector<const Tree*> parts;
            for (std::size_t i = 0; i < n; ++i) parts.push_back(self(self, depth - 1));
            ties.record(t, kind, parts);
            return t;
        };
        const Tree* top = make(make, 3);
        if (!ties.find(top)) continue;
        const TiedMatchCursor::Reads reads = [&](const Tree* t) { return read.count(t) != 0; };
        const TiedMatchCursor::RefusedRun refused = [&](const TiedMatchCursor::Run& run) {
            for (const Tree* t : run)
                if (!refusedAlone.count(t)) return false;
            return true;
        };
        std::vector<const Tree*> held;
        std::vector<std::vector<const Tree*>> matches;
        TiedMatchCursor all = cursorOver(ties, held);
        for (const Tree* m = all.start(top); m; m = all.next()) {
            matches.push_back(held);
            held.clear();
        }
        auto accepted = [&](const std::vector<const Tree*>& match) {
            TiedMatchCursor::Run run;
            for (const Tree* t : match)
                if (reads(t)) run.push_back(t);
            return !refused(run);
        };
        // One cursor walked from the start to the end, as a listing does,
        // and one started afresh at each match.
        TiedMatchCursor walked = cursorOver(ties, held);
        walked.start(top);
        for (std::size_t i = 0; i < matches.size(); ++i) {
            std::size_t expected = i + 1;
            while (expected < matches.size() && !accepted(matches[expected])) ++expected;
            TiedMatchCursor fresh = cursorOver(ties, held);
            fresh.start(top);
            for (std::size_t k = 0; k < i; ++k) fresh.next();
            held.clear();
            const Tree* m = fresh.nextNotRefusedTreeByTree(reads, refused);
            ASSERT_EQ(m != nullptr, expected < matches.size()) << "round " << round << ", from match " << i;
            if (m) {
                ASSERT_EQ(held, matches[expected]) << "round " << round << ", from match " << i;
            }
        }
        std::vector<std::vector<const Tree*>> listed, expectedListed;
        for (const auto& match : matches)
            if (accepted(match)) expectedListed.push_back(match);
        held.clear();
        for (const Tree* m = walked.start(top); m;) {
            const std::vector<const Tree*> match = held;
            held.clear();
            if (accepted(match)) {
                listed.push_back(match);
                m = walked.next();
            } else {
                m = walked.nextNotRefusedTreeByTree(reads, refused);
            }
        }
        EXPECT_EQ(listed, expectedListed) << "round " << round;
    }
}

// A join of n persons and n personae, one person not refused: the listing
// of its n matches asks about each tree a bounded number of times, where
// trying every persona after each person asks n * n times.
TEST(TiedTreeByTreeRefusal, WalksAJoinOfTwoSetsAtTheCostOfItsTrees) {
    const std::size_t n = 300;
    TiedMatches ties;
    std::vector<const Tree*> persons, personae;
    for (std::size_t i = 0; i < n; ++i) {
        persons.push_back(leaf("person"));
        personae.push_back(leaf("persona"));
    }
    const Tree *a = leaf("a"), *b = leaf("b"), *top = leaf("people");
    ties.record(a, TiedMatches::Kind::Alternatives, persons);
    ties.record(b, TiedMatches::Kind::Alternatives, personae);
    ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{a, b});
    const TiedMatchCursor::Reads reads = [](const Tree*) { return true; };
    for (const std::size_t open : {std::size_t(0), n / 2, n - 1}) {
        std::size_t asked = 0;
        const TiedMatchCursor::RefusedRun refused = [&](const TiedMatchCursor::Run& run) {
            ++asked;
            for (const Tree* t : run)
                if (t == persons[open]) return false;
            return true;
        };
        std::vector<const Tree*> held;
        TiedMatchCursor c = cursorOver(ties, held);
        std::size_t listed = 0;
        for (const Tree* m = c.start(top); m;) {
            const TiedMatchCursor::Run run = held;
            held.clear();
            if (!refused(run)) {
                ++listed;
                m = c.next();
            } else {
                m = c.nextNotRefusedTreeByTree(reads, refused);
            }
        }
        EXPECT_EQ(listed, n) << "person " << open;
        EXPECT_LT(asked, 8 * n) << "person " << open;
    }
}

}  // namespace

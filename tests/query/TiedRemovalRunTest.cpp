// A tied-match cursor passing over refused matches where a join's parts
// that read nothing multiply the matches: the refusals it asks for grow
// with the distinct trees read, not with the matches passed over, and it
// stops at the first match whose trees read are not refused.
#include <gtest/gtest.h>

#include <cstddef>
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

// top = join(unread, join(left, unread, unread), right): the shape of a
// query with a node of two unread children, one with a read child and two
// unread ones, and one with a read child, each child of n tied choices.
// "c" followed by the number i (a leaf's name).
std::string numbered(char c, std::size_t i) {
    std::string name(1, c);
    name += std::to_string(i);
    return name;
}

struct Shape {
    std::size_t n;
    std::vector<const Tree*> left, right, unread;
    std::unordered_set<const Tree*> read;
    const Tree *top = leaf("top"), *middle = leaf("middle");
    const Tree *lefts = leaf("lefts"), *rights = leaf("rights"), *us = leaf("us");
    TiedMatches ties;

    explicit Shape(std::size_t size) : n(size) {
        for (std::size_t i = 0; i < n; ++i) {
            left.push_back(leaf(numbered('l', i)));
            right.push_back(leaf(numbered('r', i)));
            unread.push_back(leaf(numbered('u', i)));
            read.insert(left.back());
            read.insert(right.back());
        }
        ties.record(lefts, TiedMatches::Kind::Alternatives, left);
        ties.record(rights, TiedMatches::Kind::Alternatives, right);
        ties.record(us, TiedMatches::Kind::Alternatives, unread);
        ties.record(middle, TiedMatches::Kind::Joined, std::vector<const Tree*>{lefts, us, us});
        ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{us, middle, rights});
    }
};

TEST(TiedRemovalRun, RefusalsAskedGrowWithTheDistinctTreesRead) {
    // The runs (left i, right j) accepted: none, or one late in the list.
    struct Case {
        std::size_t n;
        bool oneAccepted;
    };
    for (const Case c : {Case{4, false}, Case{4, true}, Case{12, false}, Case{12, true}}) {
        Shape z(c.n);
        const TiedMatchCursor::Run accepted{z.left[c.n - 1], z.right[1]};
        std::size_t asked = 0;
        const TiedMatchCursor::RefusedRun refused = [&](const TiedMatchCursor::Run& r) {
            ++asked;
            return !(c.oneAccepted && r == accepted);
        };
        const TiedMatchCursor::Reads reads = [&](const Tree* t) { return z.read.count(t) != 0; };
        std::vector<const Tree*> held;
        auto cursor = [&] {
            return TiedMatchCursor(
                z.ties,
                [&](const Tree* t) {
                    held.push_back(t);
                    return t;
                },
                [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; });
        };
        // The matches in list order, by their trees read, and the first one
        // after the first that is not refused.
        std::vector<TiedMatchCursor::Run> runs;
        TiedMatchCursor all = cursor();
        held.clear();
        for (const Tree* m = all.start(z.top); m; m = all.next()) {
            TiedMatchCursor::Run run;
            for (const Tree* t : held)
                if (reads(t)) run.push_back(t);
            runs.push_back(run);
            held.clear();
        }
        ASSERT_EQ(runs.size(), c.n * c.n * c.n * c.n * c.n);
        std::size_t expected = 1;
        while (expected < runs.size() && !(c.oneAccepted && runs[expected] == accepted)) ++expected;

        TiedMatchCursor skipping = cursor();
        skipping.start(z.top);
        held.clear();
        const Tree* m = skipping.nextNotRefused(reads, refused);
        if (expected == runs.size()) {
            EXPECT_EQ(m, nullptr) << "n " << c.n;
        } else {
            ASSERT_NE(m, nullptr) << "n " << c.n;
            EXPECT_EQ(skipping.readIn(reads), runs[expected]) << "n " << c.n;
        }
        // Each distinct run asked about a bounded number of times, for each
        // state of the unread part first in the join at most.
        EXPECT_LE(asked, 4 * c.n * c.n) << "n " << c.n;
    }
}

}  // namespace

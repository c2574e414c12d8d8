// A tied-match cursor that passes over the matches holding the same trees
// read as the last one: every match it passes over holds exactly those
// trees, and it passes over whole blocks where the parts that change fastest
// read nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <set>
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

// Every match of a tree, as the trees that stand for themselves it holds,
// and where the skipping cursor goes from each match.
struct Walk {
    std::vector<std::vector<const Tree*>> matches;  // in list order
    std::vector<std::size_t> skipTo;                // index reached from each match; matches.size() for none
};

// `refused` given: the cursor passes over refused matches too.
Walk walk(const TiedMatches& ties, const Tree* top, const TiedMatchCursor::Reads& reads,
          const TiedMatchCursor::RefusedRun& refused = nullptr) {
    std::vector<const Tree*> held;
    auto cursor = [&] {
        return TiedMatchCursor(
            ties,
            [&](const Tree* t) {
                held.push_back(t);
                return t;
            },
            [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; });
    };
    Walk w;
    TiedMatchCursor all = cursor();
    held.clear();
    for (const Tree* m = all.start(top); m; m = all.next()) {
        w.matches.push_back(held);
        held.clear();
    }
    for (std::size_t i = 0; i < w.matches.size(); ++i) {
        TiedMatchCursor c = cursor();
        c.start(top);
        for (std::size_t k = 0; k < i; ++k) c.next();
        held.clear();
        if (!(refused ? c.nextNotRefused(reads, refused) : c.nextReadingOther(reads))) {
            w.skipTo.push_back(w.matches.size());
            continue;
        }
        std::size_t j = i + 1;
        while (j < w.matches.size() && w.matches[j] != held) ++j;
        w.skipTo.push_back(j);
    }
    return w;
}

TiedMatchCursor::Run readOf(const std::vector<const Tree*>& match, const TiedMatchCursor::Reads& reads) {
    std::vector<const Tree*> out;
    for (const Tree* t : match)
        if (reads(t)) out.push_back(t);
    return out;
}

// The shapes of the tests below, each a tree `top` over read trees r* and
// unread ones u*, each tree in one place of a shape, so that the trees a
// match holds tell where it stands in the list.
struct Shapes {
    const Tree *r1 = leaf("r1"), *r2 = leaf("r2"), *r3 = leaf("r3");
    const Tree *u1 = leaf("u1"), *u2 = leaf("u2"), *u3 = leaf("u3");
    const Tree *r4 = leaf("r4"), *r5 = leaf("r5"), *u4 = leaf("u4"), *u5 = leaf("u5"), *u6 = leaf("u6");
    const Tree *u7 = leaf("u7"), *u8 = leaf("u8");
    const std::unordered_set<const Tree*> read{r1, r2, r3, r4, r5};
    const TiedMatchCursor::Reads reads = [this](const Tree* t) { return read.count(t) != 0; };
    const Tree* top = leaf("top");
    const Tree* rs = leaf("rs");        // r1 | r2 | r3
    const Tree* us = leaf("us");        // u1 | u2 | u3
    const Tree* mixed = leaf("mixed");  // u4 | r4 | u5 | u6 | r5
    const Tree* vs = leaf("vs");        // u7 | u8

    TiedMatches make(std::size_t shape) const {
        TiedMatches ties;
        ties.record(rs, TiedMatches::Kind::Alternatives, std::vector<const Tree*>{r1, r2, r3});
        ties.record(us, TiedMatches::Kind::Alternatives, std::vector<const Tree*>{u1, u2, u3});
        ties.record(mixed, TiedMatches::Kind::Alternatives, std::vector<const Tree*>{u4, r4, u5, u6, r5});
        ties.record(vs, TiedMatches::Kind::Alternatives, std::vector<const Tree*>{u7, u8});
        switch (shape) {
            case 0: ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{rs, us}); break;
            case 1: ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{us, rs}); break;
            case 2: ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{mixed, us, mixed}); break;
            case 3: ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{us, rs, us}); break;
            case 4: {
                const Tree* pair = leaf("pair");
                const Tree* wrapped = leaf("wrapped");
                ties.record(pair, TiedMatches::Kind::Joined, std::vector<const Tree*>{rs, us, vs});
                ties.record(wrapped, TiedMatches::Kind::Wrapped, std::vector<const Tree*>{rs});
                ties.record(top, TiedMatches::Kind::Alternatives, std::vector<const Tree*>{pair, us, wrapped, mixed});
                break;
            }
            case 5: {
                const Tree* inner = leaf("inner");
                ties.record(inner, TiedMatches::Kind::Joined, std::vector<const Tree*>{vs, mixed});
                ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{us, inner, vs});
                break;
            }
        }
        return ties;
    }
};

TEST(TiedMatchSkip, PassesOverOnlyMatchesHoldingTheSameTreesRead) {
    const Shapes z;
    struct Case {
        const char* what;
        std::size_t skipsAtLeast;  // matches passed over from the first match
    };
    const Case cases[] = {
        {"a read part before an unread one", 2},       {"an unread part before a read one", 0},
        {"read and unread alternatives", 0},           {"a read part between unread ones", 2},
        {"alternatives of joins, read part first", 2}, {"a read part inside a join between unread ones", 0},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const TiedMatches ties = z.make(k);
        const Walk w = walk(ties, z.top, z.reads);
        ASSERT_FALSE(w.matches.empty()) << cases[k].what;
        for (std::size_t i = 0; i < w.matches.size(); ++i) {
            const std::size_t j = w.skipTo[i];
            ASSERT_GT(j, i) << cases[k].what << " match " << i;
            for (std::size_t m = i + 1; m < j; ++m)
                ASSERT_EQ(readOf(w.matches[m], z.reads), readOf(w.matches[i], z.reads))
                    << cases[k].what << ": match " << m << " passed over from " << i;
        }
        EXPECT_GE(w.skipTo[0] - 1, cases[k].skipsAtLeast) << cases[k].what;
    }
}

// Past a refused match, the matches whose trees read were refused are
// passed over too, and a join's last reading part refused in every state
// ends the walk without the states of the parts before it walked through.
TEST(TiedMatchSkip, PassesOverMatchesWhoseTreesReadWereRefused) {
    const Shapes z;
    using Runs = std::set<TiedMatchCursor::Run>;
    const Runs refusals[] = {
        {{z.r2}},
        {{z.r2}, {z.r3}},
        {{z.r1}, {z.r2}, {z.r3}},
        {{z.r1}, {z.r2}, {z.r3}, {z.r4}, {z.r5}, {}},
        {{z.r4, z.r5}, {z.r5, z.r5}, {z.r4}},
        {{z.r4, z.r4}, {z.r4, z.r5}, {z.r5}, {z.r5, z.r4}, {z.r5, z.r5}},
    };
    for (const Runs& refused : refusals) {
        const TiedMatchCursor::RefusedRun isRefused = [&](const TiedMatchCursor::Run& r) { return refused.count(r) != 0; };
        for (std::size_t k = 0; k < 6; ++k) {
            const TiedMatches ties = z.make(k);
            const Walk w = walk(ties, z.top, z.reads, isRefused);
            for (std::size_t i = 0; i < w.matches.size(); ++i) {
                const TiedMatchCursor::Run first = readOf(w.matches[i], z.reads);
                for (std::size_t m = i + 1; m < w.skipTo[i]; ++m) {
                    const TiedMatchCursor::Run held = readOf(w.matches[m], z.reads);
                    ASSERT_TRUE(held == first || refused.count(held))
                        << "shape " << k << ": match " << m << " passed over from " << i;
                }
            }
            if (refused.count({z.r1}) && refused.count({z.r2}) && refused.count({z.r3}) && (k == 1 || k == 3)) {
                EXPECT_EQ(w.skipTo[0], w.matches.size()) << "shape " << k << ": every match after the first refused";
            }
        }
    }
}

}  // namespace

// A tied-match cursor that keeps, for one generation of verdicts, the
// alternatives it found refused in every state: walks of random shapes
// give the matches that a cursor keeping nothing gives, while the refused
// runs grow within a generation and change between them; and a tied entry
// walked again in the same generation asks for no verdict on the
// alternatives refused before.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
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
using TiedRun = TiedMatchCursor::Run;

const Tree* leaf(const std::string& name) { return axf::xml::leafNode(axf::xml::ELNode{name, {}}); }

TiedMatchCursor plainCursor(const TiedMatches& ties) {
    return TiedMatchCursor(
        ties, [](const Tree* t) { return t; }, [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; });
}

// A random tie of alternatives, joins and wrapped trees over leaves, some
// of them read; a part is now and then one made before, so that one tree
// stands in several places, after other trees read.
struct RandomTie {
    TiedMatches ties;
    std::unordered_set<const Tree*> read;
    std::vector<const Tree*> made;
    const Tree* top = nullptr;
    std::mt19937& random;
    std::size_t names = 0;

    explicit RandomTie(std::mt19937& r) : random(r) { top = make(3); }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    const Tree* make(int depth) {
        if (!made.empty() && pick(6) == 0) return made[pick(made.size())];
        // Listed once made, so that no tree is a part of itself.
        const Tree* t = leaf("t" + std::to_string(names++));
        if (depth == 0 || pick(4) == 0) {
            if (pick(3) != 0) read.insert(t);
            made.push_back(t);
            return t;
        }
        const std::size_t kind = pick(4);
        std::vector<const Tree*> parts;
        const std::size_t n = kind == 0 ? 1 : kind == 1 ? 2 + pick(2) : 1 + pick(6);
        for (std::size_t i = 0; i < n; ++i) parts.push_back(make(depth - 1));
        ties.record(t,
                    kind == 0   ? TiedMatches::Kind::Wrapped
                    : kind == 1 ? TiedMatches::Kind::Joined
                                : TiedMatches::Kind::Alternatives,
                    parts);
        made.push_back(t);
        return t;
    }
};

// Walks of one tie as a caller does: a match whose run is refused is passed
// over with those known refused, any other is taken and may turn out
// refused (its run joins those refused); between walks a new generation
// now and then forgets them. The runs given, walk by walk.
std::vector<std::vector<TiedRun>> walks(const RandomTie& z, bool keep, unsigned seed) {
    std::mt19937 random(seed);
    TiedMatchCursor cursor = plainCursor(z.ties);
    const TiedMatchCursor::Reads reads = [&](const Tree* t) { return z.read.count(t) != 0; };
    std::set<TiedRun> refused;
    const TiedMatchCursor::RefusedRun isRefused = [&](const TiedRun& r) { return refused.count(r) != 0; };
    std::uint64_t generation = 1;
    std::vector<std::vector<TiedRun>> out;
    for (int w = 0; w < 6; ++w) {
        if (random() % 3 == 0) {
            refused.clear();
            ++generation;
        }
        out.emplace_back();
        for (const Tree* m = cursor.start(z.top); m;) {
            const TiedRun run = cursor.readIn(reads);
            out.back().push_back(run);
            const bool passed = refused.count(run) != 0 || random() % 2 == 0;
            if (passed) refused.insert(run);
            if (!passed)
                m = cursor.next();
            else if (keep)
                m = cursor.nextNotRefused(reads, isRefused, generation);
            else
                m = cursor.nextNotRefused(reads, isRefused);
        }
    }
    return out;
}

TEST(RefusedAlternatives, WalksGiveTheMatchesOfACursorKeepingNothing) {
    std::mt19937 random(238);
    for (int shape = 0; shape < 300; ++shape) {
        const RandomTie z(random);
        const unsigned seed = unsigned(random());
        ASSERT_EQ(walks(z, true, seed), walks(z, false, seed)) << "shape " << shape;
    }
}

// One entry (a root over n alternatives) walked once for each of many picks
// before it, in one generation, with only every 100th alternative not
// refused: after the first walk, each walk asks for no verdict but on the
// alternatives it stops at.
TEST(RefusedAlternatives, AWalkAgainAsksOnlyForWhatItStopsAt) {
    const std::size_t n = 2000;
    TiedMatches ties;
    std::vector<const Tree*> alternatives;
    std::unordered_set<const Tree*> accepted;
    for (std::size_t i = 0; i < n; ++i) {
        alternatives.push_back(leaf("a" + std::to_string(i)));
        if (i % 100 == 99) accepted.insert(alternatives.back());
    }
    const Tree* any = leaf("any");
    const Tree* root = leaf("root");
    ties.record(any, TiedMatches::Kind::Alternatives, alternatives);
    ties.record(root, TiedMatches::Kind::Wrapped, std::vector<const Tree*>{any});
    const TiedMatchCursor::Reads reads = [](const Tree*) { return true; };
    std::size_t asked = 0;
    const TiedMatchCursor::RefusedRun refused = [&](const TiedRun& r) {
        ++asked;
        return accepted.count(r.front()) == 0;
    };
    TiedMatchCursor cursor = plainCursor(ties);
    for (int walk = 0; walk < 50; ++walk) {
        asked = 0;
        std::size_t stops = 0;
        for (const Tree* m = cursor.start(root); m; m = cursor.nextNotRefused(reads, refused, 7)) ++stops;
        EXPECT_EQ(stops, 1 + accepted.size()) << "walk " << walk;
        if (walk > 0) {
            EXPECT_LE(asked, 2 * stops) << "walk " << walk;
        }
    }
}

}  // namespace

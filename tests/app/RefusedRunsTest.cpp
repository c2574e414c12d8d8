// Whether some match of a tied entry passes its conditions, told from the
// entry's distinct runs of trees read: the matches whose run was refused
// before are passed over, not made one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "query/TiedMatches.h"
#include "tests/support/InlineFilters.h"
#include "xml/XML.h"

namespace {

using namespace axf::app;
using axf::query::TiedMatchCursor;
using axf::query::TiedMatches;
using axf::xml::Tree;

// A tree of a match labelled with its query number.
const Tree* part(const std::string& name, int number) {
    return axf::xml::leafNode(axf::xml::ELNode{name + "^" + std::to_string(number) + "^0", {}});
}

// Ten alternatives each of three sibling slots joined: 1000 matches. The
// number read is 7; `readSlot` (if any) holds `readCount` trees that bind it
// among its alternatives.
struct Siblings {
    TiedMatches ties;
    const Tree* top = part("top", 1);
    Siblings(std::optional<std::size_t> readSlot, int readCount) {
        std::vector<const Tree*> slots;
        for (std::size_t s = 0; s < 3; ++s) {
            std::vector<const Tree*> alternatives;
            for (int a = 0; a < 10; ++a)
                alternatives.push_back(part("a", readSlot == s && a % 3 == 0 && a / 3 < readCount ? 7 : 2));
            slots.push_back(part("slot", 1));
            ties.record(slots.back(), TiedMatches::Kind::Alternatives, alternatives);
        }
        ties.record(top, TiedMatches::Kind::Joined, slots);
    }
};

// The matches made to find none accepted where every run is refused: one
// per distinct run, wherever the slot that reads lies.
TEST(RefusedRuns, MakesOneMatchPerDistinctRun) {
    axf::query::QueryNumberSet numbersRead;
    numbersRead.insert(7);
    struct Case {
        std::optional<std::size_t> readSlot;
        int readCount;
        std::size_t runs;  // the run without trees read counts too where some alternative holds none
    };
    for (const Case& c : {Case{std::nullopt, 0, 1}, Case{0, 3, 4}, Case{1, 2, 3}, Case{2, 3, 4}, Case{2, 4, 5}}) {
        Siblings s(c.readSlot, c.readCount);
        ReadRunCursor cursor(s.ties, numbersRead);
        std::size_t made = 0;
        // Every run made is refused.
        std::set<std::vector<const Tree*>> runs;
        const TiedMatchCursor::RefusedRun refused = [&](const TiedMatchCursor::Run& r) { return runs.count(r) != 0; };
        for (bool more = cursor.start(s.top); more; more = cursor.nextNotRefused(refused)) {
            ++made;
            runs.insert(cursor.run());
        }
        EXPECT_EQ(runs.size(), c.runs) << (c.readSlot ? *c.readSlot : 9);
        EXPECT_LE(made, 2 * c.runs) << (c.readSlot ? *c.readSlot : 9);
    }
}

std::string printedOrFailure(const std::string& f, const std::string& doc, bool alone) {
    std::optional<EveryMatchAlone> everyMatch;
    if (alone) everyMatch.emplace();
    try {
        return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true));
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

// Auctions with a few of current, seller, bidders and a privacy note; the
// values repeat, so that runs of different trees share verdicts.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><open_auctions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 5); i < n; ++i) {
        d += "<open_auction>";
        if (rng() % 2) d += "<privacy>p" + std::to_string(rng() % 2) + "</privacy>";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k)
            d += "<bidder><increase>" + std::to_string(rng() % 4) + "</increase></bidder>";
        if (rng() % 3) d += "<current>" + std::to_string(rng() % 4) + "</current>";
        if (rng() % 2) d += "<seller/>";
        d += "</open_auction>";
    }
    return d + "</open_auctions></site>";
}

// Tied sibling slots and alternatives, a `?`, a selector, the parts that
// bind the names in any order.
std::string randomQuery(std::mt19937& rng) {
    std::vector<std::string> parts = {"open_auction()", "open_auction(current(X))", "asta()"};
    const char* more[] = {"open_auction(privacy(Y) ? current(X))", "open_auction(bidder[1](increase(Y)))",
                          "open_auction(bidder[last](increase(X)) | seller())", "open_auction(current(Y))"};
    parts.push_back(more[rng() % 4]);
    if (rng() % 2) parts.push_back(more[rng() % 4]);
    std::shuffle(parts.begin(), parts.end(), rng);
    std::string q = "site(open_auctions(";
    const char* separator = rng() % 2 ? " | " : ", ";
    for (std::size_t i = 0; i < parts.size(); ++i) q += (i ? separator : "") + parts[i];
    return q + "))";
}

TEST(RefusedRuns, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(7808);
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const char* conditions[] = {"&X match 3&", "&X match 9&", "&X = Y&", "&Y match p1&, &X match [0-2]&", "&Y < X&"};
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        std::string f = std::string(statements[rng() % 4]) + randomQuery(rng) + " in file 'doc.xml' where " +
                        conditions[rng() % 5] + (rng() % 4 == 0 ? " (N)" : "");
        if (rng() % 5 == 0) f = "count (" + f + ")";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace

// A negated rule over a product whose expression reads one name alone that
// two or more of its queries bind: the expression reads the entry's first
// triple of that name and leaves the others, so the name stays bound where
// that triple keeps a value or two queries bind it. The entries are
// removed from what each query's match covers, without visiting every
// entry, as examining each entry whole removes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "xml/Show.h"

namespace {

// Two lists whose matches each mark a name of their own, and some a shared
// mark: an entry is accepted on the shared mark or on both own marks. The
// entries are removed as removing each accepted one removes them, and the
// covers asked for stay a few for each match, however many entries the
// lists make.
TEST(SharedNameExpressionRemoval, AcceptedSetsOfNamesAskAFewTimesForEachMatch) {
    constexpr int kPersons = 40;
    std::string text = "<site>";
    for (int i = 0; i < kPersons; ++i) text += "<person><name>p</name></person><item/>";
    text += "</site>";
    axf::index::IndexedDocument doc = axf::index::parseText(text);
    const axf::index::DocumentTree& d = doc.tree;
    namespace xml = axf::xml;
    namespace query = axf::query;
    std::vector<std::vector<const xml::Tree*>> lists(2);
    for (std::int64_t p = 2; p <= d.last(1); p = d.last(p) + 1) {
        const bool person = d.label(p) == "person";
        const xml::Tree* name = person ? xml::leafNode(xml::ELNode{query::makeLabel("name", 3, p + 1), {}}) : nullptr;
        lists[person ? 0 : 1].push_back(xml::makeTree(xml::ELNode{query::makeLabel(d.label(p), person ? 2 : 4, p), {}},
                                                      person ? xml::TreeList{name} : xml::TreeList{}));
    }
    // Marks: 1 the person's own, 2 the item's own, 4 the shared one.
    const std::uint64_t accepted = (std::uint64_t(1) << 3) | 0xF0;  // {1, 2} or any set holding 4
    for (const int itemEvery : {5, 0}) {
        SCOPED_TRACE("items mark every " + std::to_string(itemEvery));
        auto marks = [&](std::size_t list, std::size_t index) -> std::uint32_t {
            const std::int64_t p = query::labelNumber(lists[list][index], 3);
            if (list == 0) return p % 7 == 0 ? 0u : p % 3 == 0 ? 5u : 1u;
            return itemEvery != 0 && p % itemEvery == 0 ? 2u : 0u;
        };
        auto isAccepted = [&](std::uint32_t set) { return (accepted >> set & 1) != 0; };
        query::RemovalOverlay every(d), scheduled(d);
        for (std::size_t i = 0; i < lists[0].size(); ++i)
            for (std::size_t j = 0; j < lists[1].size(); ++j)
                if (isAccepted(marks(0, i) | marks(1, j)))
                    every.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {lists[0][i], lists[1][j]}), {});
        std::size_t asked = 0;
        const std::vector<std::size_t> order{0, 1};
        scheduled.removeEveryCoveringChoice(
            lists, order,
            [&](std::size_t list, std::size_t index) -> std::optional<query::RemovalOverlay::CoveringBindings> {
                ++asked;
                return query::RemovalOverlay::CoveringBindings{{}, marks(list, index)};
            },
            3, accepted);
        EXPECT_EQ(xml::showText(scheduled.current()), xml::showText(every.current()));
        EXPECT_LT(asked, std::size_t(8 * 2 * kPersons));
    }
}

}  // namespace

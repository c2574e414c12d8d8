// A fixture for the tests of the covering removal of a product of two
// lists: a document of persons (each with a name) and items side by side,
// the persons' matches in one list and the items' in the other, and the
// document left by removing, pair by pair, every pair a test accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "xml/XML.h"

namespace axf::testremoval {

struct PersonsAndItems {
    index::IndexedDocument doc;
    // lists[0]: each person with its name (query nodes 2 and 3); lists[1]:
    // each item (query node 4). Position numbers are those of the document.
    std::vector<std::vector<const xml::Tree*>> lists;
};

inline PersonsAndItems personsAndItems(int persons) {
    std::string text = "<site>";
    for (int i = 0; i < persons; ++i) text += "<person><name>p</name></person><item/>";
    text += "</site>";
    PersonsAndItems f{index::parseText(text), std::vector<std::vector<const xml::Tree*>>(2)};
    const index::DocumentTree& d = f.doc.tree;
    for (std::int64_t p = 2; p <= d.last(1); p = d.last(p) + 1) {
        const bool person = d.label(p) == "person";
        const xml::Tree* name = person ? xml::leafNode(xml::ELNode{query::makeLabel("name", 3, p + 1), {}}) : nullptr;
        f.lists[person ? 0 : 1].push_back(xml::makeTree(xml::ELNode{query::makeLabel(d.label(p), person ? 2 : 4, p), {}},
                                                        person ? xml::TreeList{name} : xml::TreeList{}));
    }
    return f;
}

// The document less every pair (i of lists[0], j of lists[1]) that
// `accepts` takes, each removed in turn as a whole entry.
inline query::RemovalOverlay removedPairByPair(const PersonsAndItems& f,
                                               const std::function<bool(std::size_t, std::size_t)>& accepts) {
    query::RemovalOverlay every(f.doc.tree);
    for (std::size_t i = 0; i < f.lists[0].size(); ++i)
        for (std::size_t j = 0; j < f.lists[1].size(); ++j)
            if (accepts(i, j)) every.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {f.lists[0][i], f.lists[1][j]}), {});
    return every;
}

// The document less what removeEveryCoveringChoice removes over the two
// lists, each match covering the names of `coverOf` (a set of `names`
// bits), and how many times a match's covers were asked for.
struct CoveringRemoval {
    query::RemovalOverlay overlay;
    std::size_t asked = 0;
};
inline CoveringRemoval removedByCoveringChoices(const PersonsAndItems& f,
                                                const std::function<std::uint32_t(std::size_t, std::size_t)>& coverOf,
                                                std::size_t names, std::optional<std::uint64_t> acceptedCovers = std::nullopt) {
    CoveringRemoval r{query::RemovalOverlay(f.doc.tree)};
    const std::vector<std::size_t> order{0, 1};
    r.overlay.removeEveryCoveringChoice(
        f.lists, order,
        [&](std::size_t list, std::size_t index) -> std::optional<query::RemovalOverlay::CoveringBindings> {
            ++r.asked;
            return query::RemovalOverlay::CoveringBindings{{}, coverOf(list, index)};
        },
        names, acceptedCovers);
    return r;
}

}  // namespace axf::testremoval

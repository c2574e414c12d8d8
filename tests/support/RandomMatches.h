// Random documents of a few vocabulary names and random matches over them,
// shared by the randomised tests that bind, remove and print matches over
// an indexed document against the built document tree.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>

#include "index/DocumentTree.h"
#include "query/NodeLabel.h"
#include "xml/XML.h"

namespace axf::testdocs {

inline constexpr const char* kVocabularyNames[] = {"site", "person", "name", "item", "parlist", "listitem"};

// How many children an element of a random document has: `pick(narrow)`,
// or, where `wideOneIn` is not 0, `pick(wide)` for one element in
// `wideOneIn`.
struct ChildCounts {
    int narrow = 4;
    int wideOneIn = 0;
    int wide = 0;
};

// A random document of vocabulary names with attributes (some blank) and
// the given texts (written escaped), `depth` levels deep at most.
inline std::string vocabularyDocument(std::mt19937& rng, int depth, std::span<const char* const> texts, ChildCounts children) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::string out;
    auto element = [&](auto&& self, int d) -> void {
        std::string name = kVocabularyNames[pick(6)];
        out += "<" + name;
        if (pick(3) == 0) out += pick(3) == 0 ? " id=\" \"" : " id=\"v" + std::to_string(pick(3)) + "\"";
        out += ">";
        int n = 0;
        if (d > 0) n = pick(children.wideOneIn != 0 && pick(children.wideOneIn) == 0 ? children.wide : children.narrow);
        for (int i = 0; i < n; ++i) {
            if (pick(3) == 0) {
                std::string t = texts[std::size_t(pick(int(texts.size())))];
                out += t == "a & b" ? "a &amp; b" : t;
            } else {
                self(self, d - 1);
            }
        }
        out += "</" + name + ">";
    };
    element(element, depth);
    return out;
}

// A random match over the document: the node at p and, below each node,
// `leastKids` to `leastKids + moreKids - 1` of its descendants that do not
// nest, `depth` levels at most, numbered in preorder from `q`.
inline const xml::Tree* randomMatch(const index::DocumentTree& d, std::mt19937& rng, std::int64_t p, std::int64_t& q, int depth,
                                    int leastKids, int moreKids) {
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    std::string label = query::makeLabel(d.label(p), q++, p);
    if (d.isText(p)) return xml::text(std::move(label));
    xml::TreeList kids;
    std::int64_t from = p + 1;
    for (int k = depth > 0 ? int(leastKids + pick(moreKids)) : 0; k > 0 && from <= d.last(p); --k) {
        const std::int64_t c = from + pick(d.last(p) - from + 1);
        kids.push_back(randomMatch(d, rng, c, q, depth - 1, leastKids, moreKids));
        from = d.last(c) + 1;
    }
    return xml::makeTree(xml::ELNode{std::move(label), {}}, kids);
}

}  // namespace axf::testdocs

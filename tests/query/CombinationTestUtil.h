// Helpers of the combination tests: entries built from a one-line tree shape
// ("a(b,'t',c(d))": elements by name, texts in quotes) and lists written back
// in the same shape, one "position:cost:tree" item per entry.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "index/EmbeddingEntry.h"
#include "query/Combination.h"
#include "query/Embedding.h"
#include "query/FailureTreeInternal.h"
#include "xml/XML.h"

namespace axf::query::testutil {

// Recursive descent over one node: i enters at the node's first character and leaves just past its
// last, which lets the caller look at s[i] for a comma or closing parenthesis. For "a(b,'t')" the
// outer call starts at 0, the kids start at 2 and 4, and i ends at 8.
inline const xml::Tree* parseShape(std::string_view s, std::size_t& i) {
    if (i < s.size() && s[i] == '\'') {
        // The search starts after the opening quote, and commas or parentheses inside the quotes
        // are plain text. For "'t'" at i = 0, end is 2, the text is the single character at 1, and
        // i becomes 3.
        const std::size_t end = s.find('\'', i + 1);
        if (end == std::string_view::npos) throw std::invalid_argument("unclosed text in shape");
        const xml::Tree* t = xml::text(std::string(s.substr(i + 1, end - i - 1)));
        i = end + 1;
        return t;
    }
    const std::size_t start = i;
    while (i < s.size() && s[i] != '(' && s[i] != ')' && s[i] != ',') ++i;
    std::string name(s.substr(start, i - start));
    xml::TreeList kids;
    if (i < s.size() && s[i] == '(') {
        ++i;
        while (true) {
            // A kid is parsed before the closing parenthesis is looked for, so "a()" gives a one
            // kid with an empty name, not a leaf.
            kids.push_back(parseShape(s, i));
            if (i < s.size() && s[i] == ',') {
                ++i;
                continue;
            }
            if (i < s.size() && s[i] == ')') {
                ++i;
                break;
            }
            // Also reached when the input ends inside a kid list, as in "a(b".
            throw std::invalid_argument("bad shape");
        }
    }
    return xml::makeTree(xml::ELNode{std::move(name), {}}, kids);
}

inline const xml::Tree* tree(std::string_view s) {
    std::size_t i = 0;
    return parseShape(s, i);
}

inline std::string shape(const xml::Tree* t) {
    if (!t) return "null";
    // Tested before the value is inspected, so a deferred failure is shown as "!" and its text,
    // also when it sits deeper in a tree.
    if (isDeferredFailure(t)) {
        // Appended rather than "!" + text: g++ 12 warns (-Wrestrict) on the
        // inlined copy of a literal before a temporary string.
        std::string failed = "!";
        failed += deferredFailureText(t);
        return failed;
    }
    std::string r;
    if (const auto* e = std::get_if<xml::ELNode>(&t->value))
        r = e->name;
    else if (const auto* x = std::get_if<xml::TXNode>(&t->value))
        r = "'" + x->text + "'";
    else
        r = "?";
    // A leaf gets no parentheses, which matches how parseShape reads a bare name.
    if (t->kidCount) {
        r += '(';
        for (std::size_t k = 0; k < t->kidCount; ++k) {
            if (k) r += ',';
            r += shape(t->kids[k]);
        }
        r += ')';
    }
    return r;
}

inline index::EmbeddingEntry Ef(std::int64_t pos, std::int64_t depth, std::int64_t last, std::int64_t ren, std::int64_t cost,
                                const xml::Tree* t) {
    return index::EmbeddingEntry{pos, depth, last, ren, cost, t};
}
inline index::EmbeddingEntry Ef(std::int64_t pos, std::int64_t depth, std::int64_t last, std::int64_t ren, std::int64_t cost,
                                std::string_view s) {
    return Ef(pos, depth, last, ren, cost, tree(s));
}
// An entry of the given position and cost; depth, last and renaming cost 0.
inline index::EmbeddingEntry E(std::int64_t pos, std::int64_t cost, std::string_view s) {
    return Ef(pos, 0, 0, 0, cost, tree(s));
}

// Works on its own copy, so the caller's entry keeps its cost.
inline index::EmbeddingEntry withCostForTest(index::EmbeddingEntry e, std::int64_t n) {
    e.cost += n;
    return e;
}

// Leaves out depth, last and renaming cost, so entries differing only in those look equal here;
// full shows them. E(3, 2, "a(b)") gives "3:2:a(b)" here and "3/0/0/0/2:a(b)" there.
inline std::string item(const index::EmbeddingEntry& e) {
    return std::to_string(e.position) + ":" + std::to_string(e.cost) + ":" + shape(e.tree);
}
inline std::string full(const index::EmbeddingEntry& e) {
    return std::to_string(e.position) + "/" + std::to_string(e.depth) + "/" + std::to_string(e.last) + "/" +
           std::to_string(e.renamingCost) + "/" + std::to_string(e.cost) + ":" + shape(e.tree);
}

template <class List>
std::string show(const List& l) {
    std::string r;
    for (const auto& e : l) {
        // An item is never empty, so a non-empty r means an entry came before; an empty list gives
        // "".
        if (!r.empty()) r += ' ';
        r += item(e);
    }
    return r;
}
template <class List>
std::string showFull(const List& l) {
    std::string r;
    for (const auto& e : l) {
        if (!r.empty()) r += ' ';
        r += full(e);
    }
    return r;
}

// A search's entries as position:cost:shape, then whether it failed.
inline std::string shownSearch(const SearchResult& r) {
    std::string s;
    // Unlike show, each entry is followed by a space, even the last: one entry gives "3:2:a ", or
    // "3:2:a !failure" if the search failed.
    for (const index::EmbeddingEntry& e : r.entries)
        s += std::to_string(e.position) + ":" + std::to_string(e.cost) + ":" + shape(e.tree) + " ";
    if (r.hasFailure()) s += "!failure";
    return s;
}

}  // namespace axf::query::testutil

// Internal: for this folder and its tests. The values conditions read of a
// bound subtree, and the condition check of one association.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/ConditionCheck.h"
#include "xml/XML.h"

namespace axf::filter {

// The text a regular-expression condition tests: a text's value, or the
// texts below an element each followed by a blank.
std::string extractText(const xml::Tree* t);

// The value an expression condition reads (see ConditionCheck.h).
std::string conditionValue(const xml::Tree* t);

// Bound elements that stand in for document subtrees whose texts lie in one
// text shared by many of them (ResultBinder::bindValuesOnly): a stand-in's
// texts are a range of that text, so that nested stand-ins share it and
// none holds a copy. While a SharedTextScope is open on the thread,
// conditions and ConditionValues read such a stand-in through its entry,
// never through its children, and keep views of the shared text, which
// must live as long as they do.
struct SharedText {
    std::string_view value;   // the texts below it joined by single blanks
    std::string_view tested;  // each text followed by a blank; null data when unknown
    std::uint64_t hash = 0;   // textHash(value)
};

// A polynomial hash of a text: the hash of a range of a text is found from
// the hashes of two of its prefixes (rangeHash), so that a stand-in's value
// is hashed without reading it.
std::uint64_t textHash(std::string_view text);
std::uint64_t extendedHash(std::uint64_t hash, std::string_view more);
// The hash of text[from, to) from the hashes of text[0, from) and text[0, to).
std::uint64_t rangeHash(std::uint64_t toPrefix, std::uint64_t fromPrefix, std::size_t length);

class SharedTexts {
public:
    const SharedText* find(const xml::Tree* t) const { return entries_.find(t); }
    void insert(const xml::Tree* t, SharedText text) { entries_.insert(t, text); }

private:
    SubtreeMemo<SharedText> entries_;
};

// The shared texts conditions read on this thread while the scope is open
// (scopes nest; the innermost is read).
class SharedTextScope {
public:
    explicit SharedTextScope(SharedTexts* texts);
    ~SharedTextScope();
    SharedTextScope(const SharedTextScope&) = delete;
    SharedTextScope& operator=(const SharedTextScope&) = delete;

private:
    SharedTexts* previous_;
};
const SharedText* sharedTextOf(const xml::Tree* t);
// A text leaf of `text`, a piece of a shared text, read as a text of that
// value while the scope is open; a leaf that holds its text outside it.
const xml::Tree* sharedTextLeaf(std::string_view text, std::uint64_t hash, std::string_view tested);

// Elements that stand, in the bindings a negated rule hands out between its
// removals (ResultBinder::partBindings), for the subtree that the removals
// so far left at their position, so that the subtree is never built: a node
// of the element's label over one empty text, made anew after each removal
// below the element. While an ElementsAtScope is open on the thread,
// conditions and ConditionValues read such an element by its position, as
// the overlay stands when they read it, never through its child.
class ElementsAtScope {
public:
    explicit ElementsAtScope(query::RemovalOverlay* overlay);
    ~ElementsAtScope();
    ElementsAtScope(const ElementsAtScope&) = delete;
    ElementsAtScope& operator=(const ElementsAtScope&) = delete;

    // A new element for the remaining element at the position, which must
    // keep children.
    const xml::Tree* elementAt(std::int64_t position);

private:
    query::RemovalOverlay* overlay_;
    SubtreeMemo<char> made_;
    friend query::RemovalOverlay* overlayOfElementAt(const xml::Tree* t);
};
// The overlay an element of an open scope is read in; null for any other tree.
query::RemovalOverlay* overlayOfElementAt(const xml::Tree* t);

// One-shot form of ConditionChecker::verify.
std::optional<Association> verifyConditions(const Association& a, const RuleConditions& conditions, Polarity polarity,
                                            const std::vector<std::string>& declared);

}  // namespace axf::filter

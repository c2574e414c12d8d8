// Condition checking: which bindings of one result survive a rule's
// regular-expression and expression conditions.
//
// A result's variables are bound to document subtrees (its Association). The
// conditions read each bound subtree through its value, which is the first
// label component (the name or text without the position):
//  - a text: its text;
//  - an element without children: its name;
//  - an element with children: for a regular-expression condition, the text
//    of every text node below it, each followed by one blank ("12 34 "); for
//    an expression condition the same texts joined by single blanks.
//
// Regular-expression conditions run first, in list order: for each triple of
// the condition's variable only the subtrees whose tested text the pattern
// matches whole (the search's own first match covers the whole text) are
// kept, and a triple with none left is removed. The pattern is compiled once,
// on its first use; a pattern that does not parse ends the run then.
//
// Expression conditions run next, in list order: the condition is evaluated
// for every combination of one value per variable (first variable varying
// slowest), each value bound as one token (see ExpCondition); the variables
// then keep, in that order and before the other triples, the values of the
// combinations that held, one per combination; when none held they lose their
// triples. Each distinct combination of values is evaluated once per
// condition; a comparison of one name on each side (`X < Y`, `X + 1 = Y * 2`)
// whose values are all read whole is not evaluated combination by
// combination: one list of values is sorted and bisected for each value of
// the other (HeldPairs.h), and the same combinations hold, in the same order.
//
// For a positive rule the kept subtrees become what the rebuilt
// result shows: a passing element becomes a text leaf with its tested text,
// and expression conditions give text leaves of the values. Within a check
// a passing element is kept as a leaf that reads its tested text where it
// lies (nested elements share the text of the outermost one walked), and it
// is copied into a text leaf, once for the run, only where the association
// is handed back to be read (verify, not verifyUnread). For a negated rule
// the kept subtrees stay the document nodes themselves (each once),
// so that their removal takes out exactly those nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/PageMemory.h"
#include "filter/Exp.h"
#include "filter/Rule.h"
#include "xml/XML.h"

namespace axf::query {
class RemovalOverlay;
}

namespace axf::filter {

// What is derived from a bound subtree (its cut copy, a condition's verdict
// on it, its value), by the subtree's address: bound subtrees are the
// document's own nodes, shared by every result that binds them, so each is
// derived once for the run. Open addressing with linear probing: one flat
// table, no allocation per entry.
template <class V>
class SubtreeMemo {
public:
    // The value kept for the tree, or null.
    const V* find(const xml::Tree* key) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (!slots_[i].key) return nullptr;
        }
    }
    void insert(const xml::Tree* key, V value) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        std::size_t i = slotOf(key);
        while (slots_[i].key && slots_[i].key != key) i = (i + 1) & (slots_.size() - 1);
        if (!slots_[i].key) ++size_;
        slots_[i] = Slot{key, std::move(value)};
    }

private:
    struct Slot {
        const xml::Tree* key = nullptr;
        V value{};
    };
    std::size_t slotOf(const xml::Tree* key) const {
        std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return std::size_t(h >> 32) & (slots_.size() - 1);
    }
    void grow() {
        LargeVector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        size_ = 0;
        for (Slot& s : old)
            if (s.key) insert(s.key, std::move(s.value));
    }
    LargeVector<Slot> slots_;
    std::size_t size_ = 0;
};

// One variable of one result: its name, the number of the query node that
// carries it, and the bound document subtrees.
struct AssocTriple {
    std::string name;
    std::int64_t number = 0;
    xml::TreeList subtrees;

    friend bool operator==(const AssocTriple&, const AssocTriple&) = default;
};
using Association = std::vector<AssocTriple>;

// The variables the conditions use, each once, in the order the conditions
// are written: the variable of each regular-expression condition and the
// whole variable names of each expression text (expressionVariables).
std::vector<std::string> conditionVariables(const RuleConditions& conditions);

// Whether evaluating the conditions can never end the run, whatever values
// they meet: every pattern compiles, and every expression reads and
// evaluates (tried once on numbers, once on texts). A caller that examines
// the parts of results in another order than the results themselves then
// meets no failure earlier or later than they would.
bool conditionsNeverFail(const RuleConditions& conditions);

// The values expression conditions read of bound subtrees (see above), for
// a caller that compares them outside a condition check: each subtree's
// value derived once, each distinct text numbered once.
class ConditionValues {
public:
    ConditionValues();
    ConditionValues(ConditionValues&&) noexcept;
    ~ConditionValues();

    // The number of the value the subtree reads as: two subtrees of the
    // same value text get the same number.
    int idOf(const xml::Tree* subtree);
    // The value the subtree reads as, neither numbered nor kept: for a
    // caller that reads each value about once and does not compare it with
    // another, where a table of the values would cost more than it saves.
    // Valid until the next call.
    ExpValue valueUnkept(const xml::Tree* subtree);
    // The value the subtree reads as where it is a number; otherwise a
    // value that is no number and holds at most a beginning of the text
    // (ExpValue::cut), read only as far as the first byte that rules a
    // number out. For a caller that asks only whether a value is a number,
    // and which: a large element made anew after each removal below it is
    // then not read whole each time. Where `enough` is given, a value that
    // is no number is read on, as far as its beginning holds that many
    // bytes and ends in a byte that is no blank (or whole, where it holds
    // no more): a beginning of the value's text. Valid until the next call.
    ExpValue numberOrWord(const xml::Tree* subtree, std::size_t enough = 0);
    // The value of a number; valid until the next idOf.
    const ExpValue& value(int id) const;
    // The number of the text that comparisons read of the value numbered
    // `id`, its text without the blanks at its ends: two values that are
    // equal as words under `=` get the same number (`id` itself where the
    // text has no blank at an end).
    int comparedTextId(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The conditions of one rule, applied to the associations of its results.
class ConditionChecker {
public:
    // `declared`: the variable names of the query.
    ConditionChecker(const RuleConditions& conditions, Polarity polarity, std::vector<std::string> declared);
    ConditionChecker(ConditionChecker&&) noexcept;
    ~ConditionChecker();

    // The association after all conditions. Absent when an expression
    // condition needs a variable that the association no longer binds (the
    // result is rejected). Throws Fatal "Attention: variable <name>doesn't
    // exists." when that variable is not a variable of the query at all.
    std::optional<Association> verify(Association a);

    // As verify, for a caller that reads of the association returned only
    // which variables it binds and their numbers, never the subtrees (a
    // count, a check that only accepts or refuses): a positive rule's
    // passing element is then not copied into a text leaf of its tested
    // text. It stays a node of its own that the conditions after the one it
    // passed read as that text, and that fails like a failure node
    // (xml::FailureNode) wherever anything else reads it. The verdicts and
    // the failures are those of verify.
    std::optional<Association> verifyUnread(Association a);

    // Of a node that verifyUnread leaves for a passing element, the
    // element whose tested text it stands for (what verify copies into a
    // text leaf); null for any other node.
    const xml::Tree* keptElementOf(const xml::Tree* kept) const;

    // The bound elements handed to verify from now on are read by their
    // positions, as the overlay's removals leave the document at the time
    // of the check, whatever children they hold themselves: they may be the
    // nodes alone that RemovalOverlay::remainingNodesAlone hands out, so that
    // nothing of the document is built for a pattern read through its
    // whole-text automaton. A kept subtree stays as it was handed in (a
    // negated rule reads only its position). Negated rules only; the overlay
    // must outlive the checker's checks.
    void readAfterRemovals(query::RemovalOverlay* overlay);

    // The note that goes with "Attention: variable <name>doesn't exists.":
    // the first condition, as written, that names the variable.
    std::string unknownVariableNote(const std::string& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace axf::filter

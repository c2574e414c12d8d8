// Query annotation records and the plain annotation.
//
// Annotating a simple query numbers its nodes in preorder from a first number
// that the caller gives and relabels every node with its number's decimal
// text (an element becomes ELNode{number, {}}, a text TXNode{number}). The
// label each node had in the query, its variable and its search type live in
// side lists keyed by that number text. The plain form (plainAnnotation) serves the
// exact statements and negated filters; the extended form, with deletion
// alternatives and their costs, is in ExtendQuery.h.
//
// Query labels are number texts only; the values in the lists (tag names,
// texts, variable names) are kept raw, never label-escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xml/XML.h"

namespace axf::query {

// The mark put before a one-letter variable name inside a copy. It is a
// character no variable of a filter can hold, so a copy's name never
// collides with a variable the user wrote (such as "CX" beside "X").
inline constexpr char kCopyMark = '~';

namespace detail {

// The value of a number text written in canonical decimal (digits only, no
// sign, no leading zero, at most 18 digits), or -1 for any other text.
inline std::int64_t canonicalNumber(std::string_view key) {
    if (key.empty() || key.size() > 18 || (key[0] == '0' && key.size() > 1)) return -1;
    std::int64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace detail

// A list of (number text, value) pairs in a fixed order, front first, with a
// constant-time lookup of the first pair for a key (keys compared as whole
// strings). Immutable once built. The keys of an annotation are the numbers
// of one query, a dense range, so they are looked up through a vector
// indexed by number; any other key goes through a hash map.
template <class V>
class KeyedList {
public:
    using Pair = std::pair<std::string, V>;

    KeyedList() = default;
    explicit KeyedList(std::vector<Pair> pairs) : pairs_(std::move(pairs)) { buildIndex(); }
    KeyedList(std::initializer_list<Pair> pairs) : pairs_(pairs) { buildIndex(); }

    const std::vector<Pair>& pairs() const { return pairs_; }
    std::size_t size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    const Pair& operator[](std::size_t i) const { return pairs_[i]; }
    auto begin() const { return pairs_.begin(); }
    auto end() const { return pairs_.end(); }

    // The value of the first pair whose key equals `key`, or nullptr.
    const V* find(std::string_view key) const {
        std::int64_t n = detail::canonicalNumber(key);
        if (n >= 0 && !dense_.empty()) {
            if (n < base_ || n - base_ >= std::int64_t(dense_.size())) return nullptr;
            std::size_t slot = dense_[std::size_t(n - base_)];
            return slot == kNone ? nullptr : &pairs_[slot].second;
        }
        auto it = other_.find(std::string(key));
        return it == other_.end() ? nullptr : &pairs_[it->second].second;
    }

    friend bool operator==(const KeyedList& a, const KeyedList& b) { return a.pairs_ == b.pairs_; }

private:
    static constexpr std::size_t kNone = std::size_t(-1);

    void buildIndex() {
        std::int64_t lo = -1, hi = -1;
        for (const auto& p : pairs_) {
            std::int64_t n = detail::canonicalNumber(p.first);
            if (n < 0) continue;
            if (lo < 0 || n < lo) lo = n;
            if (n > hi) hi = n;
        }
        bool dense = lo >= 0 && std::uint64_t(hi - lo) <= 4 * std::uint64_t(pairs_.size()) + 64;
        if (dense) {
            base_ = lo;
            dense_.assign(std::size_t(hi - lo + 1), kNone);
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {  // the first pair of a key wins
            std::int64_t n = detail::canonicalNumber(pairs_[i].first);
            if (dense && n >= 0) {
                std::size_t& slot = dense_[std::size_t(n - base_)];
                if (slot == kNone) slot = i;
            } else {
                other_.emplace(pairs_[i].first, i);
            }
        }
    }

    std::vector<Pair> pairs_;
    std::int64_t base_ = 0;
    std::vector<std::size_t> dense_;  // by number - base_: index into pairs_
    std::unordered_map<std::string, std::size_t> other_;
};

// (number text, label the node had in the query): a tag name, a text, "and",
// "or" or "xor"; "or" also for an alternative node of the extended form.
using QueryMapping = KeyedList<std::string>;
// (number text, non-zero deletion cost); a node without a pair costs 0.
using DeletionCostList = KeyedList<std::int64_t>;
// A run of variables given without their pairs: each entry a node number
// and a variable name, in ascending number order, each looked up on demand.
// The copies that the extended annotation makes of a variable are listed
// this way (see extendQueryOnDemand), so that a chain of nested elements
// whose copies repeat a variable a million times holds one record for each
// node of the query that binds.
class VariableRun {
public:
    struct Entry {
        std::int64_t number;
        std::string name;
    };
    virtual ~VariableRun() = default;
    virtual std::size_t count() const = 0;
    // The entry with the smallest number not below `number`, or nothing.
    virtual std::optional<Entry> firstFrom(std::int64_t number) const = 0;
    // The names of the run's entries, each once.
    virtual std::vector<std::string> distinctNames() const = 0;
    // The run of the entries whose name `keep` accepts.
    virtual std::shared_ptr<const VariableRun> narrowed(const std::function<bool(const std::string&)>& keep) const = 0;
    // The nodes of the query whose variable the run lists (once or more).
    virtual std::vector<const xml::Tree*> queryNodes() const = 0;
    // Whether an entry has this number.
    virtual bool holds(std::int64_t number) const {
        const std::optional<Entry> e = firstFrom(number);
        return e && e->number == number;
    }
};

// A set of query numbers: some held one by one, the others as the runs
// (VariableRun) whose entries have them, each looked up on demand. The
// numbers of the variables that some names bind, copies included, hold a
// record for each run, not a number for each copy.
class QueryNumberSet {
public:
    void insert(std::int64_t number) { numbers_.insert(number); }
    // The numbers of the run's entries.
    void insertRun(std::shared_ptr<const VariableRun> run) {
        if (run && run->count() != 0) runs_.push_back(std::move(run));
    }
    bool contains(std::int64_t number) const {
        if (numbers_.count(number)) return true;
        for (const auto& run : runs_)
            if (run->holds(number)) return true;
        return false;
    }
    bool empty() const { return numbers_.empty() && runs_.empty(); }

private:
    std::unordered_set<std::int64_t> numbers_;
    std::vector<std::shared_ptr<const VariableRun>> runs_;
};

// (number text, variable name), in the order given: a list of pairs, runs
// (VariableRun) and lists joined one after the other. Copies share what
// they hold: a copy costs a few words whatever the list's length. Reading
// every pair of a run makes them one at a time; the readers that follow
// the matches use the segments.
class VariableList {
public:
    using Pair = std::pair<std::string, std::string>;
    using Pairs = KeyedList<std::string>;
    struct Segment {
        std::shared_ptr<const Pairs> pairs;      // a list of pairs, or
        std::shared_ptr<const VariableRun> run;  // a run
    };

    VariableList() = default;
    explicit VariableList(std::vector<Pair> pairs);
    VariableList(std::initializer_list<Pair> pairs) : VariableList(std::vector<Pair>(pairs)) {}
    explicit VariableList(std::shared_ptr<const VariableRun> run);
    // The pairs of `a`, then those of `b`.
    static VariableList joined(const VariableList& a, const VariableList& b);
    // The same, `a` taken whole: a fold over many operands adds only the
    // next operand's segments at each step.
    static VariableList joined(VariableList&& a, const VariableList& b);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::vector<Segment>& segments() const { return segments_; }
    // Every pair in order, made whole (a run's pairs one by one).
    std::vector<Pair> pairs() const;
    // The names of the list, each once.
    std::vector<std::string> distinctNames() const;
    // The list of the pairs whose name `keep` accepts, in order.
    VariableList narrowed(const std::function<bool(const std::string&)>& keep) const;
    // Whether a pair has this number text.
    bool holdsNumber(std::string_view number) const;

    // Reads the pairs in order, a run's made one at a time.
    class Iterator {
    public:
        using value_type = Pair;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const VariableList* list, std::size_t segment);
        Pair operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.segment_ == b.segment_ && a.index_ == b.index_ && a.number_ == b.number_;
        }

    private:
        void settle();
        const VariableList* list_ = nullptr;
        std::size_t segment_ = 0;
        std::size_t index_ = 0;    // in a list of pairs
        std::int64_t number_ = 0;  // of a run's entry
        std::string name_;         // of a run's entry
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, segments_.size()); }

    friend bool operator==(const VariableList& a, const VariableList& b) { return a.pairs() == b.pairs(); }

private:
    std::vector<Segment> segments_;
    std::size_t size_ = 0;
};
// (number text, type mark as the query gives it, "E" from the filter language).
using SearchTypeList = KeyedList<std::string>;

class ExtendedNodes;

// The extended annotation (see ExtendQuery.h).
struct QueryAnnotation {
    const xml::Tree* tree = nullptr;  // renumbered, with the deletion alternatives
    QueryMapping mapping;
    DeletionCostList deletionCosts;
    VariableList variables;
    SearchTypeList searchTypes;
    std::int64_t lastNumber = 0;  // highest number given
    // Set when the tree is made on demand (extendQueryOnDemand).
    std::shared_ptr<const ExtendedNodes> nodes;
};

// The plain annotation: no alternatives, no costs.
struct PlainAnnotation {
    const xml::Tree* tree = nullptr;
    QueryMapping mapping;
    VariableList variables;
    SearchTypeList searchTypes;
    std::int64_t lastNumber = 0;
};

// The deletion cost recorded for the node, 0 when the list has none.
std::int64_t deletionCostOf(std::string_view numberText, const DeletionCostList& costs);

// The list itself for cost 0; otherwise (number, cost) in front of it.
DeletionCostList withDeletionCost(std::int64_t number, std::int64_t cost, const DeletionCostList& costs);

// The plain annotation of a query tree whose root takes `first`. The mapping,
// the variables and the search types are in preorder.
PlainAnnotation plainAnnotation(const xml::Tree* query, std::int64_t first);

namespace detail {

// Appends the node's variable and search-type pairs (reverse attribute
// order), checking the attribute list as prependVariablesAndTypes does. When `marked`
// is set, one-letter variable names are marked as a copy's (markCopyVariables).
void appendVariablesAndTypes(const std::string& numberText, const xml::AttList& attributes,
                             std::vector<VariableList::Pair>& variables, std::vector<SearchTypeList::Pair>& searchTypes,
                             bool marked, int count);

bool isGroupName(std::string_view name);

}  // namespace detail

}  // namespace axf::query

#include "app/TiedCount.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/SlotComparison.h"
#include "app/TiedListing.h"
#include "app/VariableNameLookup.h"
#include "common/Fatal.h"
#include "filter/Exp.h"
#include "query/FailureTree.h"
#include "query/TreeJoin.h"

namespace axf::app {

using index::EmbeddingEntry;
using xml::Tree;

namespace {

// A word's class is its value's number, which tells apart texts that
// differ only in the blanks around them, while `=` reads them trimmed:
// every word class of the two sides becomes that of the first value of the
// same trimmed text, so that such words meet.
void sameClassForSameWord(SideKeys& left, SideKeys& right, const filter::ConditionValues& values) {
    std::unordered_map<std::string_view, std::uint64_t> first;
    auto canonical = [&](std::uint64_t c) {
        if (c >> 32) return c;  // a number's class
        return first.try_emplace(values.value(int(c)).text, c).first->second;
    };
    for (SideKeys* side : {&left, &right}) {
        for (Keyed<int>& k : side->wordTexts) k.key = int(canonical(std::uint32_t(k.key)));
        for (auto& [entry, classes] : side->equalClasses) {
            for (std::uint64_t& c : classes) c = canonical(c);
            std::sort(classes.begin(), classes.end());
            classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
        }
    }
}

// The runs of trees binding what the conditions read that the matches of an
// entry hold, each with the number of matches that hold it.
class ReadRuns {
public:
    ReadRuns(const query::TiedMatches& ties, const query::QueryNumberSet& numbersRead) : ties_(ties), numbersRead_(numbersRead) {}

    // Notes which trees below the entry's tree bind what the conditions read:
    // false where a tree stands for several matches without its expansion,
    // or a failure stands in place of a match.
    bool prepare(const Tree* entry) {
        std::vector<std::pair<const Tree*, bool>> stack{{entry, false}};
        while (!stack.empty()) {
            auto [t, partsDone] = stack.back();
            stack.pop_back();
            if (!partsDone && noted_.find(t)) continue;
            if (query::isDeferredFailure(t)) return false;
            const query::TiedMatches::Expansion* x = ties_.find(t);
            if (!x) {
                if (query::tieCount(t) != 1) return false;
                if (!noteSingle(t)) return false;
            } else if (!partsDone) {
                stack.emplace_back(t, true);
                for (const Tree* p : x->parts) stack.emplace_back(p, false);
            } else {
                bool reads = false;
                for (const Tree* p : x->parts) reads = reads || this->reads(p);
                noted_.insert(t, Noted{0, reads ? 1u : 0u});
            }
        }
        return true;
    }

    // Calls `each(run, n)` for every run of trees binding what the
    // conditions read (in the order the match holds them) that n > 0
    // matches of the prepared tree (an entry's, or one below it) hold; the
    // runs' counts sum to the tree's.
    void forEach(const Tree* t, const std::function<void(const std::vector<const Tree*>&, query::ResultCount)>& each) {
        visit(t, 1, [&](query::ResultCount n) { each(run_, n); });
    }

    // How many runs forEach hands on for a prepared tree (saturating at the
    // largest size): found from the expansions, each counted once, not by
    // making the runs. Recursion over the query's size.
    std::size_t runCount(const Tree* t) {
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
        if (!reads(t)) return 1;
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) return 1;
        if (const std::size_t* known = runCounts_.find(t)) return *known;
        std::size_t n = 0;
        switch (x->kind) {
            case query::TiedMatches::Kind::Alternatives: {
                bool rest = false;  // the parts that bind nothing read make one run
                for (const Tree* p : x->parts) {
                    if (!reads(p)) {
                        rest = true;
                        continue;
                    }
                    const std::size_t part = runCount(p);
                    n = part > most - n ? most : n + part;
                }
                if (rest && n != most) ++n;
                break;
            }
            case query::TiedMatches::Kind::Wrapped: n = runCount(x->parts.front()); break;
            case query::TiedMatches::Kind::Joined: {
                n = 1;
                for (const Tree* p : x->parts) {
                    const std::size_t part = runCount(p);
                    n = part != 0 && n > most / part ? most : n * part;
                }
                break;
            }
        }
        runCounts_.insert(t, n);
        return n;
    }

    // Whether some match of a prepared tree holds a tree binding what the
    // conditions read.
    bool reads(const Tree* t) const { return (prepared(t).heldCountAndReads & 1) != 0; }

    // The query numbers read that a tree standing for itself holds (none
    // where it reads nothing).
    std::span<const std::int64_t> numbersHeld(const Tree* single) const {
        const Noted& n = prepared(single);
        return std::span<const std::int64_t>(heldNumbers_).subspan(n.heldStart, n.heldCountAndReads >> 1);
    }

private:
    using Next = std::function<void(query::ResultCount)>;

    // Of a prepared tree: where the query numbers read that it holds (a
    // tree standing for itself) begin in heldNumbers_, and their count
    // times two, plus one where the tree binds what the conditions read.
    struct Noted {
        std::uint32_t heldStart = 0;
        std::uint32_t heldCountAndReads = 0;
    };

    const Noted& prepared(const Tree* t) const {
        const Noted* n = noted_.find(t);
        if (!n) throw InternalError("ReadRuns: a tree that was not prepared");
        return *n;
    }

    // Notes whether a tree that stands for itself binds what the
    // conditions read, and the numbers read it holds; false where it holds
    // a failure.
    bool noteSingle(const Tree* single) {
        const std::size_t start = heldNumbers_.size();
        open_.assign(1, single);
        while (!open_.empty()) {
            const Tree* t = open_.back();
            open_.pop_back();
            if (query::isDeferredFailure(t)) {
                heldNumbers_.resize(start);
                return false;
            }
            const std::optional<std::int64_t> number = queryNumber(t);
            if (number && numbersRead_.contains(*number)) heldNumbers_.push_back(*number);
            for (const Tree* k : t->children()) open_.push_back(k);
        }
        const std::size_t count = heldNumbers_.size() - start;
        if (count == 0) {
            noted_.insert(single, Noted{});
            return true;
        }
        if (heldNumbers_.size() > std::numeric_limits<std::uint32_t>::max() || count >= (std::size_t(1) << 31))
            throw std::bad_alloc();
        noted_.insert(single, Noted{std::uint32_t(start), std::uint32_t(2 * count + 1)});
        return true;
    }

    // The runs of t's matches, each multiplied by `times`, handed on to
    // `next` with run_ extended by them. Recursion over the query's size:
    // expansions nest as the query's nodes do.
    void visit(const Tree* t, query::ResultCount times, const Next& next) {
        if (!reads(t)) {
            next(query::checkedMultiply(times, query::tieCount(t)));
            return;
        }
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) {
            run_.push_back(t);
            next(times);
            run_.pop_back();
            return;
        }
        switch (x->kind) {
            case query::TiedMatches::Kind::Alternatives: {
                query::ResultCount rest = 0;  // the matches of the parts that bind nothing read
                for (const Tree* p : x->parts) {
                    if (reads(p))
                        visit(p, times, next);
                    else
                        rest = query::checkedAdd(rest, query::tieCount(p));
                }
                if (rest != 0) next(query::checkedMultiply(times, rest));
                return;
            }
            case query::TiedMatches::Kind::Wrapped: visit(x->parts.front(), times, next); return;
            case query::TiedMatches::Kind::Joined: visitJoined(x->parts, 0, times, next); return;
        }
    }

    void visitJoined(std::span<const Tree* const> parts, std::size_t i, query::ResultCount times, const Next& next) {
        if (i == parts.size()) {
            next(times);
            return;
        }
        visit(parts[i], times, [&](query::ResultCount n) { visitJoined(parts, i + 1, n, next); });
    }

    const query::TiedMatches& ties_;
    const query::QueryNumberSet& numbersRead_;
    filter::SubtreeMemo<Noted> noted_;
    filter::SubtreeMemo<std::size_t> runCounts_;  // see runCount
    std::vector<std::int64_t> heldNumbers_;
    std::vector<const Tree*> open_;  // the trees a walk has yet to visit
    std::vector<const Tree*> run_;
};

// The most conditions a name is read by where RunStates keeps, in place of
// the trees holding its first triples, what becomes of them: a triple's
// outcome takes (k + 1)^k values for k conditions.
constexpr std::size_t kMostReadAlone = 3;

// Of each name the conditions read, in their order: the expression
// conditions over it alone, where every one that reads it is one of those
// and there are at most kMostReadAlone (else none); none at all where a
// condition can end the run when it is read (an outcome is worked out
// ahead of the run that would read it).
std::vector<std::vector<std::unique_ptr<filter::ExpCondition>>> conditionsReadingAlone(const filter::RuleConditions& conditions,
                                                                                       const std::vector<std::string>& names) {
    std::vector<std::vector<std::unique_ptr<filter::ExpCondition>>> alone(names.size());
    if (!filter::conditionsNeverFail(conditions)) return alone;
    std::vector<bool> sharing(names.size(), false);
    for (const filter::ExpressionCondition& ec : conditions.expressionConditions) {
        std::vector<std::string> read = filter::expressionVariables(ec.text);
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (std::find(read.begin(), read.end(), names[j]) == read.end()) continue;
            if (read.size() == 1)
                alone[j].push_back(std::make_unique<filter::ExpCondition>(ec.text, read));
            else
                sharing[j] = true;
        }
    }
    for (std::size_t j = 0; j < names.size(); ++j)
        if (sharing[j] || alone[j].size() > kMostReadAlone) alone[j].clear();
    return alone;
}

thread_local std::uint64_t pairedEntries = 0;  // see entriesCountedByComparedTies
thread_local std::uint64_t stateEntries = 0;   // see entriesCountedByRunStates

// The matches below a tree of an entry: how many there are, and how many of
// them the conditions accept.
struct Tally {
    query::ResultCount all = 0, accepted = 0;
};

// Where tied siblings whose runs vary independently bind what the
// conditions read (a joined expansion with several parts that bind it: its
// matches hold every combination of the parts' runs), and every condition
// reads the variables of one part but comparisons of two parts that join
// the parts in trees, the accepted matches of an entry are a product of
// independent factors: each part's runs are checked once against the
// conditions that read its variables alone, the accepted runs of the
// compared two keyed by their side of the comparison and their pairs
// counted from the keys sorted (SlotComparison.h), the accepted runs of
// every other part multiplying in. Several comparisons are counted along
// their tree of parts (countComparedForest). The work grows with the runs,
// not with their combinations.
class ComparedTies {
public:
    ComparedTies(ReadRuns& runs, const query::TiedMatches& ties, filter::ResultBinder& binder,
                 const filter::RuleConditions& conditions, const query::VariableList& variables)
        : runs_(runs), ties_(ties), binder_(binder), conditions_(conditions) {
        // No node binds two names, so that a run whose association holds
        // each name the conditions read once has each condition read one
        // triple per name, whatever ran before it.
        read_ = filter::conditionVariables(conditions);
        // The nodes of the names read are looked up as the parts hold them
        // (a deep query's copies list millions).
        names_.emplace(variables);
        declared_ = names_->declaredNames();
        if (!names_->eachNumberOnce()) {
            std::unordered_map<std::int64_t, std::size_t> namesAt;
            std::vector<std::int64_t> numbersRead;
            for (const auto& [numberText, name] : variables) {
                const std::int64_t number = query::readLabelNumber(numberText);
                ++namesAt[number];
                if (std::find(read_.begin(), read_.end(), filter::associationName(name)) != read_.end())
                    numbersRead.push_back(number);
            }
            for (std::int64_t number : numbersRead) usable_ = usable_ && namesAt[number] == 1;
        }
        for (const filter::ExpressionCondition& ec : conditions.expressionConditions)
            for (const std::string& name : filter::expressionVariables(ec.text)) ++readBy_[name];
        for (const filter::RegexCondition& rc : conditions.regexConditions) readBy_[rc.variable] += kReadByPattern;
        checked_.tree = &skeleton_;
    }

    // The matches of a prepared entry and the accepted ones; nothing where
    // its runs do not combine so, or the values of some run leave the shape
    // the keys count.
    std::optional<Tally> count(const EmbeddingEntry& e) {
        if (!usable_) return std::nullopt;
        skeleton_.value = e.tree->value;
        checked_.cost = e.cost;
        checked_.position = e.position;
        return below(e.tree);
    }

private:
    // Recursion over the query's size: expansions nest as its nodes do.
    std::optional<Tally> below(const Tree* t) {
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x || !runs_.reads(t)) return std::nullopt;
        switch (x->kind) {
            case query::TiedMatches::Kind::Wrapped: return below(x->parts.front());
            case query::TiedMatches::Kind::Alternatives: {
                // A part that binds nothing read holds the run of none:
                // counted run by run.
                Tally sum;
                for (const Tree* p : x->parts) {
                    const std::optional<Tally> part = runs_.reads(p) ? below(p) : std::nullopt;
                    if (!part) return std::nullopt;
                    sum.all = query::checkedAdd(sum.all, part->all);
                    sum.accepted = query::checkedAdd(sum.accepted, part->accepted);
                }
                return sum;
            }
            case query::TiedMatches::Kind::Joined: {
                std::vector<const Tree*> read;
                query::ResultCount others = 1;  // the matches of the parts that bind nothing read
                for (const Tree* p : x->parts) {
                    if (runs_.reads(p))
                        read.push_back(p);
                    else
                        others = query::checkedMultiply(others, query::tieCount(p));
                }
                std::optional<Tally> part;
                if (read.size() == 1) {
                    part = below(read.front());
                } else {
                    // The parts of joined parts combine as the parts of one
                    // expansion do; where the conditions do not split
                    // between them, the parts as they stand are tried.
                    std::vector<const Tree*> factors;
                    query::ResultCount inner = 1;  // the matches of the nested parts that bind nothing read
                    for (const Tree* p : read) factorsOf(p, factors, inner);
                    part = combined(factors);
                    if (part) {
                        part->all = query::checkedMultiply(part->all, inner);
                        part->accepted = query::checkedMultiply(part->accepted, inner);
                    } else if (factors.size() != read.size()) {
                        part = combined(read);
                    }
                }
                if (!part) return std::nullopt;
                return Tally{query::checkedMultiply(part->all, others), query::checkedMultiply(part->accepted, others)};
            }
        }
        return std::nullopt;
    }

    // The parts below a reading tree whose runs combine freely: the tree
    // itself, or through wrapped and joined expansions their reading parts
    // (the matches of those that read nothing multiply `others`).
    // Recursion over the query's size.
    void factorsOf(const Tree* t, std::vector<const Tree*>& factors, query::ResultCount& others) const {
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (x && x->kind == query::TiedMatches::Kind::Wrapped) {
            factorsOf(x->parts.front(), factors, others);
            return;
        }
        if (x && x->kind == query::TiedMatches::Kind::Joined) {
            for (const Tree* p : x->parts) {
                if (runs_.reads(p))
                    factorsOf(p, factors, others);
                else
                    others = query::checkedMultiply(others, query::tieCount(p));
            }
            return;
        }
        factors.push_back(t);
    }

    // The matches of every combination of the runs of parts of a joined
    // expansion, and the accepted ones.
    std::optional<Tally> combined(const std::vector<const Tree*>& parts) {
        std::vector<std::vector<std::int64_t>> held;
        held.reserve(parts.size());
        for (const Tree* p : parts) held.push_back(heldBelow(p));
        // Whether the conditions split so is told before any run is made:
        // the runs of one part may themselves multiply.
        Comparison* c = comparisonOf(held);
        if (!c) return std::nullopt;
        const std::size_t comparisons = c->split.comparisons.size();
        Tally out{1, 1};
        // By part, the keys of its side of each comparison, and where it
        // holds a side of two or more, its runs' accepted matches (none
        // for a refused run).
        std::vector<std::vector<SideKeys>> keys(parts.size(), std::vector<SideKeys>(comparisons));
        std::vector<std::vector<query::ResultCount>> weights(parts.size());
        for (std::size_t s = 0; s < parts.size(); ++s) {
            std::vector<std::size_t> sides;  // the comparisons the part holds a side of
            for (std::size_t k = 0; k < comparisons; ++k)
                if (s == c->split.comparisons[k].leftSlot || s == c->split.comparisons[k].rightSlot) sides.push_back(k);
            const bool compared = !sides.empty();
            const bool weighed = compared && comparisons > 1;
            if (compared) {
                std::size_t runCount = 0;
                runs_.forEach(parts[s], [&](const std::vector<const Tree*>&, query::ResultCount) { ++runCount; });
                for (std::size_t k : sides) keys[s][k].reserve(runCount);
                if (weighed)
                    weights[s].reserve(runCount);
                else
                    keys[s][sides.front()].weights.reserve(runCount);
            } else {
                weights[s].assign(1, 1);  // a tree of its own, its matches multiplied in below
            }
            query::ResultCount all = 0, accepted = 0;
            std::size_t i = 0;
            bool keyed = true;
            runs_.forEach(parts[s], [&](const std::vector<const Tree*>& run, query::ResultCount n) {
                all = query::checkedAdd(all, n);
                if (compared && !weighed) keys[s][sides.front()].weights.push_back(n);
                if (!keyed) return;
                skeleton_.kids = run.data();
                skeleton_.kidCount = xml::childCount(run.size());
                filter::Association a = binder_.partBindings(checked_);
                const SlotCheck::Verdict verdict = readOnceWhereNeeded(a, *c)
                                                       ? c->checks[s].check(std::move(a), checked_.cost, i, keys[s])
                                                       : SlotCheck::Verdict::Unkeyed;
                if (verdict == SlotCheck::Verdict::Unkeyed) keyed = false;
                if (verdict == SlotCheck::Verdict::Accepted) accepted = query::checkedAdd(accepted, n);
                if (weighed) weights[s].push_back(verdict == SlotCheck::Verdict::Accepted ? n : 0);
                ++i;
            });
            if (!keyed) return std::nullopt;
            out.all = query::checkedMultiply(out.all, all);
            if (!compared) out.accepted = query::checkedMultiply(out.accepted, accepted);
        }
        // A name bound at several nodes is compared by its first where the
        // names of the other side bind once.
        for (std::size_t k = 0; k < comparisons; ++k)
            if (keys[c->split.comparisons[k].leftSlot][k].severalTriples &&
                keys[c->split.comparisons[k].rightSlot][k].severalTriples)
                return std::nullopt;
        auto severalEqual = [](const SideKeys& k) { return !k.equalClasses.empty(); };
        if (comparisons == 1 && (severalEqual(keys[c->split.leftSlot][0]) || severalEqual(keys[c->split.rightSlot][0]))) {
            // Values under `=` that no one key stands for: pairs met by
            // their classes.
            sameClassForSameWord(keys[c->split.leftSlot][0], keys[c->split.rightSlot][0], values_);
            out.accepted = query::checkedMultiply(
                out.accepted, countEqualClassPairs(keys[c->split.leftSlot][0], keys[c->split.rightSlot][0], *c->shapes[0]));
        } else if (comparisons == 1) {
            PairTotals pairs(std::nullopt);
            pairs.add(std::move(keys[c->split.leftSlot][0]), std::move(keys[c->split.rightSlot][0]), *c->shapes[0], values_);
            out.accepted = query::checkedMultiply(out.accepted, pairs.all);
        } else if (comparisons > 1) {
            for (const std::vector<SideKeys>& bySide : keys)
                if (std::any_of(bySide.begin(), bySide.end(), severalEqual)) return std::nullopt;
            // The comparisons join the parts in trees: counted along them.
            std::vector<ComparedSides> sides(comparisons);
            for (std::size_t k = 0; k < comparisons; ++k) {
                const SlotPairComparison& compare = c->split.comparisons[k];
                sides[k] = ComparedSides{compare.leftSlot, compare.rightSlot, c->shapes[k].get(),
                                         std::move(keys[compare.leftSlot][k]), std::move(keys[compare.rightSlot][k])};
            }
            keys.clear();
            out.accepted = query::checkedMultiply(out.accepted, countComparedForest(std::move(weights), sides, values_));
        }
        return out;
    }

    // The query numbers read that the runs of a prepared tree hold, sorted:
    // those of every tree that stands for itself below it and binds what
    // the conditions read (each is in some run).
    std::vector<std::int64_t> heldBelow(const Tree* top) const {
        std::vector<std::int64_t> held;
        std::unordered_set<const Tree*> seen;
        std::vector<const Tree*> open{top};
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            if (!runs_.reads(t) || !seen.insert(t).second) continue;
            if (const query::TiedMatches::Expansion* x = ties_.find(t)) {
                for (const Tree* p : x->parts) open.push_back(p);
                continue;
            }
            const std::span<const std::int64_t> numbers = runs_.numbersHeld(t);
            held.insert(held.end(), numbers.begin(), numbers.end());
        }
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        return held;
    }

    // The conditions split between parts, and each part's check.
    struct Comparison {
        ComparedConditions split;
        // Of each comparison of two parts.
        std::vector<std::unique_ptr<filter::ExpCondition>> conditions;
        std::vector<std::unique_ptr<filter::ExpComparison>> shapes;
        std::vector<std::string> readAtFirst;  // the names one comparison reads
        std::vector<SlotCheck> checks;
    };

    // Whether no name the conditions read binds twice in the association
    // (at two of its nodes), but one that a single comparison reads (it
    // reads the first: SlotCheck).
    bool readOnceWhereNeeded(const filter::Association& a, const Comparison& c) const {
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (a[i].name == a[j].name && std::find(read_.begin(), read_.end(), a[i].name) != read_.end() &&
                    std::find(c.readAtFirst.begin(), c.readAtFirst.end(), a[i].name) == c.readAtFirst.end())
                    return false;
        return true;
    }

    // The comparison of parts that hold these query numbers read, made once
    // for each list of sets; null where the conditions do not split so.
    Comparison* comparisonOf(const std::vector<std::vector<std::int64_t>>& held) {
        auto [at, fresh] = comparisons_.try_emplace(held);
        if (!fresh) return at->second.get();
        // A name binds in the one part that holds its nodes. A name bound
        // in several parts is read where the first binds it (its triple
        // comes first in the match's association, the parts' own in the
        // order they stand), the others' left unread: where one condition
        // reads the name and nothing else, a comparison of two parts whose
        // other side binds once (a refusal then leaves a name unbound
        // whatever the later parts bind).
        std::vector<std::pair<std::string, std::size_t>> boundInSeveral;  // each with its first part
        auto slotOf = [&](const std::string& name) -> std::optional<std::size_t> {
            if (std::find(read_.begin(), read_.end(), name) == read_.end() ||
                std::find(declared_.begin(), declared_.end(), name) == declared_.end())
                return std::nullopt;
            std::optional<std::size_t> slot;
            bool several = false;
            std::int64_t lastOfFirst = 0;  // the last node of the name that the first part holds
            for (std::size_t s = 0; s < held.size(); ++s)
                for (std::int64_t number : held[s])
                    if (const std::string* bound = names_->nameAt(number); bound && *bound == name) {
                        if (!slot || *slot == s) {
                            lastOfFirst = slot ? std::max(lastOfFirst, number) : number;
                            slot = s;
                        } else {
                            // The first part's nodes come before the later ones'.
                            if (number < lastOfFirst) return std::nullopt;
                            several = true;
                        }
                    }
            if (several) {
                if (readBy_[name] != 1) return std::nullopt;
                if (std::find(boundInSeveral.begin(), boundInSeveral.end(), std::make_pair(name, *slot)) == boundInSeveral.end())
                    boundInSeveral.emplace_back(name, *slot);
            }
            return slot;
        };
        std::optional<ComparedConditions> split =
            splitComparedConditions(conditions_, held.size(), slotOf, SlotComparisons::Tree);
        if (!split) return nullptr;
        std::vector<std::vector<std::string>> boundLaterToo(held.size());
        for (const auto& [name, slot] : boundInSeveral) {
            const bool compared =
                std::any_of(split->comparisons.begin(), split->comparisons.end(), [&](const SlotPairComparison& compare) {
                    return std::find(compare.names.begin(), compare.names.end(), name) != compare.names.end();
                });
            if (!compared) return nullptr;
            boundLaterToo[slot].push_back(name);
        }
        auto c = std::make_unique<Comparison>();
        c->split = std::move(*split);
        std::vector<filter::ExpCondition*> conditions;
        std::vector<const filter::ExpComparison*> shapes;
        std::vector<std::string> seen;
        for (const SlotPairComparison& compare : c->split.comparisons) {
            c->conditions.push_back(std::make_unique<filter::ExpCondition>(compare.text, compare.names));
            c->shapes.push_back(std::make_unique<filter::ExpComparison>(*c->conditions.back()->comparison()));
            conditions.push_back(c->conditions.back().get());
            shapes.push_back(c->shapes.back().get());
            for (const std::string& name : compare.names) {
                if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
                seen.push_back(name);
                const bool once =
                    std::count_if(c->split.comparisons.begin(), c->split.comparisons.end(), [&](const SlotPairComparison& other) {
                        return std::find(other.names.begin(), other.names.end(), name) != other.names.end();
                    }) == 1;
                if (once) c->readAtFirst.push_back(name);
            }
        }
        c->checks.reserve(held.size());
        for (std::size_t s = 0; s < held.size(); ++s)
            c->checks.emplace_back(c->split, s, conditions, shapes, declared_, values_, boundLaterToo[s]);
        at->second = std::move(c);
        return at->second.get();
    }

    ReadRuns& runs_;
    const query::TiedMatches& ties_;
    filter::ResultBinder& binder_;
    const filter::RuleConditions& conditions_;
    std::vector<std::string> declared_;
    std::vector<std::string> read_;  // the names the conditions read
    // The variables by node; usable_ tells that no node of a name read
    // binds another name as well.
    std::optional<VariableNameLookup> names_;
    // Of each name, how many expression conditions read it, a pattern
    // counting kReadByPattern.
    std::unordered_map<std::string, std::size_t> readBy_;
    static constexpr std::size_t kReadByPattern = 1000;
    bool usable_ = true;
    std::map<std::vector<std::vector<std::int64_t>>, std::unique_ptr<Comparison>> comparisons_;
    filter::ConditionValues values_;
    // A run is checked under the entry's root alone.
    Tree skeleton_;
    EmbeddingEntry checked_;
};

// Where the matches of an entry hold more runs than their tied siblings
// hold trees (two joined parts that each bind what the conditions read
// hold every pairing of their runs), the runs are counted by what decides
// their verdict, not one by one. The conditions read, of each name, only
// its first bound values (a condition reads the first triple of each of
// its names that no name before it took; a triple it keeps moves to the
// front, one it drops is gone: of a name that e conditions read, at most
// its first e triples after the patterns are ever read), and of the triples
// after those only whether one is left; the patterns act on each triple
// alone. A run's state is then: the first e triples of each name read
// (which tree holds each, and where), whether a triple of the name is left
// after them, and whether the run binds the name before the patterns.
// Runs of one state share their verdict: each state is checked once, on a
// run that holds it, and the runs of joined parts are combined state by
// state, the later part's states first narrowed to what the earlier one
// leaves unread. Where the states themselves multiply (two parts whose
// first triples are both read), the entry is counted run by run.
//
// A name that one condition alone reads, a condition over that name
// alone, is read once: its first triple either holds a value the
// condition accepts (the name stays bound) or loses it, and nothing reads
// the kept values again. Its slot then holds that outcome, not where the
// triple lies, so that runs which differ only in such values share their
// state (the count of states stays with the outcomes, not with the
// document's values).
class RunStates {
public:
    RunStates(ReadRuns& runs, const query::TiedMatches& ties, filter::ResultBinder& binder,
              const filter::RuleConditions& conditions, const query::VariableList& variables)
        : runs_(runs), ties_(ties), binder_(binder) {
        names_ = filter::conditionVariables(conditions);
        reads_.assign(names_.size(), 0);
        for (const filter::ExpressionCondition& ec : conditions.expressionConditions)
            for (const std::string& n : filter::expressionVariables(ec.text))
                for (std::size_t j = 0; j < names_.size(); ++j)
                    if (names_[j] == n) ++reads_[j];
        // An outcome is worked out ahead of the run that would read it:
        // only where no condition can end the run when it is read.
        // So too for a name that a few conditions read, each that name
        // alone: they read it in their order.
        std::vector<std::vector<std::unique_ptr<filter::ExpCondition>>> alone = conditionsReadingAlone(conditions, names_);
        readAlone_.resize(names_.size());
        for (std::size_t j = 0; j < names_.size(); ++j) readAlone_[j].conditions = std::move(alone[j]);
        slotAt_.assign(names_.size() + 1, 0);
        for (std::size_t j = 0; j < names_.size(); ++j) slotAt_[j + 1] = slotAt_[j] + reads_[j];
        // The variables' nodes are looked up as the entries' roots are met
        // (a deep query's copies list millions).
        variables_.emplace(variables);
        usable_ = variables_->eachNumberOnce();
        filter::RuleConditions patterns;
        patterns.regexConditions = conditions.regexConditions;
        patterns_.emplace(patterns, filter::Polarity::Positive, variables_->declaredNames());
        verdictStates_ = StateSet(width());
        single_ = Spread(width());
        checked_.tree = &skeleton_;
    }

    // Whether the states stay few however many runs there are: every name
    // the conditions read is read by patterns and by conditions over it
    // alone, so that a state holds outcomes, not trees.
    bool fewStates() const {
        if (!usable_) return false;
        for (std::size_t j = 0; j < names_.size(); ++j)
            if (reads_[j] != 0 && readAlone_[j].conditions.empty()) return false;
        return true;
    }

    // The matches of a prepared entry and the accepted ones; nothing where
    // their states multiply, or the entry's root binds a variable.
    std::optional<Tally> count(const EmbeddingEntry& e) {
        if (!usable_) return std::nullopt;
        if (const std::optional<std::int64_t> root = queryNumber(e.tree); !root || variables_->nameAt(*root)) return std::nullopt;
        skeleton_.value = e.tree->value;
        checked_.cost = e.cost;
        checked_.position = e.position;
        const Spread* all = spreadOf(e.tree);
        if (!all) return std::nullopt;
        Tally out;
        for (std::size_t i = 0; i < all->size(); ++i) {
            out.all = query::checkedAdd(out.all, all->matches[i]);
            bool fresh = false;
            const std::size_t v = verdictStates_.add(all->states.at(i), fresh);
            if (fresh) {
                runOf(all->runs[i], run_);
                skeleton_.kids = run_.data();
                skeleton_.kidCount = xml::childCount(run_.size());
                verdicts_.push_back(binder_.examine(checked_).has_value());
            }
            if (verdicts_[v]) out.accepted = query::checkedAdd(out.accepted, all->matches[i]);
        }
        spreads_.erase(e.tree);  // an entry's tree is no part of another's
        return out;
    }

private:
    // A state: for each slot (the first triples of each name read), the
    // tree that holds it and its place in the tree's triples (after the
    // patterns); then for each name how many of its slots are filled,
    // whether a triple is left after them, and whether it binds before the
    // patterns. Every state has width() words.
    using Word = std::uintptr_t;

    // Distinct states, one after another, each with its number in the
    // order first added; found by an open table of their numbers.
    class StateSet {
    public:
        explicit StateSet(std::size_t width) : width_(width) {}
        std::size_t size() const { return count_; }
        const Word* at(std::size_t i) const { return words_.data() + i * width_; }
        void clear() {
            count_ = 0;
            words_.clear();
            std::fill(slots_.begin(), slots_.end(), 0);
        }
        // Once no state is added for a while: the table goes (add() makes it
        // again), and the states take no more room than they fill.
        void finish() {
            words_.shrink_to_fit();
            slots_ = std::vector<std::uint32_t>();
        }
        // The number of the state equal to s, s added as the next one
        // (`fresh` set) where none is.
        std::size_t add(const Word* s, bool& fresh) {
            if (2 * (count_ + 1) > slots_.size()) grow();
            std::size_t i = slotOf(s);
            for (; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
                if (std::equal(s, s + width_, at(slots_[i] - 1))) {
                    fresh = false;
                    return slots_[i] - 1;
                }
            if (count_ >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
            words_.insert(words_.end(), s, s + width_);
            slots_[i] = std::uint32_t(++count_);
            fresh = true;
            return count_ - 1;
        }

    private:
        std::size_t slotOf(const Word* s) const {
            std::uint64_t h = 0x9E3779B97F4A7C15ull;
            for (std::size_t k = 0; k < width_; ++k) h = (h ^ std::uint64_t(s[k])) * 0x100000001B3ull;
            return std::size_t(h ^ (h >> 29)) & (slots_.size() - 1);
        }
        void grow() {
            slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
            for (std::size_t n = 0; n < count_; ++n) {
                std::size_t i = slotOf(at(n));
                while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
                slots_[i] = std::uint32_t(n + 1);
            }
        }
        std::size_t width_;
        std::size_t count_ = 0;
        std::vector<Word> words_;
        std::vector<std::uint32_t> slots_;  // a state's number plus one, or 0
    };

    // A run of trees, kept as a number: 0 the empty run, else one more than
    // its place in runParts_, where it is one tree or two runs one after
    // the other.
    using RunId = std::uint32_t;
    struct RunPart {
        const Tree* tree;  // null for two runs
        RunId first, later;
    };

    // The distinct states of a tree's runs, each with its matches and a run
    // that holds it.
    struct Spread {
        explicit Spread(std::size_t width) : states(width) {}
        StateSet states;
        std::vector<query::ResultCount> matches;
        std::vector<RunId> runs;
        std::size_t size() const { return states.size(); }
        void clear() {
            states.clear();
            matches.clear();
            runs.clear();
        }
        void finish() {
            states.finish();
            matches.shrink_to_fit();
            runs.shrink_to_fit();
        }
        // Merges a weighted state in (kept in first-seen order).
        void merge(const Word* s, query::ResultCount n, RunId run) {
            bool fresh = false;
            const std::size_t i = states.add(s, fresh);
            if (fresh) {
                matches.push_back(n);
                runs.push_back(run);
            } else {
                matches[i] = query::checkedAdd(matches[i], n);
            }
        }
    };

    // Where a state holds the tree of slot k, its place, and name j's counts.
    std::size_t slots() const { return slotAt_.back(); }
    std::size_t width() const { return 2 * slots() + 3 * names_.size(); }
    std::size_t treeAt(std::size_t k) const { return k; }
    std::size_t placeAt(std::size_t k) const { return slots() + k; }
    std::size_t filledAt(std::size_t j) const { return 2 * slots() + 3 * j; }
    std::size_t leftAt(std::size_t j) const { return 2 * slots() + 3 * j + 1; }
    std::size_t boundAt(std::size_t j) const { return 2 * slots() + 3 * j + 2; }

    // Appends a triple of name j (held by `tree` at `place`) to the state.
    void addTriple(Word* s, std::size_t j, Word tree, Word place) const {
        Word& f = s[filledAt(j)];
        if (f < reads_[j]) {
            s[treeAt(slotAt_[j] + f)] = tree;
            s[placeAt(slotAt_[j] + f)] = place;
            ++f;
        } else {
            s[leftAt(j)] = 1;
        }
    }

    // The state of `later` after runs that fill `filledBefore` slots of
    // each name: its slots past the room left become a triple left.
    void narrowed(const Word* later, const std::vector<Word>& filledBefore, std::vector<Word>& s) const {
        s.assign(width(), 0);
        for (std::size_t j = 0; j < names_.size(); ++j) {
            const Word room = reads_[j] - filledBefore[j];
            const Word f = later[filledAt(j)];
            const Word kept = std::min(f, room);
            for (Word i = 0; i < kept; ++i) {
                s[treeAt(slotAt_[j] + i)] = later[treeAt(slotAt_[j] + i)];
                s[placeAt(slotAt_[j] + i)] = later[placeAt(slotAt_[j] + i)];
            }
            s[filledAt(j)] = kept;
            s[leftAt(j)] = f > room || later[leftAt(j)] ? 1 : 0;
            s[boundAt(j)] = later[boundAt(j)];
        }
    }

    // The state of a run followed by another, narrowed to what it leaves.
    void joined(const Word* first, const Word* later, std::vector<Word>& s) const {
        s.assign(first, first + width());
        for (std::size_t j = 0; j < names_.size(); ++j) {
            const Word f = s[filledAt(j)];
            for (Word i = 0; i < later[filledAt(j)]; ++i) {
                s[treeAt(slotAt_[j] + f + i)] = later[treeAt(slotAt_[j] + i)];
                s[placeAt(slotAt_[j] + f + i)] = later[placeAt(slotAt_[j] + i)];
            }
            s[filledAt(j)] = f + later[filledAt(j)];
            s[leftAt(j)] |= later[leftAt(j)];
            s[boundAt(j)] |= later[boundAt(j)];
        }
    }

    // The state of a tree that stands for itself: its triples bound alone
    // under the entry's root, then through the patterns.
    void singleState(const Tree* t, std::vector<Word>& s) {
        s.assign(width(), 0);
        skeleton_.kids = &t;
        skeleton_.kidCount = 1;
        filter::Association a = binder_.partBindings(checked_);
        for (const filter::AssocTriple& triple : a)
            if (std::optional<std::size_t> j = nameIndex(triple.name)) s[boundAt(*j)] = 1;
        std::optional<filter::Association> kept = patterns_->verify(std::move(a));
        if (kept)
            for (std::size_t i = 0; i < kept->size(); ++i)
                if (std::optional<std::size_t> j = nameIndex((*kept)[i].name)) {
                    if (!readAlone_[*j].conditions.empty() && s[filledAt(*j)] < reads_[*j])
                        addTriple(s.data(), *j, outcomeOf(readAlone_[*j], (*kept)[i].subtrees), 0);
                    else
                        addTriple(s.data(), *j, reinterpret_cast<Word>(t), i);
                }
    }

    // Of a name that some conditions read, each that name alone: those
    // conditions, in their order.
    struct ReadAlone {
        std::vector<std::unique_ptr<filter::ExpCondition>> conditions;
    };
    // In a slot of such a name, in place of a tree (no tree lies at these
    // addresses, below 4^3 + 1): what becomes of the triple whichever of
    // the conditions reads it first. The first condition to read a triple
    // keeps the values it holds for and the triple stays first (the next
    // condition reads those), or drops it (the next reads the triple
    // after it). For each condition that may read it first, how many of
    // them in turn keep it, one digit each; plus one. Under one condition:
    // 1 where it holds for no value, 2 where it holds for some.
    Word outcomeOf(const ReadAlone& r, const xml::TreeList& subtrees) {
        const std::size_t k = r.conditions.size();
        Word code = 0;
        for (std::size_t first = 0; first < k; ++first) {
            held_.assign(subtrees.begin(), subtrees.end());
            std::size_t c = first;
            for (; c < k; ++c) {
                keptValues_.clear();
                for (const Tree* sub : held_)
                    if (holds(*r.conditions[c], sub)) keptValues_.push_back(sub);
                if (keptValues_.empty()) break;
                held_.swap(keptValues_);
            }
            code = code * Word(k + 1) + Word(c - first);
        }
        return code + 1;
    }

    // Each value is read where it lies and tested at once: the runs' values
    // are mostly read once, so neither they nor their outcomes are kept.
    bool holds(filter::ExpCondition& condition, const Tree* sub) {
        const filter::ExpValue value = values_.valueUnkept(sub);
        const filter::ExpValue* read = &value;
        return condition.holds(std::span<const filter::ExpValue* const>(&read, 1));
    }

    std::optional<std::size_t> nameIndex(const std::string& name) const {
        for (std::size_t j = 0; j < names_.size(); ++j)
            if (names_[j] == name) return j;
        return std::nullopt;
    }

    RunId singleRun(const Tree* t) { return newRun(RunPart{t, 0, 0}); }
    RunId joinedRuns(RunId first, RunId later) {
        if (first == 0) return later;
        if (later == 0) return first;
        return newRun(RunPart{nullptr, first, later});
    }
    RunId newRun(const RunPart& p) {
        if (runParts_.size() >= std::numeric_limits<RunId>::max() - 1) throw std::bad_alloc();
        runParts_.push_back(p);
        return RunId(runParts_.size());
    }
    // The trees of a run, in their order.
    void runOf(RunId run, std::vector<const Tree*>& out) const {
        out.clear();
        std::vector<RunId> open;
        if (run != 0) open.push_back(run);
        while (!open.empty()) {
            const RunPart& p = runParts_[open.back() - 1];
            open.pop_back();
            if (p.tree) {
                out.push_back(p.tree);
                continue;
            }
            open.push_back(p.later);
            open.push_back(p.first);
        }
    }

    // The states of a prepared tree that reads, each with its matches;
    // null where they multiply. Recursion over the query's size. Those of
    // a tree that stands for itself are made where they are read (valid
    // until the next call), those of an expansion kept for the run.
    const Spread* spreadOf(const Tree* t) {
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) {
            single_.clear();
            singleState(t, scratch_);
            single_.merge(scratch_.data(), 1, singleRun(t));
            return &single_;
        }
        if (auto it = spreads_.find(t); it != spreads_.end()) return it->second.get();
        std::shared_ptr<Spread> out = std::make_shared<Spread>(width());
        bool fits = true;
        switch (x->kind) {
            case query::TiedMatches::Kind::Wrapped: {
                const Spread* part = spreadOf(x->parts.front());
                fits = part != nullptr;
                if (part == &single_)
                    *out = single_;
                else if (part)
                    out = spreads_.at(x->parts.front());  // shared, not copied
                break;
            }
            case query::TiedMatches::Kind::Alternatives: {
                query::ResultCount rest = 0;
                for (const Tree* p : x->parts) {
                    if (!runs_.reads(p)) {
                        rest = query::checkedAdd(rest, query::tieCount(p));
                        continue;
                    }
                    const Spread* part = spreadOf(p);
                    if (!part) {
                        fits = false;
                        break;
                    }
                    for (std::size_t i = 0; i < part->size(); ++i)
                        out->merge(part->states.at(i), part->matches[i], part->runs[i]);
                }
                if (fits && rest != 0) {
                    scratch_.assign(width(), 0);
                    out->merge(scratch_.data(), rest, 0);
                }
                break;
            }
            case query::TiedMatches::Kind::Joined: {
                scratch_.assign(width(), 0);
                out->merge(scratch_.data(), 1, 0);
                for (const Tree* p : x->parts) {
                    if (!runs_.reads(p)) {
                        for (query::ResultCount& m : out->matches) m = query::checkedMultiply(m, query::tieCount(p));
                        continue;
                    }
                    const Spread* part = spreadOf(p);
                    if (!part || !join(*out, *part)) {
                        fits = false;
                        break;
                    }
                }
                break;
            }
        }
        if (!fits) out.reset();
        if (out) out->finish();  // kept and read, never added to
        const Spread* made = out.get();
        spreads_.emplace(t, std::move(out));
        return made;
    }

    // Joins the states of a later part to those made so far: false where
    // the states multiply past what keeps the work with the parts' states.
    bool join(Spread& first, const Spread& later) {
        // The runs so far, by how many slots of each name they fill.
        std::map<std::vector<Word>, std::vector<std::size_t>> byFilled;
        for (std::size_t i = 0; i < first.size(); ++i) {
            std::vector<Word> f(names_.size());
            for (std::size_t j = 0; j < names_.size(); ++j) f[j] = first.states.at(i)[filledAt(j)];
            byFilled[f].push_back(i);
        }
        std::vector<std::pair<std::vector<std::size_t>, Spread>> groups;
        std::size_t made = 0;
        const std::size_t limit = 4 * (first.size() + later.size()) + kStatesAlwaysJoined;
        for (auto& [f, members] : byFilled) {
            Spread narrowedLater(width());
            for (std::size_t i = 0; i < later.size(); ++i) {
                narrowed(later.states.at(i), f, scratch_);
                narrowedLater.merge(scratch_.data(), later.matches[i], later.runs[i]);
            }
            made += members.size() * narrowedLater.size();
            if (made > limit) return false;
            groups.emplace_back(std::move(members), std::move(narrowedLater));
        }
        Spread out(width());
        for (const auto& [members, narrowedLater] : groups)
            for (std::size_t i : members)
                for (std::size_t k = 0; k < narrowedLater.size(); ++k) {
                    joined(first.states.at(i), narrowedLater.states.at(k), scratch_);
                    bool fresh = false;
                    const std::size_t at = out.states.add(scratch_.data(), fresh);
                    const query::ResultCount n = query::checkedMultiply(first.matches[i], narrowedLater.matches[k]);
                    if (fresh) {
                        out.matches.push_back(n);
                        out.runs.push_back(joinedRuns(first.runs[i], narrowedLater.runs[k]));
                    } else {
                        out.matches[at] = query::checkedAdd(out.matches[at], n);
                    }
                }
        first = std::move(out);
        return true;
    }

    static constexpr std::size_t kStatesAlwaysJoined = 1024;

    ReadRuns& runs_;
    const query::TiedMatches& ties_;
    filter::ResultBinder& binder_;
    std::vector<std::string> names_;              // the names the conditions read
    std::vector<std::uintptr_t> reads_;           // of each, how many expression conditions read it
    std::vector<std::size_t> slotAt_;             // where each name's slots begin
    std::vector<ReadAlone> readAlone_;            // of each name
    std::vector<const Tree*> held_, keptValues_;  // the values of a triple kept so far (outcomeOf)
    filter::ConditionValues values_;
    std::optional<VariableNameLookup> variables_;
    bool usable_ = true;                                // no query node binds two names
    std::optional<filter::ConditionChecker> patterns_;  // the pattern conditions alone
    std::unordered_map<const Tree*, std::shared_ptr<Spread>> spreads_;
    Spread single_{0};  // the states of the tree that stands for itself read last
    std::vector<RunPart> runParts_;
    std::vector<Word> scratch_;  // a state being made
    std::vector<const Tree*> run_;
    // The verdict of each state checked so far, by its number.
    StateSet verdictStates_{0};
    std::vector<bool> verdicts_;
    Tree skeleton_;
    EmbeddingEntry checked_;
};

}  // namespace

std::optional<CheckedTieCount> countCheckedTies(const query::SearchResult& found, const query::TiedMatches& ties,
                                                filter::CountBound count, filter::ResultBinder& binder,
                                                const filter::RuleConditions& conditions, const query::VariableList& variables,
                                                std::size_t runLimit) {
    // Nothing here reads the bound subtrees but the conditions: each is
    // bound as a stand-in that holds what they read, not built whole.
    const filter::ValuesOnlyBinding valuesOnly(binder);
    const query::QueryNumberSet numbersRead = queryNumbersRead(conditions, variables);
    ReadRuns runs(ties, numbersRead);
    ComparedTies compared(runs, ties, binder, conditions, variables);
    RunStates states(runs, ties, binder, conditions, variables);
    CheckedTieCount out;
    // A run is checked under the entry's root alone: the conditions read
    // nothing else of a match.
    Tree skeleton;
    EmbeddingEntry checked;
    checked.tree = &skeleton;
    for (const EmbeddingEntry& e : found.all()) {
        const bool withinBound = !count.hasCostBound() || e.cost <= count.costBound;
        if (!ties.find(e.tree)) {
            if (!binder.examine(e)) continue;
            out.anyAccepted = true;
            if (withinBound) out.counted = query::checkedAdd(out.counted, query::tieCount(e.tree));
            continue;
        }
        if (!runs.prepare(e.tree)) return std::nullopt;
        // Every match of the entry is in some run (else the runs below
        // find it out).
        // A tally that covers every match of the entry is taken whole.
        auto takeWhole = [&](const std::optional<Tally>& tally) {
            if (!tally || tally->all != query::tieCount(e.tree)) return false;
            if (tally->accepted != 0) {
                out.anyAccepted = true;
                if (withinBound) out.counted = query::checkedAdd(out.counted, tally->accepted);
            }
            return true;
        };
        if (takeWhole(compared.count(e))) {
            ++pairedEntries;
            continue;
        }
        // Where the caller bounds the runs checked one by one and the
        // entry's pass it, it is counted by states only where they stay
        // few, else declined before any is made.
        const bool limited = runLimit != std::numeric_limits<std::size_t>::max();
        const std::size_t runCount = limited ? runs.runCount(e.tree) : 0;
        if (runCount > runLimit && !states.fewStates()) return std::nullopt;
        if (takeWhole(states.count(e))) {
            ++stateEntries;
            continue;
        }
        if (runCount > runLimit) return std::nullopt;
        runLimit -= runCount;
        query::ResultCount all = 0;
        skeleton.value = e.tree->value;
        runs.forEach(e.tree, [&](const std::vector<const Tree*>& run, query::ResultCount n) {
            all = query::checkedAdd(all, n);
            skeleton.kids = run.data();
            skeleton.kidCount = xml::childCount(run.size());
            checked.cost = e.cost;
            checked.position = e.position;
            if (!binder.examine(checked)) return;
            out.anyAccepted = true;
            if (withinBound) out.counted = query::checkedAdd(out.counted, n);
        });
        // Every match of the entry is in some run.
        if (all != query::tieCount(e.tree)) return std::nullopt;
    }
    return out;
}

bool checkedTiesWithin(const query::SearchResult& found, const query::TiedMatches& ties, const filter::RuleConditions& conditions,
                       const query::VariableList& variables, std::size_t runLimit) {
    const std::vector<std::string> names = filter::conditionVariables(conditions);
    const std::vector<std::vector<std::unique_ptr<filter::ExpCondition>>> alone = conditionsReadingAlone(conditions, names);
    bool few = true;
    for (std::size_t j = 0; j < names.size(); ++j)
        for (const filter::ExpressionCondition& ec : conditions.expressionConditions) {
            const std::vector<std::string> read = filter::expressionVariables(ec.text);
            if (alone[j].empty() && std::find(read.begin(), read.end(), names[j]) != read.end()) few = false;
        }
    if (few) return true;
    const query::QueryNumberSet numbersRead = queryNumbersRead(conditions, variables);
    ReadRuns runs(ties, numbersRead);
    for (const EmbeddingEntry& e : found.all()) {
        if (!ties.find(e.tree)) continue;
        if (!runs.prepare(e.tree)) return true;  // countCheckedTies declines at once
        const std::size_t n = runs.runCount(e.tree);
        if (n > runLimit) return false;
        runLimit -= n;
    }
    return true;
}

std::uint64_t entriesCountedByComparedTies() { return pairedEntries; }

std::uint64_t entriesCountedByRunStates() { return stateEntries; }

}  // namespace axf::app

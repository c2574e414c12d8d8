#include "app/TiedCount.h"

#include <functional>
#include <unordered_map>
#include <vector>

#include "app/TiedListing.h"
#include "query/FailureTree.h"
#include "query/TreeJoin.h"

namespace axf::app {

using index::EmbeddingEntry;
using xml::Tree;

namespace {

// The runs of trees binding what the conditions read that the matches of an
// entry hold, each with the number of matches that hold it.
class ReadRuns {
public:
    ReadRuns(const query::TiedMatches& ties, const std::unordered_set<std::int64_t>& numbersRead)
        : ties_(ties), numbersRead_(numbersRead) {}

    // Notes which trees below the entry's tree bind what the conditions read:
    // false where a tree stands for several matches without its expansion,
    // or a failure stands in place of a match.
    bool prepare(const Tree* entry) {
        std::vector<std::pair<const Tree*, bool>> stack{{entry, false}};
        while (!stack.empty()) {
            auto [t, partsDone] = stack.back();
            stack.pop_back();
            if (!partsDone && reads_.count(t)) continue;
            if (query::isDeferredFailure(t)) return false;
            const query::TiedMatches::Expansion* x = ties_.find(t);
            if (!x) {
                if (query::tieCount(t) != 1) return false;
                std::optional<bool> reads = singleReads(t);
                if (!reads) return false;
                reads_[t] = *reads;
            } else if (!partsDone) {
                stack.emplace_back(t, true);
                for (const Tree* p : x->parts) stack.emplace_back(p, false);
            } else {
                bool reads = false;
                for (const Tree* p : x->parts) reads = reads || reads_.at(p);
                reads_[t] = reads;
            }
        }
        return true;
    }

    // Calls `each(run, n)` for every run of trees binding what the
    // conditions read (in the order the match holds them) that n > 0
    // matches of the prepared entry hold; the runs' counts sum to the
    // entry's.
    void forEach(const Tree* entry, const std::function<void(const std::vector<const Tree*>&, query::ResultCount)>& each) {
        visit(entry, 1, [&](query::ResultCount n) { each(run_, n); });
    }

private:
    using Next = std::function<void(query::ResultCount)>;

    // Whether a tree that stands for itself binds what the conditions
    // read; nothing where it holds a failure.
    std::optional<bool> singleReads(const Tree* single) const {
        bool reads = false;
        std::vector<const Tree*> open{single};
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            if (query::isDeferredFailure(t)) return std::nullopt;
            const std::optional<std::int64_t> number = queryNumber(t);
            reads = reads || (number && numbersRead_.count(*number));
            for (const Tree* k : t->children()) open.push_back(k);
        }
        return reads;
    }

    // The runs of t's matches, each multiplied by `times`, handed on to
    // `next` with run_ extended by them. Recursion over the query's size:
    // expansions nest as the query's nodes do.
    void visit(const Tree* t, query::ResultCount times, const Next& next) {
        if (!reads_.at(t)) {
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
                    if (reads_.at(p))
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

    void visitJoined(const std::vector<const Tree*>& parts, std::size_t i, query::ResultCount times, const Next& next) {
        if (i == parts.size()) {
            next(times);
            return;
        }
        visit(parts[i], times, [&](query::ResultCount n) { visitJoined(parts, i + 1, n, next); });
    }

    const query::TiedMatches& ties_;
    const std::unordered_set<std::int64_t>& numbersRead_;
    std::unordered_map<const Tree*, bool> reads_;
    std::vector<const Tree*> run_;
};

}  // namespace

std::optional<CheckedTieCount> countCheckedTies(const query::SearchResult& found, const query::TiedMatches& ties,
                                                filter::CountBound count, filter::ResultBinder& binder,
                                                const std::unordered_set<std::int64_t>& numbersRead) {
    ReadRuns runs(ties, numbersRead);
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

}  // namespace axf::app

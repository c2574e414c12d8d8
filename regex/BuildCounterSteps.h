// Internal: for this folder, its tests and benchmarks (the interface is
// Regexp.h).
//
// Counter steps of one counted repetition (x{m,}, x{m,n} and their non-greedy
// forms): IntStart on the body's first positions, a continue step and the
// end-of-pass step on its last positions. The repetition's interval label is
// drawn from the automaton walk's counter.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "regex/Automaton.h"
#include "regex/LabelCounter.h"
#include "regex/PositionSets.h"

namespace axf::regex {

// The positions that can follow one of `last`, the last positions of a node at
// depth d, through the constructs around that node (the count-free edges that
// its own sub-tree does not add).
inline PosSet intervalExitSet(const PosSet& last, std::int32_t d, const FollowIndex& index) {
    std::vector<SetRef> sets;
    for (Pos p : last) index.plainAbove(p, d, sets);
    return index.store().unionOf(std::move(sets));
}

// Adds the steps of the counted repetition t with last positions p, labelled
// l, with exit set x; continueOf(q) gives the continue set of a last position
// q, or nothing when q has no follower inside t.
template <class E, class ContinueOf>
NFABuild<E> addCounterSteps(const AbsTree<E>& t, const PosSet& p, const SharedPosSet& x, std::int32_t l, ContinueOf continueOf,
                            NFABuild<E> b) {
    const bool ng = isNonGreedy(t);
    const bool hasMax = isMinmax(t);
    // With a body that can match the empty text the passes still missing
    // before the minimum can all be empty, so every pass end may leave.
    std::int32_t m = isNullable(child(t)) ? 0 : getMin(t);
    std::int32_t n = hasMax ? getMinMax(t).second : 0;
    const SharedPosSet f = firstPos(t);

    for (Pos q : f.get()) prependCounterStep<E>(b, q, IntStart{l});
    // Where the body goes on inside itself: the edges its own sub-tree adds.
    for (Pos q : p) {
        std::optional<SharedPosSet> cont = continueOf(q);
        if (!cont) continue;
        appendCounterStep<E>(b, q,
                             ng ? CounterStep(NGIntContinue{std::move(*cont)}) : CounterStep(IntContinue{std::move(*cont)}));
    }
    CounterStep end = hasMax ? (ng ? CounterStep(NGIntEnd{l, m, n, f, x}) : CounterStep(IntEnd{l, m, n, f, x}))
                             : (ng ? CounterStep(NGMinEnd{l, m, f, x}) : CounterStep(MinEnd{l, m, f, x}));
    for (Pos q : p) appendCounterStep<E>(b, q, end);
    return b;
}

// Draws one interval label and attaches t's counter steps.
template <class E>
NFABuild<E> buildCounterSteps(const AbsTree<E>& t, const FollowIndex& index, NFABuild<E> b, LabelCounter& counter) {
    if (!isInterval(t)) throw InternalError("buildCounterSteps: not a counted repetition");
    std::int32_t l = counter.nextLabel();
    const std::int32_t d = index.depthOf(t.get());
    const PosSet p = lastPos(t);
    std::vector<SetRef> sets;
    auto continueOf = [&](Pos q) -> std::optional<SharedPosSet> {
        sets.clear();
        index.plainBelow(q, d, sets);
        if (sets.empty()) return std::nullopt;
        return SharedPosSet(index.store().unionOf(sets));
    };
    return addCounterSteps<E>(t, p, SharedPosSet(intervalExitSet(p, d, index)), l, continueOf, std::move(b));
}

// The same with the sets kept as stretches of the follow chains: the exit set
// is what follows t without counted loops, a continue set the count-free
// links from a last position up to where chains leave t.
template <class E>
NFABuild<E> buildChainedCounterSteps(const AbsTree<E>& t, const std::shared_ptr<const FollowChains>& chains, NFABuild<E> b,
                                     LabelCounter& counter) {
    if (!isInterval(t)) throw InternalError("buildChainedCounterSteps: not a counted repetition");
    std::int32_t l = counter.nextLabel();
    const FollowChains::NodeLinks links = chains->linksOf(t.get());
    auto continueOf = [&](Pos q) -> std::optional<SharedPosSet> {
        const std::int32_t from = chains->head(q);
        if (!chains->anyBelow(from, links.leave, true)) return std::nullopt;
        return SharedPosSet::fromChains(chains, from, links.leave, true);
    };
    return addCounterSteps<E>(t, lastPos(t), SharedPosSet::fromChains(chains, links.after, -1, true), l, continueOf,
                              std::move(b));
}

}  // namespace axf::regex

// Internal: for this folder, its tests and benchmarks (the interface is
// Regexp.h).
//
// Automaton assembly: one post-order walk over the augmented tree gives every
// leaf its element and attaches counter steps (counted repetitions, one
// interval label each, inner before outer, left before right) and capture steps
// (named sub-expressions); the next sets are filled after the walk. The follow
// edges of the whole tree are indexed once, before the walk, or kept as follow
// chains when written out they would be too many.
#pragma once

#include <memory>
#include <utility>

#include "regex/BuildAutomatonNodes.h"
#include "regex/BuildCaptureSteps.h"
#include "regex/BuildCounterSteps.h"

namespace axf::regex {

// One node's contribution.
template <class E>
NFABuild<E> nodeStep(const AbsTree<E>& t, NFABuild<E> b, const FollowIndex& index, LabelCounter& counter) {
    b.a = placeLeafElement<E>(t, std::move(b.a));
    if (isInterval(t)) b = buildCounterSteps<E>(t, index, std::move(b), counter);
    if (isSub(t)) b = buildCaptureSteps<E>(t, index, std::move(b));
    return b;
}

// The same with the automaton's sets kept as follow chains.
template <class E>
NFABuild<E> chainedNodeStep(const AbsTree<E>& t, NFABuild<E> b, const std::shared_ptr<const FollowChains>& chains,
                            LabelCounter& counter) {
    b.a = placeLeafElement<E>(t, std::move(b.a));
    if (isInterval(t)) b = buildChainedCounterSteps<E>(t, chains, std::move(b), counter);
    if (isSub(t)) b = buildChainedCaptureSteps<E>(t, chains, std::move(b));
    return b;
}

// Next sets written out for a whole pattern hold at most this many members
// in all; beyond it they are kept as follow chains.
inline constexpr std::int64_t kWrittenFollowBudget = std::int64_t(1) << 16;

// The finished automaton and the number of interval labels handed out. A
// pattern whose next sets would hold more than `budget` members keeps them,
// and the sets of its counter and capture steps, as follow chains.
template <class E>
std::pair<NFA<E>, std::int32_t> makeNFA(const AbsTree<E>& root, NFA<E> a0, std::int64_t budget = kWrittenFollowBudget) {
    if (std::shared_ptr<const FollowChains> chains = chainFollowsBeyond<E>(root, a0.size(), budget)) {
        auto step = [&chains](const AbsTree<E>& t, NFABuild<E> b, LabelCounter& counter) {
            return chainedNodeStep<E>(t, std::move(b), chains, counter);
        };
        auto walk = [&](LabelCounter& counter) {
            return foldPostWithLabels<E>(step, startBuild<E>(std::move(a0)), root, counter);
        };
        auto [b1, k] = runWithLabels(walk, 1);
        NFA<E> a = finishBuild<E>(std::move(b1));
        a.setFollowChains(std::move(chains));
        return {std::move(a), k};
    }
    const FollowIndex index = indexFollows<E>(root, a0.size());
    auto step = [&index](const AbsTree<E>& t, NFABuild<E> b, LabelCounter& counter) {
        return nodeStep<E>(t, std::move(b), index, counter);
    };
    auto walk = [&](LabelCounter& counter) { return foldPostWithLabels<E>(step, startBuild<E>(std::move(a0)), root, counter); };
    auto [b1, k] = runWithLabels(walk, 1);
    return {addFollowInfo<E>(index, finishBuild<E>(std::move(b1))), k};
}

}  // namespace axf::regex

// Internal: for this folder, its tests and benchmarks (the interface is
// Regexp.h).
//
// Capture steps of one named sub-expression: NFASubAdd in front on every
// position inside it; on every last position, at the end, NFASubContinue with
// the positions inside it that can follow, then NFASubEnd.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "regex/Automaton.h"
#include "regex/PositionSets.h"

namespace axf::regex {

// Adds the steps of the named sub-expression `sub`; continueOf(p) gives the
// continue set of a last position p, or nothing when p has no follower
// inside it.
template <class E, class ContinueOf>
NFABuild<E> addCaptureSteps(const AbsTree<E>& sub, ContinueOf continueOf, NFABuild<E> b) {
    const std::string& name = getSubexpName(sub);
    const PositionSets& s = positionSets(sub);
    const PosSet l = lastPos(sub);
    for (Pos p = s.childrenLo; p <= s.childrenHi; ++p) prependCaptureStep<E>(b, p, NFASubAdd{name});
    for (Pos p : l)
        if (std::optional<SharedPosSet> cont = continueOf(p)) appendCaptureStep<E>(b, p, NFASubContinue{std::move(*cont)});
    for (Pos p : l) appendCaptureStep<E>(b, p, NFASubEnd{name});
    return b;
}

template <class E>
NFABuild<E> buildCaptureSteps(const AbsTree<E>& sub, const FollowIndex& index, NFABuild<E> b) {
    const std::int32_t d = index.depthOf(sub.get());
    // Where the sub-expression goes on inside itself: the edges its own
    // sub-tree adds, counted loops included.
    std::vector<SetRef> sets;
    auto continueOf = [&](Pos p) -> std::optional<SharedPosSet> {
        sets.clear();
        index.allBelow(p, d, sets);
        if (sets.empty()) return std::nullopt;
        return SharedPosSet(index.store().unionOf(sets));
    };
    return addCaptureSteps<E>(sub, continueOf, std::move(b));
}

// The same with the continue sets kept as stretches of the follow chains:
// every link from a last position up to what follows the sub-expression.
template <class E>
NFABuild<E> buildChainedCaptureSteps(const AbsTree<E>& sub, const std::shared_ptr<const FollowChains>& chains, NFABuild<E> b) {
    const FollowChains::NodeLinks links = chains->linksOf(sub.get());
    auto continueOf = [&](Pos p) -> std::optional<SharedPosSet> {
        const std::int32_t from = chains->head(p);
        if (!chains->anyBelow(from, links.leave, false)) return std::nullopt;
        return SharedPosSet::fromChains(chains, from, links.leave, false);
    };
    return addCaptureSteps<E>(sub, continueOf, std::move(b));
}

}  // namespace axf::regex

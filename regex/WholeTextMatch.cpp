#include "regex/WholeTextMatch.h"

#include <algorithm>
#include <variant>

namespace axf::regex {

std::optional<WholeTextMatcher> WholeTextMatcher::of(const Regex& re) {
    const Program<char>& program = re.program();
    const CompiledRegex<char>& c = program.compiled();
    if (program.hasBackrefs() || c.counterCount != 0) return std::nullopt;
    for (Pos p = 1; p <= c.automaton.size(); ++p) {
        const Node<char>& node = c.automaton.at(p);
        if (!node.counterSteps.empty() || !node.captureSteps.empty()) return std::nullopt;
        if (p == c.finalPosition) {
            if (!std::holds_alternative<NFAFinal>(node.elem)) return std::nullopt;
            continue;
        }
        const auto* el = std::get_if<NFAEl<char>>(&node.elem);
        if (!el || !consumesOneElement(el->matcher)) return std::nullopt;
    }
    return WholeTextMatcher(re);
}

WholeTextMatcher::WholeTextMatcher(const Regex& re) : compiled_(re.program().compiled()) {
    nexts_.resize(std::size_t(compiled_.automaton.size()) + 1);
    // The start: nothing read, which passes; its set is the start positions.
    sets_.push_back(compiled_.startPositions);
    accepts_.push_back(true);
    transitions_.assign(kAlphabet, kUnknown);
}

WholeTextMatcher::State WholeTextMatcher::intern(PosSet set) {
    auto it = ids_.find(set);
    if (it != ids_.end()) return it->second;
    const State id = State(sets_.size());
    accepts_.push_back(std::binary_search(set.begin(), set.end(), compiled_.finalPosition));
    ids_.emplace(set, id);
    sets_.push_back(std::move(set));
    transitions_.resize(transitions_.size() + kAlphabet, kUnknown);
    return id;
}

const PosSet& WholeTextMatcher::nextOf(Pos p) {
    std::optional<PosSet>& next = nexts_[std::size_t(p)];
    if (!next) {
        const std::shared_ptr<const FollowChains>& chains = compiled_.automaton.followChains();
        if (!chains || p == compiled_.finalPosition) {
            next = compiled_.automaton.at(p).nexts;
        } else {
            one_.assign(1, p);
            next = chains->unionOf(one_, scratch_);
        }
    }
    return *next;
}

std::optional<WholeTextMatcher::State> WholeTextMatcher::step(State s, unsigned char c) {
    const char ch = char(c);
    const CharSpan one(&ch, 1);
    PosSet to;
    // Copied: nextOf and intern may grow sets_.
    const PosSet from = sets_[s];
    for (Pos p : from) {
        if (p == compiled_.finalPosition) continue;
        if (!std::get<NFAEl<char>>(compiled_.automaton.at(p).elem).matcher(one, 0)) continue;
        const PosSet& next = nextOf(p);
        to.insert(to.end(), next.begin(), next.end());
    }
    std::sort(to.begin(), to.end());
    to.erase(std::unique(to.begin(), to.end()), to.end());
    if (ids_.find(to) == ids_.end() && sets_.size() >= kMostStates) return std::nullopt;
    const State t = intern(std::move(to));
    transitions_[std::size_t(s) * kAlphabet + c] = t;
    return t;
}

std::optional<WholeTextMatcher::State> WholeTextMatcher::advance(State s, std::string_view text) {
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const State t = transitions_[std::size_t(s) * kAlphabet + c];
        if (t != kUnknown) {
            s = t;
            continue;
        }
        std::optional<State> made = step(s, c);
        if (!made) return std::nullopt;
        s = *made;
    }
    return s;
}

}  // namespace axf::regex

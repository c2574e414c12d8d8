// Whether the first match of a pattern covers a whole text (the question a
// match condition asks), decided in one pass from left to right: a text given
// in pieces is read piece after piece, and a caller that meets a piece again
// after the same state may keep the state that follows it.
//
// Only for patterns whose every position but END consumes exactly one
// character and carries no counter or capture step (no counted repetitions,
// named sub-expressions, back references, assertions or elements wider than a
// character). There the walk of Execute.h, from the first character on,
// follows one thread that consumes the next character (every position that
// takes it merges into that thread) and tries ending the match only on the way
// back: the first match from the start ends at the last place whose thread
// holds END. It covers the whole text exactly when the thread after the last
// character holds END; when nothing matches at the start, a match found later
// does not cover the text either. The verdict is therefore the acceptance of
// the subset automaton of the positions, built a state and a character at a
// time as texts need them, with an empty text always passing (as the search
// decides it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/Regexp.h"

namespace axf::regex {

class WholeTextMatcher {
public:
    using State = std::uint32_t;
    // Nothing read yet.
    static constexpr State kStart = 0;

    // Absent when the pattern is not of the kind above.
    static std::optional<WholeTextMatcher> of(const Regex& re);

    // The state after reading the text from s; absent once the automaton
    // would grow past kMostStates (the caller then searches the text).
    std::optional<State> advance(State s, std::string_view text);
    // Whether the first match of what was read covers all of it.
    bool coversWhole(State s) const { return accepts_[s]; }
    // Whether nothing read after s can make it pass (no position is left).
    bool isDead(State s) const { return s != kStart && sets_[s].empty(); }

    // The most states kept (a row of kAlphabet transitions each).
    static constexpr std::size_t kMostStates = 2048;
    static constexpr std::size_t kAlphabet = 256;

private:
    explicit WholeTextMatcher(const Regex& re);
    State intern(PosSet set);
    std::optional<State> step(State s, unsigned char c);
    const PosSet& nextOf(Pos p);

    static constexpr State kUnknown = 0xffffffffu;
    CompiledRegex<char> compiled_;              // a copy: the matcher outlives moves of the Regex
    std::vector<PosSet> sets_;                  // by state
    std::vector<bool> accepts_;                 // by state
    std::vector<State> transitions_;            // kAlphabet by state, kUnknown until made
    std::map<PosSet, State> ids_;               // the states after a character, by their sets
    std::vector<std::optional<PosSet>> nexts_;  // by position, read when first needed
    FollowChains::Scratch scratch_;
    std::vector<Pos> one_;
};

}  // namespace axf::regex

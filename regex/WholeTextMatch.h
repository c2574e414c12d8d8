// Whether the first match of a pattern covers a whole text (the question a
// match condition asks), decided in one pass from left to right: a text given
// in pieces is read piece after piece, and a caller that meets a piece again
// after the same state may keep the state that follows it.
//
// Only for patterns whose every position but END either consumes a fixed
// number of characters, one or a run of up to kLongestRun (each tested on its
// own), or is one of the fixed zero-width tests of its place (start or end of
// the text or of a line, a word boundary or its absence), and carries no
// counter or capture step (no counted repetitions over more than a leaf, lazy
// repetitions, named sub-expressions, back references or tests of the
// caller's own).
//
// The walk of Execute.h from the first character on is then a depth-first
// walk of a tree of threads, a thread being a set of positions at an input
// place, wholly decided by the two: its successors are, for the positions
// that take the input there in ascending order, one thread after one
// character for each stretch of one-character positions (their next sets
// merged), one thread after k characters for each run of k that matches, one
// thread at the same place for each test that holds there (it ends the
// stretch before it), and last the END thread when it holds END, which is a
// match where it stands. A thread at the same place that repeats one already
// taken there leads nowhere new and is dropped. The first match is the first
// END thread of that walk.
//
// Read along the text, the walk is an ordered list of the threads that lie
// ahead: those at the place reached, in walk order, each thread's successors
// taking its place in the list (those at the same place taken at once, where
// they stand), and among them the threads of runs under way, which wait the
// characters they have left. A thread holding END ends a match at its place
// that the walk takes unless a thread before it in the list leads to one
// (every later thread is dropped: the walk never reaches it), so the first
// match covers the text exactly when, after its last character, a thread at
// the end holds END or reaches it through tests that hold there; when nothing
// matches at the start, a match found later does not cover the text either.
// Equal threads later in the list are dropped too (their walks are the same,
// and only the first is ever read). Whether a run matches is known only once
// its last character is read: the list is read that many characters behind
// the text, and the characters in between are kept as, for each place, the
// set of positions whose elements took the characters from there so far,
// with the class of the character there. A test reads the classes of the
// characters on both sides of its place: none (the start or the end of the
// text), a line feed, a word character or another, telling apart only those
// the pattern's tests ask about. A state is the list, these sets and classes,
// and the class of the character before the oldest kept place; the verdict
// of a state reads its kept places to the end with the runs that would pass
// it left out. States are made a state and a character at a time as texts
// need them; an empty text always passes (as the search decides it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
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
    // Whether nothing read after s can make it pass (no thread is left).
    bool isDead(State s) const { return s != kStart && listSize(s) == 0; }

    // The most states kept (a row of kAlphabet transitions each).
    static constexpr std::size_t kMostStates = 2048;
    static constexpr std::size_t kAlphabet = 256;
    // The longest run of characters taken as one position.
    static constexpr std::size_t kLongestRun = 64;

private:
    explicit WholeTextMatcher(const Regex& re);

    // The zero-width test a position makes of its place, if any.
    enum class PlaceTest : std::uint8_t { None, TextStart, TextEnd, LineStart, LineEnd, WordBoundary, NotWordBoundary };
    // Classes of the character on one side of a place; kNoChar past either
    // end of the text.
    enum CharClass : std::uint8_t { kNoChar, kOtherChar, kLineFeed, kWordChar };
    // The classes of the characters before and at a place.
    struct Sides {
        std::uint8_t before;
        std::uint8_t at;
    };
    static std::optional<PlaceTest> placeTestOf(const Matcher<char>& m);
    static bool holds(PlaceTest test, Sides sides);

    // A thread of the list: its positions (a number of sets_) and the
    // characters it still waits.
    struct Thread {
        std::uint32_t set;
        std::uint32_t wait;
        bool operator==(const Thread&) const = default;
    };
    using Bytes = std::array<std::uint64_t, 4>;

    // A state's contents: its threads, then the position sets of its kept
    // places (oldest first), as set numbers, the classes of their characters,
    // and the class of the character before the oldest.
    struct Contents {
        std::vector<Thread> threads;
        std::vector<std::uint32_t> places;
        std::vector<std::uint8_t> classes;
        std::uint8_t before;
    };
    struct ContentsHash {
        std::size_t operator()(const std::vector<std::uint32_t>& key) const;
    };

    std::size_t listSize(State s) const { return std::size_t(starts_[s + 1].threads - starts_[s].threads); }
    Contents contentsOf(State s) const;
    std::vector<std::uint32_t> keyOf(const Contents& c) const;
    std::optional<State> intern(const Contents& c);
    std::optional<State> step(State s, unsigned char c);
    // The list one place on, the place's positions taken as matching where
    // their elements all lie within `read` characters from it, its tests
    // read from the classes on its sides; `matched` tells whether a match
    // ends at the place (the threads after it dropped).
    std::vector<Thread> passPlace(const std::vector<Thread>& list, const PosSet& taken, std::size_t read, Sides sides,
                                  bool& matched);
    bool endsMatch(const Contents& c);
    std::uint32_t setNumber(const PosSet& s);
    const PosSet& nextOf(Pos p);
    PosSet nextsOf(const std::vector<Pos>& ps);
    bool elementTakes(Pos p, std::size_t i, unsigned char c) const {
        const Bytes& b = elementBytes_[firstElement_[std::size_t(p)] + i];
        return (b[c >> 6] >> (c & 63)) & 1u;
    }

    static constexpr State kUnknown = 0xffffffffu;
    CompiledRegex<char> compiled_;  // a copy: the matcher outlives moves of the Regex
    std::size_t behind_ = 0;        // the characters the list is read behind the text
    // By position: its first element in elementBytes_ and its width (0 for
    // END); by element, the bytes it takes.
    std::vector<std::uint32_t> firstElement_;
    std::vector<std::uint32_t> width_;
    std::vector<Bytes> elementBytes_;
    // By position: its test (None for END and the elements). Whether any
    // position tests, the class of each character, and the class before
    // the first (kNoChar only where a test reads it).
    std::vector<PlaceTest> tests_;
    bool anyTest_ = false;
    std::array<std::uint8_t, kAlphabet> classOf_{};
    std::uint8_t startClass_ = kOtherChar;
    // Position sets by number.
    std::vector<PosSet> sets_;
    std::unordered_map<PosSet, std::uint32_t, detail::PosSetHash> setIds_;
    // States: each one's threads and kept places, one after another.
    struct Start {
        std::uint32_t threads, places;
    };
    std::vector<Start> starts_;  // by state, and one past the last
    std::vector<Thread> threads_;
    std::vector<std::uint32_t> places_;
    std::vector<std::uint8_t> placeClasses_;  // beside places_
    std::vector<std::uint8_t> befores_;       // by state
    std::vector<bool> accepts_;               // by state
    std::vector<State> transitions_;          // kAlphabet by state, kUnknown until made
    // The states after a character, by their contents.
    std::unordered_map<std::vector<std::uint32_t>, State, ContentsHash> ids_;
    std::vector<std::optional<PosSet>> nexts_;  // by position, read when first needed
    FollowChains::Scratch scratch_;
    std::vector<Pos> one_;
};

}  // namespace axf::regex

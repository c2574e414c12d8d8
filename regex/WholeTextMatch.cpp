/*
 * Decides whether a search's match takes in the whole text, by a deterministic automaton whose
 * states are built as texts need them. A state is a priority-ordered list of threads, plus the
 * latest places whose runs of elements may still be unfinished. advance follows the transition
 * table and calls step where an entry is unknown; step moves the contents on by one character and
 * intern numbers the result. passPlace carries the list over one place, for step as well as for
 * endsMatch, which settles a state's acceptance. Position sets are interned by setNumber, so
 * threads and places compare by number.
 */
#include "regex/WholeTextMatch.h"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "regex/Assertions.h"

namespace axf::regex {

namespace {

// The elements of a position's matcher: one, the run's, or none (a matcher
// of another kind).
std::vector<const OneElementMatcher<char>*> elementsOf(const Matcher<char>& m) {
    // An empty result also means refusal: of counts zero elements as a matcher it cannot handle.
    // The pointers reach into m, so they last no longer than it does.
    std::vector<const OneElementMatcher<char>*> out;
    if (const auto* one = m.target<OneElementMatcher<char>>()) {
        out.push_back(one);
    } else if (const ElementRunMatcher<char>* run = asElementRun(m)) {
        for (const OneElementMatcher<char>& e : run->elements) out.push_back(&e);
    }
    return out;
}

}  // namespace

// Recognises a test by the address of its function. The target call yields a pointer only for a
// plain function of exactly this signature, so an assertion holding another callable gives
// nullopt, and of then turns the pattern down.
std::optional<WholeTextMatcher::PlaceTest> WholeTextMatcher::placeTestOf(const Matcher<char>& m) {
    const AssertionMatcher<char>* assertion = asAssertion(m);
    if (!assertion) return std::nullopt;
    using Test = bool (*)(CharSpan, std::size_t);
    const Test* f = assertion->test.target<Test>();
    if (!f) return std::nullopt;
    if (*f == &prefix<char>) return PlaceTest::TextStart;
    if (*f == &suffix<char>) return PlaceTest::TextEnd;
    if (*f == &bol) return PlaceTest::LineStart;
    if (*f == &eol) return PlaceTest::LineEnd;
    if (*f == &wordBound) return PlaceTest::WordBoundary;
    if (*f == &notWordBound) return PlaceTest::NotWordBoundary;
    return std::nullopt;
}

// As Assertions.h decides them, from the classes on the place's sides.
bool WholeTextMatcher::holds(PlaceTest test, Sides sides) {
    const bool wordBefore = sides.before == kWordChar, wordAt = sides.at == kWordChar;
    // With no character on either side the text is empty, and both word tests fail there, so
    // NotWordBoundary is not simply the negation of WordBoundary.
    const bool empty = sides.before == kNoChar && sides.at == kNoChar;
    switch (test) {
        case PlaceTest::TextStart: return sides.before == kNoChar;
        case PlaceTest::TextEnd: return sides.at == kNoChar;
        case PlaceTest::LineStart: return sides.before == kNoChar || sides.before == kLineFeed;
        case PlaceTest::LineEnd: return sides.at == kNoChar || sides.at == kLineFeed;
        case PlaceTest::WordBoundary: return !empty && wordBefore != wordAt;
        case PlaceTest::NotWordBoundary: return !empty && wordBefore == wordAt;
        case PlaceTest::None: break;
    }
    throw InternalError("WholeTextMatcher::holds: not a test");
}

// Accepts a pattern only when a thread's future depends on nothing but its position set and the
// characters to come. Back references, counters and capture steps would add a history that a state
// does not hold. The constructor relies on these checks, since it reads each element with
// std::get.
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
        if (!el) return std::nullopt;
        if (placeTestOf(el->matcher)) continue;
        const std::size_t width = elementsOf(el->matcher).size();
        // The longest run bounds how many places a state has to keep, and with it how many
        // distinct states can arise.
        if (width == 0 || width > kLongestRun) return std::nullopt;
    }
    return WholeTextMatcher(re);
}

WholeTextMatcher::WholeTextMatcher(const Regex& re) : compiled_(re.program().compiled()) {
    // Positions count from 1, so the per-position tables have n + 1 entries and entry 0 stays
    // unused.
    const std::size_t n = std::size_t(compiled_.automaton.size());
    nexts_.resize(n + 1);
    firstElement_.assign(n + 1, 0);
    width_.assign(n + 1, 0);
    tests_.assign(n + 1, PlaceTest::None);
    for (Pos p = 1; p <= compiled_.automaton.size(); ++p) {
        // The elements of p lie one after another in elementBytes_ from this index on. A test or
        // the final position adds none and keeps width 0, which is how step passes over it.
        firstElement_[std::size_t(p)] = std::uint32_t(elementBytes_.size());
        if (p == compiled_.finalPosition) continue;
        const auto& el = std::get<NFAEl<char>>(compiled_.automaton.at(p).elem);
        if (std::optional<PlaceTest> test = placeTestOf(el.matcher)) {
            tests_[std::size_t(p)] = *test;
            anyTest_ = true;
            continue;
        }
        const std::vector<const OneElementMatcher<char>*> elements = elementsOf(el.matcher);
        width_[std::size_t(p)] = std::uint32_t(elements.size());
        // A run of w elements is decided w - 1 characters after its first one. With a longest run
        // of 3, behind_ is 2 and a state keeps at most two places.
        behind_ = std::max(behind_, elements.size() - 1);
        for (const OneElementMatcher<char>* e : elements) {
            Bytes bytes{};
            for (unsigned c = 0; c < kAlphabet; ++c) {
                const char ch = char(c);
                // Each element is asked once per character, here, and the answer is kept as a bit:
                // character 65 is bit 1 of word 1.
                if ((*e)(CharSpan(&ch, 1), 0)) bytes[c >> 6] |= std::uint64_t(1) << (c & 63);
            }
            elementBytes_.push_back(bytes);
        }
    }
    // Characters are told apart only as the tests ask.
    bool lines = false, words = false;
    for (PlaceTest test : tests_) {
        lines = lines || test == PlaceTest::LineStart || test == PlaceTest::LineEnd;
        words = words || test == PlaceTest::WordBoundary || test == PlaceTest::NotWordBoundary;
        // TextEnd looks only at the character after the place. The other tests also look before
        // it, so for them the start must be told apart from a place that follows a character.
        if (test != PlaceTest::None && test != PlaceTest::TextEnd) startClass_ = kNoChar;
    }
    for (unsigned c = 0; c < kAlphabet; ++c)
        classOf_[c] = lines && c == '\n' ? kLineFeed : words && isWordChar(char(c)) ? kWordChar : kOtherChar;
    setNumber(PosSet());  // number 0: the empty set
    // The start: nothing read, which passes; one thread on the start
    // positions, and no place kept.
    const Thread start{setNumber(compiled_.startPositions), 0};
    starts_.push_back(Start{0, 0});
    threads_.push_back(start);
    starts_.push_back(Start{1, 0});
    befores_.push_back(startClass_);
    // The start is not entered in ids_. A later state with equal contents therefore gets its own
    // number, and an acceptance worked out by endsMatch instead of this fixed one.
    accepts_.push_back(true);
    transitions_.assign(kAlphabet, kUnknown);
}

// Equal sets share a number only if their positions are in the same order, so callers pass them
// sorted. A new number may grow sets_, which invalidates references into it; callers copy a set
// they still need.
std::uint32_t WholeTextMatcher::setNumber(const PosSet& s) {
    auto it = setIds_.find(s);
    if (it != setIds_.end()) return it->second;
    const std::uint32_t id = std::uint32_t(sets_.size());
    sets_.push_back(s);
    setIds_.emplace(s, id);
    return id;
}

// Worked out on first use and kept. The reference stays good because nexts_ is not resized after
// construction.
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

PosSet WholeTextMatcher::nextsOf(const std::vector<Pos>& ps) {
    if (ps.size() == 1) return nextOf(ps.front());
    if (const std::shared_ptr<const FollowChains>& chains = compiled_.automaton.followChains())
        return chains->unionOf(ps, scratch_);
    PosSet out;
    for (Pos p : ps) {
        const PosSet& next = nextOf(p);
        out.insert(out.end(), next.begin(), next.end());
    }
    // Sorting and dropping repeats gives the set one form, whatever order the positions came in,
    // so that setNumber finds it again.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Carries the list over one place. taken holds the positions whose elements matched from here on,
// as far as they were read; read is the number of characters known from this place. The result
// keeps priority order, and matched tells that a thread reached the final position here, which
// cuts off what comes after it.
std::vector<WholeTextMatcher::Thread> WholeTextMatcher::passPlace(const std::vector<Thread>& list, const PosSet& taken,
                                                                  std::size_t read, Sides sides, bool& matched) {
    matched = false;
    std::vector<Thread> out;
    std::vector<Pos> stretch;
    auto endStretch = [&] {
        if (stretch.empty()) return;
        out.push_back(Thread{setNumber(nextsOf(stretch)), 0});
        stretch.clear();
    };
    // The sets of the threads taken at this place: a thread of a test that
    // repeats one leads nowhere new (the walk drops it on its path, or has
    // found nothing through it).
    std::unordered_set<std::uint32_t> takenHere;
    // The thread's successors in place of it, a test's thread at this place
    // taken where it stands; the depth is at most the pattern's tests, each
    // thread of a test being the next set of one.
    auto expand = [&](auto& self, std::uint32_t set) -> void {
        bool holdsEnd = false;
        // Copied: setNumber may grow sets_.
        const PosSet positions = sets_[set];
        for (Pos p : positions) {
            if (p == compiled_.finalPosition) {
                holdsEnd = true;
                continue;
            }
            if (const PlaceTest test = tests_[std::size_t(p)]; test != PlaceTest::None) {
                if (!holds(test, sides)) continue;
                endStretch();
                const std::uint32_t next = setNumber(nextOf(p));
                // Set 0 is empty and leads nowhere. Refusing a set already taken here also ends
                // the recursion when tests loop back to one another.
                if (next == 0 || !takenHere.insert(next).second) continue;
                self(self, next);
                if (matched) return;
                continue;
            }
            const std::uint32_t width = width_[std::size_t(p)];
            // A run longer than the characters read cannot finish, which happens only near the end
            // of the text: step passes a place once behind_ + 1 characters are known from it.
            if (width > read || !std::binary_search(taken.begin(), taken.end(), p)) continue;
            if (width == 1) {
                stretch.push_back(p);
                continue;
            }
            // The stretch is closed first to keep the order. For positions 2, 3, 5, 7, all taken,
            // with 5 a run of three and the rest single, the threads are the nexts of 2 and 3
            // joined, those of 5 with wait 2, then those of 7.
            endStretch();
            out.push_back(Thread{setNumber(nextOf(p)), width - 1});
        }
        endStretch();
        // The match ending here is taken before any later thread is read.
        if (holdsEnd) matched = true;
    };
    for (const Thread& t : list) {
        if (t.wait > 0) {
            // A run of three passed at place i leaves wait 2, which drops to 1 at i + 1 and to 0
            // at i + 2, so its successors are expanded at i + 3.
            out.push_back(Thread{t.set, t.wait - 1});
            continue;
        }
        // Without tests this check is not needed: the list comes from an earlier pass that dropped
        // equal threads, so no two with wait 0 share a set.
        if (anyTest_ && !takenHere.insert(t.set).second) continue;
        expand(expand, t.set);
        if (matched) break;
    }
    // A thread equal to one before it is never read; an empty one leads nowhere.
    std::unordered_set<std::uint64_t> seen;
    std::vector<Thread> kept;
    for (const Thread& t : out)
        if (t.set != 0 && seen.insert((std::uint64_t(t.set) << 32) | t.wait).second) kept.push_back(t);
    return kept;
}

// Plays out the kept places as if the text stopped here. With two places kept, the first has 2
// characters to read and the second 1, so a run that needs more drops out. Only the last call's
// matched counts, because a match found at an earlier place does not reach the end.
bool WholeTextMatcher::endsMatch(const Contents& c) {
    std::vector<Thread> list = c.threads;
    std::uint8_t before = c.before;
    bool matched = false;
    for (std::size_t i = 0; i < c.places.size(); ++i) {
        const PosSet taken = sets_[c.places[i]];
        list = passPlace(list, taken, c.places.size() - i, Sides{before, c.classes[i]}, matched);
        before = c.classes[i];
    }
    // At the end nothing is consumed: a thread passes through the tests
    // that hold there, and a match found is the first (none can end later).
    passPlace(list, PosSet(), 0, Sides{before, kNoChar}, matched);
    return matched;
}

WholeTextMatcher::Contents WholeTextMatcher::contentsOf(State s) const {
    Contents c;
    // starts_ has one entry more than there are states, so s + 1 is valid for the last state too.
    c.threads.assign(threads_.begin() + starts_[s].threads, threads_.begin() + starts_[s + 1].threads);
    c.places.assign(places_.begin() + starts_[s].places, places_.begin() + starts_[s + 1].places);
    c.classes.assign(placeClasses_.begin() + starts_[s].places, placeClasses_.begin() + starts_[s + 1].places);
    c.before = befores_[s];
    return c;
}

std::vector<std::uint32_t> WholeTextMatcher::keyOf(const Contents& c) const {
    std::vector<std::uint32_t> key;
    key.reserve(2 + 2 * c.threads.size() + 2 * c.places.size());
    // The thread count comes first so that threads and places cannot be confused: one thread (5,
    // 0) gives 1, 5, 0, while places 5, 0 without threads give 0, 5, 0.
    key.push_back(std::uint32_t(c.threads.size()));
    for (const Thread& t : c.threads) {
        key.push_back(t.set);
        key.push_back(t.wait);
    }
    key.insert(key.end(), c.places.begin(), c.places.end());
    // Classes only where a test reads them: else they are all alike.
    if (anyTest_) {
        key.push_back(c.before);
        key.insert(key.end(), c.classes.begin(), c.classes.end());
    }
    return key;
}

std::size_t WholeTextMatcher::ContentsHash::operator()(const std::vector<std::uint32_t>& key) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t v : key) h = (h ^ v) * 1099511628211ull;
    return std::size_t(h ^ (h >> 29));
}

std::optional<WholeTextMatcher::State> WholeTextMatcher::intern(const Contents& c) {
    std::vector<std::uint32_t> key = keyOf(c);
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    // A full table yields no state, which says nothing about whether the text matches.
    if (accepts_.size() >= kMostStates) return std::nullopt;
    const State id = State(accepts_.size());
    threads_.insert(threads_.end(), c.threads.begin(), c.threads.end());
    places_.insert(places_.end(), c.places.begin(), c.places.end());
    placeClasses_.insert(placeClasses_.end(), c.classes.begin(), c.classes.end());
    befores_.push_back(c.before);
    starts_.push_back(Start{std::uint32_t(threads_.size()), std::uint32_t(places_.size())});
    accepts_.push_back(endsMatch(c));
    transitions_.resize(transitions_.size() + kAlphabet, kUnknown);
    ids_.emplace(std::move(key), id);
    return id;
}

std::optional<WholeTextMatcher::State> WholeTextMatcher::step(State s, unsigned char c) {
    Contents next = contentsOf(s);
    // Every kept place reads the character, and the place it stands on is
    // kept too; the oldest place is passed once every run from it is known.
    const std::size_t kept = next.places.size();
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t read = kept - i;
        PosSet taking;
        // The new character is element number read, counted from 0, of a run begun at this place.
        // Shorter runs are already complete and stay; the others stay only if that element takes
        // it.
        for (Pos p : sets_[next.places[i]])
            if (width_[std::size_t(p)] <= read || elementTakes(p, read, c)) taking.push_back(p);
        next.places[i] = setNumber(taking);
    }
    PosSet fresh;
    for (Pos p = 1; p <= compiled_.automaton.size(); ++p)
        if (width_[std::size_t(p)] > 0 && elementTakes(p, 0, c)) fresh.push_back(p);
    next.places.push_back(setNumber(fresh));
    next.classes.push_back(classOf_[c]);
    if (next.places.size() > behind_) {
        // Copied because passPlace may add sets and move the storage of sets_.
        const PosSet taken = sets_[next.places.front()];
        bool matched = false;
        // The matched result is not used: a match ending at this place leaves out the character
        // just read. Its effect remains in the list, where threads of lower priority are gone.
        next.threads = passPlace(next.threads, taken, next.places.size(), Sides{next.before, next.classes.front()}, matched);
        next.before = next.classes.front();
        next.places.erase(next.places.begin());
        next.classes.erase(next.classes.begin());
    }
    if (next.threads.empty()) {  // dead, whatever follows
        // Clearing the rest gives dead contents a single key, so they share one state that steps
        // to itself on any character.
        next.places.clear();
        next.classes.clear();
        next.before = kOtherChar;
    }
    std::optional<State> t = intern(next);
    if (!t) return std::nullopt;
    transitions_[std::size_t(s) * kAlphabet + c] = *t;
    return t;
}

// An empty result means the state limit was reached, not that the text fails. Transitions made
// before that are kept for later calls.
std::optional<WholeTextMatcher::State> WholeTextMatcher::advance(State s, std::string_view text) {
    for (char ch : text) {
        // A char may be negative, so it is made unsigned before it indexes the row.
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

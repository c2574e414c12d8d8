#include "index/DirectWalk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Fatal.h"
#include "common/PageMemory.h"
#include "index/NodeWalk.h"
#include "xml/DTD.h"
#include "xml/XMLParse.h"
#include "xml/XMLScanner.h"

namespace axf::index {
namespace {

// The direct walk over a prepared text. It reads the text as the scanner and
// the event parser would and drives the walk itself, without tokens or
// events, for the constructs of ordinary documents: start, end and
// empty-element tags with their attributes, character data, white space,
// character and predefined entity references, comments and processing
// instructions. At anything else it hands over, at the start of the event
// it could not take, to the event parser, which goes on from there; or, when
// the prolog is out of the ordinary, it leaves the whole text to the event
// parser before any step. A text read a part at a time is walked one part
// after another: a construct that a part ends inside of (or that may go on
// past it, as a text does) is left for the next part, which starts with it,
// and so is anything it would hand over, until the last part.

using namespace xml::scanclass;

struct DirectOutcome {
    enum Kind {
        Ended,       // the text ended
        Stopped,     // an end tag closed no open element
        HandedOver,  // the event parser goes on from `at`
        NotTaken,    // nothing walked: the event parser takes the whole text
        NeedsMore,   // a part that is not the last: walked up to `at`
    } kind;
    std::size_t at = 0;
};

class DirectWalk {
public:
    // done(k), when given, is told from time to time that the bytes before
    // k will not be read again.
    DirectWalk(std::string_view text, NodeWalk& walk, const PreparedPlaces& places, std::function<void(std::size_t)> done = {})
        : walk_(walk), places_(places), done_(std::move(done)) {
        setPart(text, 0, true);
    }

    // The part to walk next: `text` starts at prepared offset `base` of the
    // whole text; `last`: the whole text ends with it.
    void setPart(std::string_view text, std::size_t base, bool last) {
        s_ = text;
        d_ = reinterpret_cast<const unsigned char*>(text.data());
        n_ = text.size();
        base_ = base;
        last_ = last;
    }

    // Walks the part from its start.
    DirectOutcome run() {
        std::size_t p = 0;
        if (!prologRead_) {
            // The prolog: white space, at most one processing instruction,
            // white space, at most one document type line. A marked section
            // here is left to the event parser (its opener and closer give
            // no token, so the prolog reads on through it).
            bool taken = true;
            p = skipSep(0);
            if (startsWith(p, "<![")) {
                taken = false;
            } else if (startsWith(p, "<?")) {
                const std::size_t close = s_.find("?>", p + 2);
                if (close == std::string_view::npos)
                    taken = false;
                else
                    p = skipSep(close + 2);
            }
            // A document type line of the usual form is read here (it
            // gives nothing to the walk); any other is left to the event
            // parser, as is one that the part ends inside of.
            if (taken && startsWith(p, "<!DOCTYPE")) {
                const std::size_t end = documentTypeEnd(p);
                if (end == kHandOver)
                    taken = false;
                else
                    p = end;
            }
            if (taken && startsWith(p, "<!") && !startsWith(p, "<!--")) taken = false;
            // What ends the prolog must be in the part, and the text handed
            // over whole is all read first.
            if (!last_ && (!taken || n_ - p < 4)) return {DirectOutcome::NeedsMore, 0};
            if (!taken) return {DirectOutcome::NotTaken};
            prologRead_ = true;
        }

        for (;;) {
            if (p >= n_) return {last_ ? DirectOutcome::Ended : DirectOutcome::NeedsMore, n_};
            if (p >= nextDone_) tellDone(p);
            const unsigned char c = d_[p];
            if (c == '<') {
                const std::size_t next = markup(p);
                if (next == kStop) return {DirectOutcome::Stopped, p};
                if (next == kHandOver) return {last_ ? DirectOutcome::HandedOver : DirectOutcome::NeedsMore, p};
                p = next;
            } else if (c == '&') {
                const std::size_t next = reference(p);
                if (next == kHandOver) return {last_ ? DirectOutcome::HandedOver : DirectOutcome::NeedsMore, p};
                p = next;
            } else if (cls_[c] & kSep) {
                const std::size_t end = skipSep(p + 1);
                if (end == n_ && !last_) return {DirectOutcome::NeedsMore, p};
                walk_.addText(s_.substr(p, end - p), true);
                p = end;
            } else {
                const std::size_t end = textEnd(p + 1);
                if (end == n_ && !last_) return {DirectOutcome::NeedsMore, p};
                walk_.addText(s_.substr(p, end - p), true);
                p = end;
            }
        }
    }

private:
    static constexpr std::size_t kHandOver = ~std::size_t(0);
    static constexpr std::size_t kStop = kHandOver - 1;
    static constexpr std::size_t kDoneStep = std::size_t(8) << 20;

    // Everything before p is read (the walk keeps copies of what it keeps).
    void tellDone(std::size_t p) {
        nextDone_ = p + kDoneStep;
        if (!done_) return;
        // The walk's texts are read from the text itself until filed.
        walk_.flushTexts();
        done_(p);
    }

    struct Att {
        std::string_view name;
        std::string_view value;
        bool reference;  // a literal holding a '&': its references are expanded
    };

    bool startsWith(std::size_t p, std::string_view w) const { return n_ - p >= w.size() && s_.compare(p, w.size(), w) == 0; }
    std::size_t skipSep(std::size_t p) const {
        while (p < n_ && (cls_[d_[p]] & kSep)) ++p;
        return p;
    }
    // Names and texts are read 16 bytes at a time while 16 bytes are left,
    // byte by byte after that.
    std::size_t skipName(std::size_t p) const {
#if defined(__SSE2__)
        for (; n_ - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d_ + p));
            const unsigned stops = ~(asciiNameBytes(v) | static_cast<unsigned>(_mm_movemask_epi8(v))) & 0xFFFFu;
            const unsigned upTo = stops != 0 ? static_cast<unsigned>(__builtin_ctz(stops)) : 16;
            // A byte past 127 (a letter or not, as the table says) before
            // the stop: the rest byte by byte.
            if (static_cast<unsigned>(_mm_movemask_epi8(v)) & ((1u << upTo) - 1)) break;
            if (stops != 0) return p + upTo;
        }
#endif
        while (p < n_ && (cls_[d_[p]] & kNmChar)) ++p;
        return p;
    }
    // The first '<' or '&' from p on, or the end of the part.
    std::size_t textEnd(std::size_t p) const {
#if defined(__SSE2__)
        const __m128i open = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
        for (; n_ - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d_ + p));
            const int stops = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, amp)));
            if (stops != 0) return p + static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(stops)));
        }
#endif
        while (p < n_ && !(cls_[d_[p]] & kContentStop)) ++p;
        return p;
    }
    // The first `quote` from p on (n_ when there is none), and whether a
    // '&' stands before it: a literal's value is read once.
    std::size_t literalEnd(std::size_t p, char quote, bool& reference) const {
#if defined(__SSE2__)
        const __m128i close = _mm_set1_epi8(quote), amp = _mm_set1_epi8('&');
        for (; n_ - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d_ + p));
            const unsigned closes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, close)));
            const unsigned amps = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, amp)));
            if (closes != 0) {
                const unsigned at = static_cast<unsigned>(__builtin_ctz(closes));
                if (amps & ((1u << at) - 1)) reference = true;
                return p + at;
            }
            if (amps != 0) reference = true;
        }
#endif
        for (; p < n_; ++p) {
            if (s_[p] == quote) return p;
            if (s_[p] == '&') reference = true;
        }
        return n_;
    }
#if defined(__SSE2__)
    // The bits of the name characters below 128 among 16 bytes: letters,
    // digits, '.', '-', '_' and ':' (the scanner's table, for those bytes).
    static unsigned asciiNameBytes(__m128i v) {
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
        const __m128i letter =
            _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        const __m128i mark =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), mark)));
    }
#endif
    bool nameStartAt(std::size_t p) const { return p < n_ && (cls_[d_[p]] & kNmStart); }
    // Past the document type line at p and the white space after it, when
    // it is "<!DOCTYPE" and a name, then SYSTEM and at most one literal,
    // PUBLIC and one or two literals, or nothing, then ">", with white space
    // between as the scanner skips it, and the root's start tag follows;
    // kHandOver for any other form, or one the part ends inside of.
    std::size_t documentTypeEnd(std::size_t p) const {
        std::size_t q = p + 9;
        if (q >= n_ || !(cls_[d_[q]] & kSep)) return kHandOver;
        q = skipSep(q);
        if (!nameStartAt(q)) return kHandOver;
        q = skipSep(skipName(q + 1));
        if (nameStartAt(q)) {
            const std::size_t wordEnd = skipName(q + 1);
            const std::string_view word = s_.substr(q, wordEnd - q);
            int fewest = 0;
            int most = 0;
            if (word == "SYSTEM") {
                most = 1;
            } else if (word == "PUBLIC") {
                fewest = 1;
                most = 2;
            } else {
                return kHandOver;
            }
            q = skipSep(wordEnd);
            int literals = 0;
            for (; literals < most && q < n_ && (d_[q] == '"' || d_[q] == '\''); ++literals) {
                const std::size_t close = s_.find(s_[q], q + 1);
                if (close == std::string_view::npos) return kHandOver;
                q = skipSep(close + 1);
            }
            if (literals < fewest) return kHandOver;
        }
        if (q >= n_ || d_[q] != '>') return kHandOver;
        // The scanner reads on in declaration mode up to the next '<' that
        // opens neither a declaration nor a processing instruction: white
        // space there is no text. The direct walk takes only the root's
        // start tag next.
        q = skipSep(q + 1);
        if (q >= n_ || d_[q] != '<' || !nameStartAt(q + 1)) return kHandOver;
        return q;
    }
    // The prepared offset in the whole text of a part of the text.
    std::size_t offsetOf(std::string_view part) const { return base_ + static_cast<std::size_t>(part.data() - s_.data()); }

    // The markup at p (a '<'): where the text goes on after it.
    std::size_t markup(std::size_t p) {
        if (p + 1 >= n_) return kHandOver;
        const char e = s_[p + 1];
        if (e == '/') {
            // Most end tags name the innermost element and close at once.
            if (!walk_.atTop()) {
                const std::string_view open = walk_.innermostName();
                const std::size_t end = p + 2 + open.size();
                if (end < n_ && d_[end] == '>' && sameName(s_.substr(p + 2, open.size()), open)) {
                    walk_.closeInnermost();
                    return end + 1;
                }
            }
            std::size_t q = skipSep(p + 2);
            if (!nameStartAt(q)) return kHandOver;
            q = skipSep(skipName(q + 1));
            if (q >= n_ || s_[q] != '>') return kHandOver;
            if (walk_.atTop()) return kStop;
            walk_.closeInnermost();
            return q + 1;
        }
        if (e == '?') {
            const std::size_t close = s_.find("?>", p + 2);
            return close == std::string_view::npos ? kHandOver : close + 2;
        }
        if (e == '!') {
            if (!startsWith(p, "<!--")) return kHandOver;
            const std::size_t com = s_.find("--", p + 4);
            if (com == std::string_view::npos) return kHandOver;
            const std::size_t q = skipSep(com + 2);
            if (q >= n_ || s_[q] != '>') return kHandOver;
            return q + 1;
        }
        if (e == ']') return kHandOver;
        return tag(p);
    }

    // A start or empty-element tag at p.
    std::size_t tag(std::size_t p) {
        std::size_t q = skipSep(p + 1);
        if (!nameStartAt(q)) return kHandOver;
        const std::size_t nameEnd = skipName(q + 1);
        const std::string_view name = s_.substr(q, nameEnd - q);
        atts_.clear();
        q = nameEnd;
        bool empty;
        for (;;) {
            q = skipSep(q);
            if (q >= n_) return kHandOver;
            if (s_[q] == '>') {
                empty = false;
                ++q;
                break;
            }
            if (s_[q] == '/' && q + 1 < n_ && s_[q + 1] == '>') {
                empty = true;
                q += 2;
                break;
            }
            if (!nameStartAt(q)) return kHandOver;
            const std::size_t attEnd = skipName(q + 1);
            const std::string_view att = s_.substr(q, attEnd - q);
            q = skipSep(attEnd);
            if (q >= n_ || s_[q] != '=') return kHandOver;
            q = skipSep(q + 1);
            if (q >= n_) return kHandOver;
            const char quote = s_[q];
            if (quote == '"' || quote == '\'') {
                bool reference = false;
                const std::size_t close = literalEnd(q + 1, quote, reference);
                if (close == n_) return kHandOver;
                atts_.push_back({att, s_.substr(q + 1, close - (q + 1)), reference});
                q = close + 1;
            } else if (nameStartAt(q)) {
                const std::size_t valueEnd = skipName(q + 1);
                atts_.push_back({att, s_.substr(q, valueEnd - q), false});
                q = valueEnd;
            } else {
                return kHandOver;
            }
        }
        walk_.open(name, false, offsetOf(name));
        for (const Att& a : atts_) {
            if (a.reference) {
                std::string value;
                try {
                    value = xml::expandReferences(xml::predefinedEntities(), a.value);
                } catch (const xml::ReferenceError& e) {
                    throw Fatal(places_.prefix(offsetOf(a.value) + e.offset) + e.what());
                }
                walk_.attribute(a.name, value, offsetOf(a.name));
            } else {
                walk_.attribute(a.name, a.value, offsetOf(a.name), true);
            }
        }
        if (empty) walk_.closeInnermost();
        return q;
    }

    // A reference at p (a '&'). One that cannot be read fails at p.
    std::size_t reference(std::size_t p) {
        if (p + 1 < n_ && s_[p + 1] == '#') {
            const std::size_t semi = s_.find(';', p + 2);
            const bool closed = semi != std::string_view::npos;
            if (!closed && !last_) return kHandOver;  // it may be closed past the part
            const std::size_t end = closed ? semi : n_;
            std::uint32_t code;
            try {
                code = xml::charRefValue(s_.substr(p + 2, end - (p + 2)), closed);
            } catch (const Fatal& e) {
                throw Fatal(places_.prefix(base_ + p) + e.what());
            }
            charBuf_.clear();
            xml::appendCharCode(code, charBuf_);
            walk_.addText(charBuf_);
            return closed ? semi + 1 : n_;
        }
        const std::size_t end = skipName(p + 1);
        if (end >= n_ || s_[end] != ';') return kHandOver;
        char c;
        try {
            c = predefinedEntity(s_.substr(p + 1, end - (p + 1)));
        } catch (const Fatal& e) {
            throw Fatal(places_.prefix(base_ + p) + e.what());
        }
        walk_.addText(std::string_view(&c, 1));
        return end + 1;
    }

    std::string_view s_;
    const unsigned char* d_ = nullptr;
    std::size_t n_ = 0;
    std::size_t base_ = 0;  // the prepared offset of s_ in the whole text
    bool last_ = true;      // the whole text ends with s_
    bool prologRead_ = false;
    NodeWalk& walk_;
    const PreparedPlaces& places_;
    const std::uint8_t* cls_ = xml::byteClasses();
    std::function<void(std::size_t)> done_;
    std::size_t nextDone_ = kDoneStep;
    std::vector<Att> atts_;
    std::string charBuf_;
};

}  // namespace

namespace {

// Where the parts of the event parser's events stand, for events of the
// prepared text from `from` on.
struct ParsedEventPlaces {
    const xml::DocumentEvents& events;
    const PreparedPlaces& places;
    std::size_t from;

    std::size_t tagName() const { return from + events.tagNameOffset(); }
    std::size_t attributeName(std::size_t i) const { return from + events.attributeNameOffset(i); }
    std::string eventPrefix() const { return places.prefix(from + events.eventOffset()); }
    std::string attributeValuePrefix(std::size_t i, std::size_t offset) const {
        return places.prefix(from + events.attributeValueOffset(i) + offset);
    }
};

// Walks the event parser's events of `rest`, the prepared text from offset
// `from` to its end, or of the whole document (with its prolog) when
// withProlog is set (from is then 0); a stop before the end of the text
// fails with the position in the original text. Names and messages get
// their places from the parser's offsets.
void walkEvents(NodeWalk& walk, const PreparedPlaces& places, std::string_view rest, std::size_t from, bool withProlog,
                bool& reachedEnd) {
    xml::DocumentEvents events = withProlog ? xml::parseDocument(rest) : xml::parseInstance(rest);
    const auto next = [&]() -> std::optional<xml::XMLEvent> {
        try {
            return events.next();
        } catch (const Fatal& e) {
            const std::optional<std::size_t> at = events.failureOffset();
            throw Fatal(places.prefix(at ? from + *at : kNoOffset) + e.what());
        }
    };
    reachedEnd = walk.feed(next, ParsedEventPlaces{events, places, from});
    if (reachedEnd && events.stop().early) {
        const auto& stop = events.stop();
        std::string message = places.prefix(from + stop.offset) + "Attention: malformed document at byte " +
                              std::to_string(places.originalOffset(from + stop.offset)) + ": " + stop.token;
        if (stop.token.starts_with("Bad entity reference"))
            throw Fatal(message,
                        "axfilter: note: a & in a text begins a reference (&amp; &lt; &gt; "
                        "&quot; &apos; or &#N;): write &amp; for the character & itself");
        throw Fatal(message);
    }
}

}  // namespace

BuildResult buildIndexesDirect(std::string_view prepared, const PreparedPlaces& places, ReadProgress done, TextLabels texts,
                               std::span<const std::string> readBelow, std::span<const std::string> listed) {
    NodeWalk walk(prepared.size(), texts, readBelow, listed);
    DirectOutcome outcome = DirectWalk(prepared, walk, places, std::move(done)).run();
    bool reachedEnd = outcome.kind == DirectOutcome::Ended;
    if (outcome.kind == DirectOutcome::HandedOver)
        walkEvents(walk, places, prepared.substr(outcome.at), outcome.at, false, reachedEnd);
    else if (outcome.kind == DirectOutcome::NotTaken)
        walkEvents(walk, places, prepared, 0, true, reachedEnd);
    BuildResult result = walk.finish(reachedEnd);
    if (const auto unknown = walk.firstUnknownName()) result.unknownNamePlace = places.prefix(unknown->second);
    return result;
}

namespace {

// Room past a text's claimed size in a window sized to it: its end is seen
// in the read that fills it.
constexpr std::size_t kWindowSlack = 64;

}  // namespace

BuildResult buildIndexesFromSource(TextSource& source, const DocumentOrigin& origin, std::size_t windowBytes) {
    PreparationRecord record(0);
    PartPreparation preparation(record);
    std::size_t preparedSize = 0;  // the prepared text so far: all of it once the source has ended
    const PlacesInRecord places(record, preparedSize, origin);
    NodeWalk walk(source.sizeHint(), origin.texts, origin.readBelow, origin.listed);
    DirectWalk direct({}, walk, places);
    // A text well below the window's size takes a window of its size (and
    // room to see its end in the same read): a whole huge page faulted in
    // for a small document is most of what its run holds.
    const std::size_t hint = source.sizeHint();
    if (hint != 0 && hint < windowBytes && windowBytes - hint > kWindowSlack) windowBytes = hint + kWindowSlack;
    // The window holds the prepared bytes not yet walked (carriedPrepared
    // of them), then the bytes read and not yet prepared (carriedRead), then
    // room for the next ones.
    PageBlock window(std::max<std::size_t>(windowBytes, 4));
    std::size_t carriedPrepared = 0, carriedRead = 0;
    std::size_t base = 0;  // the prepared offset of the window's first byte
    bool ended = false;    // the source has ended
    DirectOutcome outcome{DirectOutcome::NeedsMore};
    std::string_view part;
    for (;;) {
        char* const data = window.data();
        std::size_t end = carriedPrepared + carriedRead;
        while (!ended && window.size() - end >= 2) {
            const std::size_t got = source.read(data + end, window.size() - end);
            if (got == 0)
                ended = true;
            else
                end += got;
        }
        const PreparedPart prepared = preparation.prepare(data + carriedPrepared, end - carriedPrepared, ended);
        preparedSize = preparation.preparedBytes();
        part = std::string_view(data, carriedPrepared + prepared.written);
        direct.setPart(part, base, ended);
        outcome = direct.run();
        if (outcome.kind != DirectOutcome::NeedsMore) break;
        // The walk's texts are read from the window until filed.
        walk.flushTexts();
        const std::size_t unpreparedFrom = carriedPrepared + prepared.taken;
        carriedPrepared = part.size() - outcome.at;
        std::memmove(data, data + outcome.at, carriedPrepared);
        base += outcome.at;
        carriedRead = end - unpreparedFrom;
        std::memmove(data + carriedPrepared, data + unpreparedFrom, carriedRead);
        // A construct longer than half the window (or a text that goes to
        // the event parser, gathered whole) grows it.
        if (carriedPrepared + carriedRead > window.size() / 2) window.resize(window.size() * 2);
    }
    bool reachedEnd = outcome.kind == DirectOutcome::Ended;
    if (outcome.kind == DirectOutcome::HandedOver) {
        walkEvents(walk, places, part.substr(outcome.at), base + outcome.at, false, reachedEnd);
    } else if (outcome.kind == DirectOutcome::NotTaken) {
        if (base != 0) throw InternalError("buildIndexesFromSource: the text handed over whole is not whole");
        walkEvents(walk, places, part, 0, true, reachedEnd);
    }
    walk.flushTexts();
    // The text is read to its end, whatever the walk left of it.
    while (!ended) ended = source.read(window.data(), window.size()) == 0;
    BuildResult result = walk.finish(reachedEnd);
    if (const auto unknown = walk.firstUnknownName()) result.unknownNamePlace = places.prefix(unknown->second);
    return result;
}

BuildResult buildIndexesDirect(std::string_view prepared, std::string_view original) {
    return buildIndexesDirect(prepared, PlacesInText(original, DocumentOrigin{}), {});
}

}  // namespace axf::index

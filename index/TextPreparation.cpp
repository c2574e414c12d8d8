#include "index/TextPreparation.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/PageMemory.h"

namespace axf::index {

namespace {

// End (one past) of a tag or a declaration whose '<' stands before `from`:
// the first '>' outside a literal, or the end of the text.
std::size_t tagEnd(std::string_view text, std::size_t from) {
    std::size_t k = from;
    char quote = 0;
    for (; k < text.size(); ++k) {
        const char c = text[k];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    return k < text.size() ? k + 1 : text.size();
}

// The construct whose '<' stands at i: where it ends (one past), and whether
// it is markup (a tag, a declaration, a processing instruction) or not (a
// comment, a marked section).
struct Construct {
    std::size_t end;
    bool markup;
};
Construct constructAt(std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
    // End (one past) of a construct closed by `close`, or the end of the text.
    auto through = [&](std::size_t from, std::string_view close) {
        const std::size_t at = text.find(close, from);
        return at == std::string_view::npos ? n : at + close.size();
    };
    const std::string_view rest = text.substr(i);
    const char second = i + 1 < n ? text[i + 1] : '\0';
    if (second != '!' && second != '?') return {tagEnd(text, i + 1), true};
    if (rest.starts_with("<!--")) return {through(i + 4, "-->"), false};
    if (rest.starts_with("<![CDATA[")) return {through(i + 9, "]]>"), false};
    if (rest.starts_with("<?")) return {through(i + 2, "?>"), true};
    return {tagEnd(text, i + 1), true};
}

// The scan behind removeLineBreaksAndTabs: the text is cut into runs, each handed to
// run(from, to, asBlank): within text[from, to) newlines and tabs are dropped
// (asBlank false) or turned into blanks (asBlank true), every other byte kept.
// run returns false to stop the scan.
template <class Run>
void forEachRun(std::string_view text, Run&& run) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (text[i] != '<') {
            std::size_t next = text.find('<', i);
            if (next == std::string_view::npos) next = n;
            if (!run(i, next, false)) return;
            i = next;
            continue;
        }
        const auto [end, markup] = constructAt(text, i);
        if (!run(i, end, markup)) return;
        i = end;
    }
}

}  // namespace

namespace {

// A record that keeps nothing.
struct NoRecord {
    void removed(std::size_t, bool) {}
    void blankedLineFeed(std::size_t) {}
};

#if defined(__SSE2__)
constexpr std::size_t kBlockBytes = 64;

// The bits of the bytes of a 64-byte block equal to c, the first byte lowest.
inline std::uint64_t bytesEqual(const __m128i (&v)[4], char c) {
    const __m128i x = _mm_set1_epi8(c);
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k)
        bits |= std::uint64_t(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], x)))) << (16 * k);
    return bits;
}

// The 64 bytes at d + i prepared and written at w (w moved past them), the
// state carried over them and their line feeds and tabs recorded, when no
// comment, marked section, declaration or processing instruction starts
// among them (false: nothing done, the bytes are left to the byte-by-byte
// steps). Only the bytes that open and close tags and literals, and the
// line feeds and tabs, are looked at one by one.
template <class Record>
inline bool prepareBlock(const char* d, std::size_t i, std::size_t n, char*& w, char* out, ScanState& state, Record& record) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 16 * k));
    const std::uint64_t lineFeeds = bytesEqual(v, '\n');
    const std::uint64_t breaks = lineFeeds | bytesEqual(v, '\t');
    const std::uint64_t open = bytesEqual(v, '<'), close = bytesEqual(v, '>');
    const std::uint64_t doubleQuote = bytesEqual(v, '"'), singleQuote = bytesEqual(v, '\'');
    const std::uint64_t tagEvents = close | doubleQuote | singleQuote;
    auto after = [](unsigned at) { return at >= 63 ? std::uint64_t(0) : ~std::uint64_t(0) << (at + 1); };
    ScanState s = state;
    std::uint64_t ahead = ~std::uint64_t(0);  // the bytes after the last one that changed the state
    // The state carried over the bytes of `within` (texts and tags
    // alternate, and most tags hold no literal); false at the start of a
    // construct.
    auto advance = [&](std::uint64_t within) {
        for (;;) {
            if (s == ScanState::DoubleQuoted || s == ScanState::SingleQuoted) {
                const std::uint64_t end = (s == ScanState::DoubleQuoted ? doubleQuote : singleQuote) & ahead & within;
                if (end == 0) return true;
                ahead = after(static_cast<unsigned>(__builtin_ctzll(end)));
                s = ScanState::Tag;
            }
            if (s == ScanState::Text) {
                const std::uint64_t opens = open & ahead & within;
                if (opens == 0) return true;
                const unsigned at = static_cast<unsigned>(__builtin_ctzll(opens));
                const std::size_t k = i + at + 1;
                const char second = k < n ? d[k] : '\0';
                if (second == '!' || second == '?') return false;
                ahead = after(at);
                s = ScanState::Tag;
            }
            const std::uint64_t events = tagEvents & ahead & within;
            if (events == 0) return true;
            const unsigned at = static_cast<unsigned>(__builtin_ctzll(events));
            const std::uint64_t bit = std::uint64_t(1) << at;
            ahead = after(at);
            if (close & bit)
                s = ScanState::Text;
            else
                s = (doubleQuote & bit) ? ScanState::DoubleQuoted : ScanState::SingleQuoted;
        }
    };
    // A line feed or tab in a text goes; anywhere else it becomes a blank.
    std::uint64_t removed = 0;
    // The '<' of a comment, a marked section, a declaration or a
    // processing instruction (the byte after it a '!' or a '?', the byte
    // after the block too).
    const char next = i + kBlockBytes < n ? d[i + kBlockBytes] : '\0';
    const std::uint64_t special = open & (((bytesEqual(v, '!') | bytesEqual(v, '?')) >> 1) |
                                          (next == '!' || next == '?' ? std::uint64_t(1) << (kBlockBytes - 1) : 0));
    // Where the block holds literals of one kind of quote alone, every quote
    // standing in a tag and no '<' or '>' inside a literal (and no rarer
    // construct), each byte stands in a tag or a literal when the last '<'
    // or '>' before it is a '<', in a text when it is a '>', and where the
    // block starts when there is none; the block ends in a literal when an
    // odd number of quotes stand in it.
    bool placed = false;
    if (special == 0 && (doubleQuote == 0 || singleQuote == 0) && (s == ScanState::Text || s == ScanState::Tag)) {
        const std::uint64_t marks = open | close;
        const std::uint64_t quotes = doubleQuote | singleQuote;
        auto inTextBefore = [&](std::uint64_t below) {
            const std::uint64_t seen = marks & below;
            if (seen == 0) return s == ScanState::Text;
            return (open & (std::uint64_t(1) << (63 - __builtin_clzll(seen)))) == 0;
        };
        // The bytes after an odd number of quotes, a quote counted at its own byte.
        std::uint64_t literal = quotes;
        for (unsigned shift = 1; shift < kBlockBytes; shift *= 2) literal ^= literal << shift;
        placed = (marks & literal) == 0;
        for (std::uint64_t rest = quotes; placed && rest != 0; rest &= rest - 1)
            if (inTextBefore((rest & (~rest + 1)) - 1)) placed = false;
        if (placed) {
            for (std::uint64_t rest = breaks; rest != 0; rest &= rest - 1) {
                const std::uint64_t bit = rest & (~rest + 1);
                if (inTextBefore(bit - 1)) removed |= bit;
            }
            if (literal >> (kBlockBytes - 1))
                s = doubleQuote != 0 ? ScanState::DoubleQuoted : ScanState::SingleQuoted;
            else
                s = inTextBefore(~std::uint64_t(0)) ? ScanState::Text : ScanState::Tag;
        }
    }
    if (!placed) {
        for (std::uint64_t rest = breaks; rest != 0; rest &= rest - 1) {
            const std::uint64_t bit = rest & (~rest + 1);
            if (!advance(bit - 1)) return false;
            if (s == ScanState::Text) removed |= bit;
        }
        if (!advance(~std::uint64_t(0))) return false;
    }
    state = s;
    if (breaks == 0) {
        // Every byte is loaded before any is stored: w may lie inside the block.
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16 * k), v[k]);
        w += kBlockBytes;
        return true;
    }
    for (std::uint64_t rest = breaks; rest != 0; rest &= rest - 1) {
        const unsigned at = static_cast<unsigned>(__builtin_ctzll(rest));
        const std::uint64_t bit = std::uint64_t(1) << at;
        const std::size_t offset =
            static_cast<std::size_t>(w - out) + at - static_cast<std::size_t>(__builtin_popcountll(removed & (bit - 1)));
        if (removed & bit)
            record.removed(offset, (lineFeeds & bit) != 0);
        else if (lineFeeds & bit)
            record.blankedLineFeed(offset);
    }
    alignas(16) char bytes[kBlockBytes];
    for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16 * k), v[k]);
    for (std::uint64_t rest = breaks & ~removed; rest != 0; rest &= rest - 1) bytes[__builtin_ctzll(rest)] = ' ';
    unsigned from = 0;
    for (std::uint64_t rest = removed; rest != 0; rest &= rest - 1) {
        const unsigned at = static_cast<unsigned>(__builtin_ctzll(rest));
        std::memcpy(w, bytes + from, at - from);
        w += at - from;
        from = at + 1;
    }
    std::memcpy(w, bytes + from, kBlockBytes - from);
    w += kBlockBytes - from;
    return true;
}
#endif

// The bytes of a construct's opener that tell its kind ("<![CDATA[").
constexpr std::size_t kLongestOpener = 9;

// Writes removeLineBreaksAndTabs(text) to out (room for text.size() bytes; out may be
// text.data() itself, as no byte is written ahead of what is read), telling
// the record (PreparationRecord's interface) the output offset of each line
// feed or tab removed and of each line feed turned into a blank. `state`
// is where the text starts and is left where it stops. Unless the text is
// the last part of a document, it stops before a construct whose kind or end
// lies past it (what is taken is then shorter than the text).
template <class Record>
PreparedPart prepareBytes(std::string_view text, char* out, Record& record, ScanState& state, bool last = true) {
    const char* const d = text.data();
    const std::size_t n = text.size();
    // The loops write through a pointer of their own, which no store of a
    // byte can change.
    char* w = out;
    // One run of forEachRun's: [from, to) copied, its line feeds and tabs
    // dropped (asBlank false) or turned into blanks (asBlank true).
    auto copyRun = [&](std::size_t from, std::size_t to, bool asBlank) {
        for (std::size_t k = from; k < to; ++k) {
            const char c = d[k];
            if (c != '\n' && c != '\t') {
                *w++ = c;
            } else if (asBlank) {
                if (c == '\n') record.blankedLineFeed(static_cast<std::size_t>(w - out));
                *w++ = ' ';
            } else {
                record.removed(static_cast<std::size_t>(w - out), c == '\n');
            }
        }
    };
    // The runs of forEachRun, cut in the same places, in one pass: texts
    // and tags, which make up almost all of a document, go 64 bytes at a
    // time (prepareBlock), byte by byte where a block holds the start of a
    // rarer construct and at the end; the rarer constructs go through
    // copyRun.
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // A block reads the byte after it, unless the text ends there.
        if (n - i >= kBlockBytes && (last || n - i > kBlockBytes) && prepareBlock(d, i, n, w, out, state, record)) {
            i += kBlockBytes;
            continue;
        }
        const std::size_t limit = n - i >= kBlockBytes ? i + kBlockBytes : n;
#else
        const std::size_t limit = n;
#endif
        while (i < limit) {
            const char c = d[i];
            if (state == ScanState::Text) {
                if (c == '<') {
                    if (!last && i + 1 == n) return {static_cast<std::size_t>(w - out), i};
                    const char second = i + 1 < n ? d[i + 1] : '\0';
                    if (second == '!' || second == '?') {
                        if (!last && n - i < kLongestOpener) return {static_cast<std::size_t>(w - out), i};
                        const auto [end, markup] = constructAt(text, i);
                        // Its end may lie past the part.
                        if (!last && end == n) return {static_cast<std::size_t>(w - out), i};
                        copyRun(i, end, markup);
                        i = end;
                        continue;
                    }
                    // A tag: through the first '>' outside a literal; its
                    // line feeds and tabs become blanks.
                    state = ScanState::Tag;
                    *w++ = c;
                } else if (c == '\n' || c == '\t') {
                    record.removed(static_cast<std::size_t>(w - out), c == '\n');
                } else {
                    *w++ = c;
                }
                ++i;
                continue;
            }
            ++i;
            if (c == '\n' || c == '\t') {
                if (c == '\n') record.blankedLineFeed(static_cast<std::size_t>(w - out));
                *w++ = ' ';
                continue;
            }
            *w++ = c;
            if (state == ScanState::Tag) {
                if (c == '"')
                    state = ScanState::DoubleQuoted;
                else if (c == '\'')
                    state = ScanState::SingleQuoted;
                else if (c == '>')
                    state = ScanState::Text;
            } else if (c == (state == ScanState::DoubleQuoted ? '"' : '\'')) {
                state = ScanState::Tag;
            }
        }
    }
    return {static_cast<std::size_t>(w - out), n};
}

std::size_t prepareInto(std::string_view text, char* out) {
    NoRecord none;
    ScanState state = ScanState::Text;
    return prepareBytes(text, out, none, state).written;
}

// A record of a part's preparation: its offsets moved by the prepared bytes
// of the parts before it.
struct RecordAfter {
    PreparationRecord& record;
    std::size_t before;
    void removed(std::size_t offset, bool lineFeed) { record.removed(before + offset, lineFeed); }
    void blankedLineFeed(std::size_t offset) { record.blankedLineFeed(before + offset); }
};

// The prepared text of a document, in storage of its own that is neither
// cleared first nor kept past the walk.
class PreparedText {
public:
    explicit PreparedText(std::string_view text) : data_(std::max<std::size_t>(text.size(), 1)) {
        size_ = prepareInto(text, data_.data());
    }
    std::string_view view() const { return {data_.data(), size_}; }

    // The storage of the bytes before `read` goes back to the system; they
    // must not be read again.
    void giveBack(std::size_t read) {
        const std::size_t upTo = std::min(read, size_);
        if (upTo <= given_) return;
        data_.discard(given_, upTo);
        given_ = upTo;
    }

private:
    PageBlock data_;
    std::size_t size_ = 0;
    std::size_t given_ = 0;  // bytes before this are given back
};

// removeLineBreaksAndTabs in place: the text's first `size` bytes are rewritten to their
// prepared form (never ahead of what is read), each dropped byte recorded.
// Gives the prepared length.
[[gnu::flatten]] std::size_t prepareInPlace(char* data, std::size_t size, PreparationRecord& record) {
    ScanState state = ScanState::Text;
    return prepareBytes(std::string_view(data, size), data, record, state).written;
}

// The whole pages of [data + given, data + read) go back to the system, up
// to a huge-page boundary (a huge page is never split); those bytes must not
// be read again. Gives how far the pages are given back.
std::size_t giveBackBefore(char* data, std::size_t given, std::size_t read) {
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (base + given + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (base + read) & ~(std::uintptr_t(kHugePageBytes) - 1);
    if (to <= from) return given;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    return to - base;
}

}  // namespace

std::string removeLineBreaksAndTabs(std::string_view text) {
    std::string out(text.size(), '\0');
    out.resize(prepareInto(text, out.data()));
    return out;
}

std::string removeLineBreaksAndTabs(std::string_view text, PreparationRecord& record) {
    std::string out(text);
    out.resize(prepareInPlace(out.data(), out.size(), record));
    return out;
}

std::size_t originalOffset(std::string_view text, std::size_t preparedOffset) {
    std::size_t count = 0, found = text.size();
    forEachRun(text, [&](std::size_t from, std::size_t to, bool asBlank) {
        for (std::size_t k = from; k < to; ++k) {
            const char c = text[k];
            if ((c == '\n' || c == '\t') && !asBlank) continue;
            if (count++ < preparedOffset) continue;
            found = k;
            return false;
        }
        return true;
    });
    return found;
}

bool isBlankText(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t') return false;
    return true;
}

[[gnu::flatten]] PreparedPart PartPreparation::prepare(char* data, std::size_t size, bool last) {
    RecordAfter record{record_, prepared_};
    const PreparedPart part = prepareBytes(std::string_view(data, size), data, record, state_, last);
    prepared_ += part.written;
    original_ += part.taken;
    record_.setOriginalSize(original_);
    return part;
}

void withPreparedCopy(std::string_view text, const DocumentOrigin& origin, const PreparedTextUse& use) {
    PreparedText prepared(text);
    use(prepared.view(), PlacesInText(text, origin), [&prepared](std::size_t read) { prepared.giveBack(read); });
}

void withPreparedInPlace(std::string&& text, const DocumentOrigin& origin, const PreparedTextUse& use) {
    std::string buffer = std::move(text);
    PreparationRecord record(buffer.size());
    buffer.resize(prepareInPlace(buffer.data(), buffer.size(), record));
    const std::size_t preparedSize = buffer.size();
    use(buffer, PlacesInRecord(record, preparedSize, origin), [&buffer, given = std::size_t(0)](std::size_t read) mutable {
        given = giveBackBefore(buffer.data(), given, std::min(read, buffer.size()));
    });
    std::string().swap(buffer);  // nothing reads the text any more
}

}  // namespace axf::index

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ResultPrinterInternal.h"
#include "index/DocumentTree.h"
#include "query/AttributeElements.h"
#include "query/MatchRemoval.h"
#include "xml/IndentedXML.h"

namespace axf::app {

using xml::ELNode;

namespace {

// The bytes a text escapes: found eight at a time (most texts have none).
class SpecialBytes {
public:
    constexpr SpecialBytes(char a, char b, char c) : bytes_{a, b, c} {}

    // The first of them in s at or after `from`, or s.size().
    std::size_t find(std::string_view s, std::size_t from) const {
        std::size_t i = from;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (holds(word, bytes_[0]) | holds(word, bytes_[1]) | holds(word, bytes_[2])) break;
        }
        for (; i < s.size(); ++i)
            if (s[i] == bytes_[0] || s[i] == bytes_[1] || s[i] == bytes_[2]) return i;
        return s.size();
    }

private:
    // Nonzero exactly when some byte of the word is c.
    static std::uint64_t holds(std::uint64_t word, char c) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
        return (x - kOnes) & ~x & (kOnes << 7);
    }

    char bytes_[3];
};

constexpr SpecialBytes kTextSpecial('&', '<', '>');
constexpr SpecialBytes kValueSpecial('&', '<', '"');

// n bytes from `from` (which may hold no byte past them) to `to`: the short
// pieces of a line (names, words, indentation) with a few fixed-size moves
// rather than a call each.
template <class Word>
void copyBothEnds(char* to, const char* from, std::size_t n) {  // sizeof(Word) <= n <= 2 * sizeof(Word)
    Word a, b;
    std::memcpy(&a, from, sizeof(Word));
    std::memcpy(&b, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &a, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &b, sizeof(Word));
}
inline void copyShort(char* to, const char* from, std::size_t n) {
    if (n > 32) {
        std::memcpy(to, from, n);
    } else if (n >= 16) {
        copyBothEnds<std::array<std::uint64_t, 2>>(to, from, n);
    } else if (n >= 8) {
        copyBothEnds<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
        copyBothEnds<std::uint32_t>(to, from, n);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// The reference that stands for a byte of SpecialBytes in the output.
inline std::string_view referenceFor(char c) {
    return c == '&'   ? std::string_view("&amp;")
           : c == '<' ? std::string_view("&lt;")
           : c == '>' ? std::string_view("&gt;")
                      : std::string_view("&quot;");
}
// The most bytes an escaped text takes for each of its own ("&quot;").
constexpr std::size_t kEscapedBytesPerByte = 6;

// Writes s through out.put with the bytes of special ('&', '<', '>', or, in
// an attribute value, '&', '<', '"') written as references, as the XML
// printer escapes them.
template <class Out>
void putEscapedTo(Out& out, std::string_view s, const SpecialBytes& special) {
    std::size_t start = 0;
    for (std::size_t i = special.find(s, 0); i < s.size(); i = special.find(s, start)) {
        out.put(s.substr(start, i - start));
        out.put(referenceFor(s[i]));
        start = i + 1;
    }
    out.put(s.substr(start));
}

// A run of blanks for the indentation of a line.
constexpr std::size_t kBlankRun = 64;
constexpr std::array<char, kBlankRun> kBlanks = [] {
    std::array<char, kBlankRun> blanks{};
    blanks.fill(' ');
    return blanks;
}();

// The writes of a line whose room was made at once (BufferedOutput::line):
// each piece is copied where the last one ended, with no check. The blanks
// of an indentation are written kBlankRun at a time, past the line's own
// bytes where they are fewer: the room made holds those too.
class PlacedLine {
public:
    explicit PlacedLine(char* at) : at_(at) {}
    char* end() const { return at_; }

    void put(std::string_view s) {
        copyShort(at_, s.data(), s.size());
        at_ += s.size();
    }
    void put(char c) { *at_++ = c; }
    void spaces(std::size_t n) {
        for (std::size_t k = 0; k < n; k += kBlankRun) std::memcpy(at_ + k, kBlanks.data(), kBlankRun);
        at_ += n;
    }
    void putEscaped(std::string_view s, const SpecialBytes& special) { putEscapedTo(*this, s, special); }

private:
    char* at_;
};

// The writes of the printer, gathered in a buffer of its own and handed to
// the sink in pieces at least as long as the stdout writer's buffer, which
// it then sends on as they are (kOutputBufferBytes). Most lines are written
// in place (line()); a line that may need more than the buffer's spare
// room goes piece by piece: a piece of a line, a single byte, the
// indentation (as blanks: a deep document's indentation is never built), an
// escaped text.
class BufferedOutput {
public:
    // The buffer is the thread's spare one where there is one: a result
    // that prints many bound elements by position makes one output each.
    explicit BufferedOutput(Sink& sink)
        : sink_(sink),
          buffer_(spare() ? std::move(spare()) : std::make_unique<char[]>(kBytes)),
          next_(buffer_.get()),
          end_(next_ + kBytes) {}
    ~BufferedOutput() { spare() = std::move(buffer_); }
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    // Everything written so far goes to the sink.
    void flush() {
        if (next_ != buffer_.get()) sink_.write(std::string_view(buffer_.get(), std::size_t(next_ - buffer_.get())));
        next_ = buffer_.get();
    }

    // A line of at most `bound` bytes, written by write(out) to a PlacedLine
    // in the buffer, or to this output piece by piece where the bound is
    // too large for the buffer's room.
    template <class Write>
    void line(std::size_t bound, Write write) {
        if (bound > kLineBytes) {
            write(*this);
            return;
        }
        if (room() < bound + kBlankRun) flush();
        PlacedLine placed(next_);
        write(placed);
        next_ = placed.end();
        if (used() >= kOutputBufferBytes) flush();
    }

    void put(std::string_view s) {
        if (s.size() > room()) {
            flush();
            if (s.size() > kBytes) {
                sink_.write(s);
                return;
            }
        }
        copyShort(next_, s.data(), s.size());
        next_ += s.size();
    }
    void put(char c) {
        if (next_ == end_) flush();
        *next_++ = c;
    }
    // A long run (a deep document's indentation) is set in the room left,
    // or goes to the sink as a count of blanks.
    void spaces(std::size_t n) {
        if (n > kBlankRun) {
            if (n <= room()) {
                std::memset(next_, ' ', n);
                next_ += n;
                return;
            }
            flush();
            sink_.spaces(n);
            return;
        }
        if (room() < kBlankRun) flush();
        std::memcpy(next_, kBlanks.data(), kBlankRun);  // the bytes past n are written over later
        next_ += n;
    }
    void putEscaped(std::string_view s, const SpecialBytes& special) { putEscapedTo(*this, s, special); }

private:
    // Flushed once it holds a stdout buffer's worth, with room for a line
    // of up to kLineBytes (and the blanks past it) still after that.
    static constexpr std::size_t kLineBytes = kOutputBufferBytes;
    static constexpr std::size_t kBytes = kOutputBufferBytes + kLineBytes + kBlankRun;

    std::size_t room() const { return std::size_t(end_ - next_); }
    std::size_t used() const { return std::size_t(next_ - buffer_.get()); }

    static std::unique_ptr<char[]>& spare() {
        thread_local std::unique_ptr<char[]> buffer;
        return buffer;
    }

    Sink& sink_;
    std::unique_ptr<char[]> buffer_;
    char* next_;
    char* end_;
};

// The remaining document read by position (the whole document where no
// removals are given).
class ReducedWalk {
public:
    explicit ReducedWalk(const query::RemovalOverlay& r)
        : labels_(r.document().labels()), removed_(r.removedBits()), end_(last(1)) {}
    explicit ReducedWalk(const index::DocumentTree& d) : labels_(d.labels()), end_(last(1)) {}

    std::int64_t last(std::int64_t p) const { return labels_.last(std::size_t(p)); }
    // The document's last position.
    std::int64_t end() const { return end_; }
    // nextRemaining of the overlay, read from its bits: the same conditions hold.
    std::int64_t nextRemaining(std::int64_t p) const {
        if (removed_)
            while (p <= end_ && (removed_[std::size_t(p) >> 6] >> (p & 63) & 1)) p = last(p) + 1;
        return p;
    }
    bool isText(std::int64_t p) const { return labels_.isText(std::size_t(p)); }
    const char* textPlace(std::int64_t p) const { return labels_.textPlace(std::size_t(p)); }
    std::string_view label(std::int64_t p) const { return labels_[std::size_t(p)]; }
    // The first remaining child of p, or a position past its subtree.
    std::int64_t firstChild(std::int64_t p) const { return p == last(p) ? p + 1 : nextRemaining(p + 1); }
    // The remaining sibling after c (below the same node), or a position past.
    std::int64_t nextSibling(std::int64_t c) const { return nextRemaining(last(c) + 1); }

    // The value of the remaining element c named `name` when it stands for an
    // attribute (over nothing: blank; over one text: that text).
    bool attributeValue(std::int64_t c, std::string_view name, std::string_view& value) const {
        value = {};
        return query::standsForAttribute(name, [&] {
            const std::int64_t v = firstChild(c);
            if (v > last(c)) return query::AttributeValueShape::Nothing;
            if (nextSibling(v) <= last(c) || !isText(v)) return query::AttributeValueShape::Other;
            value = label(v);
            return query::AttributeValueShape::OneText;
        });
    }

private:
    index::Mapping::Reader labels_;           // the document's labels and shapes
    const std::uint64_t* removed_ = nullptr;  // the overlay's removed positions, where there are
    std::int64_t end_;
};

// The remaining document below a result root written in one pass over its
// positions in document order, with its own stack of open elements. An
// element is written when the pass reaches it: its children are read first
// (their kinds and names only) for its attributes and for its form (empty,
// over one text, or with children to write), and the pass then goes on to
// its first child. Each node is read at most twice, whatever the
// document's width or depth, and nothing is kept for it but the open
// elements' frames.
class ReducedDocumentWriter {
public:
    // The lists are the thread's spare ones where there are: a listing that
    // writes many deep elements by position makes one writer each, and lists
    // grown and freed for each would go back to the system every time.
    ReducedDocumentWriter(const ReducedWalk& walk, bool resultNames, BufferedOutput& out)
        : w_(walk),
          resultNames_(resultNames),
          out_(out),
          open_(std::move(spare().open)),
          attributes_(std::move(spare().attributes)),
          end_(walk.end()) {
        open_.clear();
        attributes_.clear();
    }
    ~ReducedDocumentWriter() {
        if (open_.capacity() <= kSpareEntries) spare().open = std::move(open_);
        if (attributes_.capacity() <= kSpareEntries) spare().attributes = std::move(attributes_);
    }
    ReducedDocumentWriter(const ReducedDocumentWriter&) = delete;
    ReducedDocumentWriter& operator=(const ReducedDocumentWriter&) = delete;

    // Writes the remaining element at p at the level, with all that remains below it.
    void write(std::int64_t p, std::int64_t level) {
        std::int64_t q = element(p, level);
        while (!open_.empty()) {
            const Frame& f = open_.back();
            if (q > f.last) {
                endTag(f.level, f.printed);
                open_.pop_back();
                continue;
            }
            const std::int64_t childLevel = f.level + 1;  // element() may open a frame: f is not used after it
            if (w_.isText(q)) {
                textLine(childLevel, w_.label(q));
                q = w_.nextRemaining(q + 1);
            } else {
                std::string_view value;
                const std::string_view name = w_.label(q);
                q = w_.attributeValue(q, name, value) ? w_.nextSibling(q) : element(q, childLevel, name);
            }
        }
    }

private:
    struct Attribute {
        std::string_view name;  // without its '@'
        std::string_view value;
    };
    struct Frame {
        std::string_view printed;  // the element's printed name
        std::int64_t last;         // the element's last position
        std::int64_t level;
    };
    // Lists kept for the thread's next writer, up to this many entries each.
    static constexpr std::size_t kSpareEntries = std::size_t(1) << 15;
    struct SpareLists {
        std::vector<Frame> open;
        std::vector<Attribute> attributes;
    };
    static SpareLists& spare() {
        thread_local SpareLists lists;
        return lists;
    }

    // The remaining texts up to kReadAhead positions past p are asked for
    // from the text pool before they are written, a window at a time.
    // Texts filed once for many nodes leave the pool out of document order,
    // so the first byte of most texts (their length) is a miss: a prefetch
    // of the place each text's word names puts the misses of a window under
    // way together, and the walk does not wait for them.
    static constexpr std::int64_t kReadAhead = 768;
    static constexpr std::int64_t kReadWindow = 384;
    void readAhead(std::int64_t p) {
        if (ahead_ >= p + kReadAhead - kReadWindow) return;
        const std::int64_t to = std::min(p + kReadAhead, end_ + 1);
        if (ahead_ < p) ahead_ = p;
        // Each step goes from a remaining position to the next one, where
        // nextRemaining may be asked again.
        while (ahead_ < to) {
            ahead_ = w_.nextRemaining(ahead_);
            if (ahead_ >= to) break;
            if (w_.isText(ahead_)) __builtin_prefetch(w_.textPlace(ahead_));
            ++ahead_;
        }
    }

    std::int64_t element(std::int64_t p, std::int64_t level) { return element(p, level, w_.label(p)); }

    // Writes the remaining element at p named `name`: whole when it has no
    // child to write or one text, else its start tag, and then it is open.
    // Gives the position the pass goes on with.
    std::int64_t element(std::int64_t p, std::int64_t level, std::string_view name) {
        readAhead(p);
        attributes_.clear();
        const std::int64_t end = w_.last(p);
        std::int64_t first = end + 1;  // the first child that is not an attribute
        bool several = false;          // and another one after it
        for (std::int64_t c = w_.firstChild(p); c <= end; c = w_.nextSibling(c)) {
            std::string_view value;
            if (w_.isText(c)) {
                // a text is never an attribute
            } else if (const std::string_view label = w_.label(c); w_.attributeValue(c, label, value)) {
                attributes_.push_back(Attribute{label.substr(1), value});
                continue;
            }
            if (first > end)
                first = c;
            else
                several = true;
        }
        const std::string_view printed = xml::printedName(name, resultNames_);
        if (first > end) {
            startTag(level, printed, "/>\n");
            return w_.nextRemaining(end + 1);
        }
        if (!several && w_.isText(first)) {
            textElement(level, name, printed, w_.label(first));
            return w_.nextRemaining(end + 1);
        }
        startTag(level, printed, ">\n");
        open_.push_back(Frame{printed, end, level});
        return w_.nextRemaining(p + 1);
    }

    static std::size_t indentBytes(std::int64_t level) { return level > 0 ? std::size_t(level * xml::indentWidth) : 0; }
    template <class Out>
    static void indent(Out& out, std::int64_t level) {
        if (level > 0) out.spaces(std::size_t(level * xml::indentWidth));
    }
    // The most bytes the attributes of the element being written take.
    std::size_t attributeBytes() const {
        std::size_t n = 0;
        for (const Attribute& a : attributes_) n += a.name.size() + 4 + kEscapedBytesPerByte * a.value.size();
        return n;
    }
    // The indentation, '<', the printed name and the attributes.
    template <class Out>
    void openTag(Out& out, std::int64_t level, std::string_view printed) const {
        indent(out, level);
        out.put('<');
        out.put(printed);
        for (const Attribute& a : attributes_) {
            out.put(' ');
            out.put(a.name);
            out.put("=\"");
            out.putEscaped(a.value, kValueSpecial);
            out.put('"');
        }
    }
    // The start tag, ending with `close` ("/>\n" or ">\n").
    void startTag(std::int64_t level, std::string_view printed, std::string_view close) {
        out_.line(indentBytes(level) + printed.size() + attributeBytes() + 4, [&](auto& out) {
            openTag(out, level, printed);
            out.put(close);
        });
    }
    void endTag(std::int64_t level, std::string_view printed) {
        out_.line(indentBytes(level) + printed.size() + 4, [&](auto& out) {
            indent(out, level);
            out.put("</");
            out.put(printed);
            out.put(">\n");
        });
    }
    void textLine(std::int64_t level, std::string_view text) {
        out_.line(indentBytes(level) + kEscapedBytesPerByte * text.size() + 1, [&](auto& out) {
            indent(out, level);
            out.putEscaped(text, kTextSpecial);
            out.put('\n');
        });
    }
    // An element over one text: on one line when it is short enough, as
    // xml::writeTextElement measures it, else on three.
    void textElement(std::int64_t level, std::string_view name, std::string_view printed, std::string_view text) {
        const std::int64_t estimate =
            level * xml::indentWidth + 2 * static_cast<std::int64_t>(name.size()) + static_cast<std::int64_t>(text.size()) + 5;
        if (estimate <= xml::maxLengthElement) {
            const std::size_t bound =
                indentBytes(level) + 2 * printed.size() + attributeBytes() + kEscapedBytesPerByte * text.size() + 6;
            out_.line(bound, [&](auto& out) {
                openTag(out, level, printed);
                out.put('>');
                out.putEscaped(text, kTextSpecial);
                out.put("</");
                out.put(printed);
                out.put(">\n");
            });
        } else {
            startTag(level, printed, ">\n");
            textLine(level + 1, text);
            endTag(level, printed);
        }
    }

    const ReducedWalk& w_;
    const bool resultNames_;
    BufferedOutput& out_;
    std::vector<Frame> open_;            // the open elements, innermost last
    std::vector<Attribute> attributes_;  // of the element being written
    const std::int64_t end_;             // the document's last position
    std::int64_t ahead_ = 0;             // the positions before it were read ahead
};

}  // namespace

// The element el over what the removals left of a document (the document
// node at position 1, or the text "empty text" when nothing remains),
// written as writeElementOverCut writes el over the remaining document tree,
// straight from the document's nodes: nothing is built, and the walk keeps
// its own stack.
void writeReducedDocument(std::int64_t level, bool resultNames, const ELNode& root, const query::RemovalOverlay& reduced,
                          Sink& sink) {
    const ReducedWalk w(reduced);
    if (reduced.rootRemoved()) {
        writeTextElement(level, resultNames, root, "empty text", sink);
        return;
    }
    if (w.isText(1)) {
        writeTextElement(level, resultNames, root, w.label(1), sink);
        return;
    }
    writeStartTag(level, resultNames, root, false, sink);
    BufferedOutput out(sink);
    ReducedDocumentWriter(w, resultNames, out).write(1, level + 1);
    out.flush();
    writeEndTag(level, resultNames, root, sink);
}

void writeDocumentSubtree(std::int64_t level, bool resultNames, const index::DocumentTree& document, std::int64_t position,
                          Sink& sink) {
    const ReducedWalk w(document);
    BufferedOutput out(sink);
    ReducedDocumentWriter(w, resultNames, out).write(position, level);
    out.flush();
}

}  // namespace axf::app

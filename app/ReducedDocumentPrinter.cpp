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

// The writes of the printer, gathered in a buffer of its own and handed to
// the sink a buffer at a time: a piece of a line, a single byte, the
// indentation (as blanks: a deep document's indentation is never built), an
// escaped text. The pieces are short (names, words, indentation), and most
// are copied with a few fixed-size moves rather than a call each.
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
    // The text with '&', '<', '>' (or, in an attribute value, '&', '<',
    // '"') written as references, as the XML printer escapes them.
    void putEscaped(std::string_view s, const SpecialBytes& special) {
        std::size_t start = 0;
        for (std::size_t i = special.find(s, 0); i < s.size(); i = special.find(s, start)) {
            put(s.substr(start, i - start));
            const char c = s[i];
            put(c == '&'   ? std::string_view("&amp;")
                : c == '<' ? std::string_view("&lt;")
                : c == '>' ? std::string_view("&gt;")
                           : std::string_view("&quot;"));
            start = i + 1;
        }
        put(s.substr(start));
    }

private:
    static constexpr std::size_t kBytes = std::size_t(64) << 10;
    static constexpr std::size_t kBlankRun = 64;
    static constexpr std::array<char, kBlankRun> kBlanks = [] {
        std::array<char, kBlankRun> blanks{};
        blanks.fill(' ');
        return blanks;
    }();

    std::size_t room() const { return std::size_t(end_ - next_); }

    static std::unique_ptr<char[]>& spare() {
        thread_local std::unique_ptr<char[]> buffer;
        return buffer;
    }

    // n bytes, with sizeof(Word) <= n <= 2 * sizeof(Word), as two words that
    // may overlap: the first and the last of the n bytes.
    template <class Word>
    static void copyBothEnds(char* to, const char* from, std::size_t n) {
        Word a, b;
        std::memcpy(&a, from, sizeof(Word));
        std::memcpy(&b, from + n - sizeof(Word), sizeof(Word));
        std::memcpy(to, &a, sizeof(Word));
        std::memcpy(to + n - sizeof(Word), &b, sizeof(Word));
    }

    // n bytes from `from` (which may hold no byte past them) to `to`.
    static void copyShort(char* to, const char* from, std::size_t n) {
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

    Sink& sink_;
    std::unique_ptr<char[]> buffer_;
    char* next_;
    char* end_;
};

// The remaining document read by position (the whole document where no
// removals are given).
class ReducedWalk {
public:
    explicit ReducedWalk(const query::RemovalOverlay& r) : r_(&r), labels_(r.document().labels()) {}
    explicit ReducedWalk(const index::DocumentTree& d) : labels_(d.labels()) {}

    std::int64_t last(std::int64_t p) const { return labels_.last(std::size_t(p)); }
    // The document's last position.
    std::int64_t end() const { return last(1); }
    // nextRemaining of the overlay: the same conditions hold.
    std::int64_t nextRemaining(std::int64_t p) const { return r_ ? r_->nextRemaining(p) : p; }
    bool isText(std::int64_t p) const { return labels_.isText(std::size_t(p)); }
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
    const query::RemovalOverlay* r_ = nullptr;
    index::Mapping::Reader labels_;  // the document's labels and shapes
};

// The remaining document below a result root written from the document's
// nodes, element by element, with its own stack of open elements. An
// element's children are read when it is opened, for its attributes, and
// the labels of its first kStoredChildren other children are kept until
// they are written; the children past those (of a wide element, such as a
// list of thousands of records) are read again as they are written, so that
// the lists kept stay small whatever the document's width.
class ReducedDocumentWriter {
public:
    // The lists are the thread's spare ones where there are: a listing that
    // writes many deep elements by position makes one writer each, and lists
    // grown and freed for each would go back to the system every time.
    ReducedDocumentWriter(const ReducedWalk& walk, bool resultNames, BufferedOutput& out)
        : w_(walk),
          resultNames_(resultNames),
          out_(out),
          kids_(std::move(spare().kids)),
          open_(std::move(spare().open)),
          end_(walk.end()) {
        kids_.clear();
        open_.clear();
    }
    ~ReducedDocumentWriter() {
        if (kids_.capacity() <= kSpareEntries) spare().kids = std::move(kids_);
        if (open_.capacity() <= kSpareEntries) spare().open = std::move(open_);
    }
    ReducedDocumentWriter(const ReducedDocumentWriter&) = delete;
    ReducedDocumentWriter& operator=(const ReducedDocumentWriter&) = delete;

    // Writes the remaining element at p at the level, with all that remains below it.
    void write(std::int64_t p, std::int64_t level) {
        enter(p, w_.label(p), level);
        while (!open_.empty()) {
            Frame& f = open_.back();
            Child c;
            if (f.next < f.end) {
                c = kids_[f.next++];
            } else if (!nextUnstored(f, c)) {
                endTag(f.level, f.printed);
                kids_.resize(f.first);
                open_.pop_back();
                continue;
            }
            if (c.text)
                textLine(f.level + 1, c.label);
            else
                enter(c.position, c.label, f.level + 1);  // may open a frame: f is not used after this
        }
    }

private:
    static constexpr std::size_t kStoredChildren = 1024;

    struct Child {
        std::int64_t position;
        std::string_view label;
        bool text;
    };
    struct Attribute {
        std::string_view name;  // without its '@'
        std::string_view value;
    };
    struct Frame {
        std::string_view printed;  // the element's printed name
        std::size_t first;         // its stored children in kids_: [first, end)
        std::size_t next;          // the next of them to write
        std::size_t end;
        std::int64_t unstored;  // the first child past the stored ones, or a position past `last`
        std::int64_t last;      // the element's last position
        std::int64_t level;
    };
    // Lists kept for the thread's next writer, up to this many entries each.
    static constexpr std::size_t kSpareEntries = std::size_t(1) << 15;
    struct SpareLists {
        std::vector<Child> kids;
        std::vector<Frame> open;
    };
    static SpareLists& spare() {
        thread_local SpareLists lists;
        return lists;
    }

    // The next child of the frame's element past those stored that is not
    // an attribute, read from the document; false when there is none.
    bool nextUnstored(Frame& f, Child& c) {
        while (f.unstored <= f.last) {
            c.position = f.unstored;
            f.unstored = w_.nextSibling(c.position);
            c.text = w_.isText(c.position);
            c.label = w_.label(c.position);
            std::string_view value;
            if (c.text || !w_.attributeValue(c.position, c.label, value)) return true;
        }
        return false;
    }

    // The remaining texts of the next kReadAhead positions past p are
    // fetched from the text pool, a window at a time, before they are
    // written. Texts filed once for many nodes leave the pool out of
    // document order, so the first byte of most texts (their length) is a
    // miss. The window's texts are listed first, then their lengths are read
    // in a loop that does nothing else: the misses of the whole window are
    // under way together rather than a few at a time between the steps of
    // the walk.
    static constexpr std::int64_t kReadAhead = 768;
    static constexpr std::int64_t kReadWindow = 384;
    void readAhead(std::int64_t p) {
        if (ahead_ >= p + kReadAhead - kReadWindow) return;
        const std::int64_t to = std::min(p + kReadAhead, end_ + 1);
        if (ahead_ < p) ahead_ = p;
        std::size_t texts = 0;
        // Each step goes from a remaining position to the next one, where
        // nextRemaining may be asked again.
        while (ahead_ < to) {
            ahead_ = w_.nextRemaining(ahead_);
            if (ahead_ >= to) break;
            if (w_.isText(ahead_)) aheadTexts_[texts++] = ahead_;
            ++ahead_;
        }
        for (std::size_t i = 0; i < texts; ++i) __builtin_prefetch(w_.label(aheadTexts_[i]).data());
    }

    // Writes the element at p named `name`; one with children to write is opened.
    void enter(std::int64_t p, std::string_view name, std::int64_t level) {
        readAhead(p);
        attributes_.clear();
        const std::size_t first = kids_.size();
        const std::int64_t end = w_.last(p);
        std::int64_t unstored = end + 1;
        for (std::int64_t c = w_.firstChild(p); c <= end; c = w_.nextSibling(c)) {
            const bool text = w_.isText(c);
            const std::string_view label = w_.label(c);
            std::string_view value;
            if (!text && w_.attributeValue(c, label, value))
                attributes_.push_back(Attribute{label.substr(1), value});
            else if (unstored <= end)
                continue;
            else if (kids_.size() - first == kStoredChildren)
                unstored = c;
            else
                kids_.push_back(Child{c, label, text});
        }
        const std::string_view printed = xml::printedName(name, resultNames_);
        if (kids_.size() == first) {
            openTag(level, printed);
            out_.put("/>\n");
        } else if (kids_.size() == first + 1 && unstored > end && kids_[first].text) {
            textElement(level, name, printed, kids_[first].label);
            kids_.pop_back();
        } else {
            openTag(level, printed);
            out_.put(">\n");
            open_.push_back(Frame{printed, first, first, kids_.size(), unstored, end, level});
        }
    }

    void indent(std::int64_t level) {
        if (level > 0) out_.spaces(std::size_t(level * xml::indentWidth));
    }
    // The indentation, '<', the printed name and the attributes.
    void openTag(std::int64_t level, std::string_view printed) {
        indent(level);
        out_.put('<');
        out_.put(printed);
        for (const Attribute& a : attributes_) {
            out_.put(' ');
            out_.put(a.name);
            out_.put("=\"");
            out_.putEscaped(a.value, kValueSpecial);
            out_.put('"');
        }
    }
    void endTag(std::int64_t level, std::string_view printed) {
        indent(level);
        out_.put("</");
        out_.put(printed);
        out_.put(">\n");
    }
    void textLine(std::int64_t level, std::string_view text) {
        indent(level);
        out_.putEscaped(text, kTextSpecial);
        out_.put('\n');
    }
    // An element over one text: on one line when it is short enough, as
    // xml::writeTextElement measures it, else on three.
    void textElement(std::int64_t level, std::string_view name, std::string_view printed, std::string_view text) {
        const std::int64_t estimate =
            level * xml::indentWidth + 2 * static_cast<std::int64_t>(name.size()) + static_cast<std::int64_t>(text.size()) + 5;
        openTag(level, printed);
        if (estimate <= xml::maxLengthElement) {
            out_.put('>');
            out_.putEscaped(text, kTextSpecial);
            out_.put("</");
            out_.put(printed);
            out_.put(">\n");
        } else {
            out_.put(">\n");
            textLine(level + 1, text);
            endTag(level, printed);
        }
    }

    const ReducedWalk& w_;
    const bool resultNames_;
    BufferedOutput& out_;
    // Each open element's first remaining children other than its
    // attributes, found when it is opened; an element's list follows its
    // parent's.
    std::vector<Child> kids_;
    std::vector<Frame> open_;
    std::vector<Attribute> attributes_;                // of the element being opened
    const std::int64_t end_;                           // the document's last position
    std::int64_t ahead_ = 0;                           // the positions before it were read ahead
    std::array<std::int64_t, kReadAhead> aheadTexts_;  // the texts of a window read ahead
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

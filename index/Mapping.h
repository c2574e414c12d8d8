// The mapping of an indexed document: the label and the shape of every
// numbered node, by position (slot 0 numbers no node). An element's label is
// its name, an attribute element's "@" and the attribute's name, a text's the
// text.
//
// A node takes one 4-byte word. A text's word is its place in a pool of
// texts; an element's word holds the number of its name and the number of
// nodes of its subtree after it (the tree's shape: a node's first child is
// the next position, each next sibling follows the end of the subtree
// before it). The rare name number or count too large for its field is kept
// aside by position: the names past the first two thousand of a document,
// and the few elements around large runs of a document or the outer levels
// of a deep chain. The pool grows in chunks that never move, so labels read
// from it stay valid for the whole run; short texts are filed once however
// often they occur (in a large document: once while the small table of
// texts found lately still names them, so a rare one may be copied again).
// The words and the pool are large blocks of their own (common/PageMemory.h):
// reserved as address space, touched only where written, never cleared. Copies share one mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/PageMemory.h"

namespace axf::index {

class Mapping {
public:
    // Slot 0 alone.
    Mapping();
    // Positions 0 .. count - 1, each labelled `label`.
    Mapping(std::size_t count, std::string_view label);
    // The labels in position order, slot 0 first.
    Mapping(std::initializer_list<std::string_view> labels);

    std::size_t size() const { return store_->labels.size(); }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t position) const;
    // The name number given to a node that is a text.
    static constexpr std::uint32_t kNoName = ~std::uint32_t(0);
    // The stored words (equal words: equal labels and shapes).
    const std::uint32_t* raw() const { return store_->labels.data(); }
    // The node at the position: whether it is a text, the last position of
    // its subtree, its name number (kNoName for a text).
    bool isText(std::size_t position) const { return !(store_->labels[position] & kElement); }
    std::int64_t last(std::size_t position) const;
    std::uint32_t nameAt(std::size_t position) const;

    // Building, in position order.
    // The number of a name, given once per distinct name (kept for the run).
    std::uint32_t nameNumber(std::string_view name);
    // The same for a name whose bytes already live for the whole run: the
    // mapping views them, nothing is copied.
    std::uint32_t keptNameNumber(std::string_view name);
    // The name of a number nameNumber() gave.
    std::string_view nameOf(std::uint32_t number) const;
    // An element of that name; its count is 0 until setAfter() gives it.
    // A walk pushes millions: the common case (a name among the first
    // ones, room in the words) takes no call.
    void pushName(std::uint32_t number) {
        PageArray<std::uint32_t>& words = store_->labels;
        if (number < kNameField && words.size() < words.capacity())
            words.appendInRoom(kElement | number);
        else
            pushNameAside(number);
    }
    // The element at the position holds `after` nodes after it in its
    // subtree (set once, as it closes).
    void setAfter(std::size_t position, std::int64_t after) {
        if (after >= 0 && after < std::int64_t(kCountField)) {
            std::uint32_t& word = store_->labels[position];
            word = (word & ~(kCountField << kNameBits)) | (static_cast<std::uint32_t>(after) << kNameBits);
        } else {
            setAfterAside(position, after);
        }
    }
    // A text, copied (or, when short and filed before, shared).
    void pushText(std::string_view text);
    // The same for a text whose bytes stay where they are until the next
    // flushTexts(): it is filed a few texts later, in the same order, its
    // place in the table of short texts fetched from memory meanwhile.
    // Labels are read only after finishBuilding().
    void pushTextInPlace(std::string_view text);
    // A text whose label nothing reads: a node labelled with the empty text
    // (the one Mapping() files first), nothing copied or filed. It may come
    // between texts pushed in place, whose places are taken as they come.
    void pushUnreadText() { store_->labels.push_back(store_->emptyText); }
    // Every text pushed in place is filed.
    void flushTexts();
    // Room for about this many labels in all, and pool room for texts read
    // from a document of textBytes (address space alone), with a table of
    // short texts filed before sized for such a document.
    void reserve(std::size_t labels, std::size_t textBytes = 0);
    std::size_t capacity() const;
    // Building is over: the table that finds texts filed before is dropped,
    // the room reserved and not used is given back, and the values kept
    // aside are sorted by position for reading.
    void finishBuilding();

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        const_iterator(const Mapping* m, std::size_t i) : m_(m), i_(i) {}
        std::string_view operator*() const { return (*m_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const Mapping* m_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    // pushName and setAfter where the value goes aside or the words grow.
    void pushNameAside(std::uint32_t number);
    void setAfterAside(std::size_t position, std::int64_t after);

    // The name numbers and counts too large for their fields.
    struct Aside {
        // (position, value) pairs, sorted by position once building is over.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> names, counts;
        std::int64_t wideCount(std::size_t position) const;
        std::uint32_t wideName(std::size_t position) const;
    };

public:
    // The labels and shapes read by position with no call or shared count in
    // between, for walks over many positions (the printers). It reads the
    // mapping's storage as it stands: it serves while nothing is added.
    class Reader {
    public:
        std::string_view operator[](std::size_t position) const {
            const std::uint32_t value = words_[position];
            if (value & kElement) return names_[nameIn(value, position)];
            return textAt(slotStart_[value / kChunkUnits] + (value % kChunkUnits) * kUnit);
        }
        bool isText(std::size_t position) const { return isTextWord(words_[position]); }
        // Where the text at the position lies in the pool (its length first), read from its word alone: for a prefetch.
        const char* textPlace(std::size_t position) const {
            return slotStart_[words_[position] / kChunkUnits] + (words_[position] % kChunkUnits) * kUnit;
        }
        static bool isTextWord(std::uint32_t value) { return !(value & kElement); }
        std::int64_t last(std::size_t position) const { return lastIn(words_[position], position); }
        std::uint32_t nameAt(std::size_t position) const {
            const std::uint32_t value = words_[position];
            return (value & kElement) ? nameIn(value, position) : kNoName;
        }
        // The same from a word read before, at its position.
        std::int64_t lastIn(std::uint32_t value, std::size_t position) const {
            if (!(value & kElement)) return std::int64_t(position);
            const std::uint32_t count = (value >> kNameBits) & kCountField;
            return std::int64_t(position) + (count == kCountField ? aside_->wideCount(position) : std::int64_t(count));
        }
        std::uint32_t nameIn(std::uint32_t value, std::size_t position) const {
            const std::uint32_t name = value & kNameField;
            return name == kNameField ? aside_->wideName(position) : name;
        }

    private:
        friend class Mapping;
        Reader(const std::uint32_t* words, const std::string_view* names, const char* const* slotStart, const Aside* aside)
            : words_(words), names_(names), slotStart_(slotStart), aside_(aside) {}
        const std::uint32_t* words_;
        const std::string_view* names_;
        const char* const* slotStart_;
        const Aside* aside_;
    };
    Reader reader() const;

private:
    // A word: an element's with kElement set, its name number in the low
    // kNameBits and its count above them (a field whose value is all ones
    // says the value is kept aside); a text's with kElement clear, its place
    // in the pool in units of kUnit bytes, where the text's length (7 bits a
    // byte, low bits first, the high bit set on every byte but the last)
    // precedes its bytes.
    static constexpr std::uint32_t kElement = 0x80000000u;
    static constexpr unsigned kNameBits = 11;
    static constexpr std::uint32_t kNameField = (std::uint32_t(1) << kNameBits) - 1;
    static constexpr std::uint32_t kCountField = (std::uint32_t(1) << (31 - kNameBits)) - 1;
    static constexpr std::size_t kUnit = 8;
    static constexpr std::size_t kChunkUnits = std::size_t(1) << 21;  // 16 MiB of pool per chunk slot

    // The text whose length stands at `at`.
    static std::string_view textAt(const char* at) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(at);
        std::size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char b = *p++;
            length |= std::size_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        return {reinterpret_cast<const char*>(p), length};
    }

    // What the inline readers above read: the nodes' words. The rest of the
    // store (names, pool, tables used while building) derives from it.
    struct Words {
        PageArray<std::uint32_t> labels;
        std::uint32_t emptyText = 0;  // the word of the empty text (pushUnreadText)
    };
    struct Store;
    Store& store() const;
    std::shared_ptr<Words> store_;
};

}  // namespace axf::index

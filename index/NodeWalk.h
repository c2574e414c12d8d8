// The steps shared by the event walk and the direct walk: a NodeWalk
// numbers, labels and files nodes as the steps of a document arrive, either
// from parse events (feed) or straight from the text (open, attribute,
// closeInnermost, addText). Used inside the indexer only.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/Fatal.h"
#include "common/MessageText.h"
#include "common/PageMemory.h"
#include "index/DocumentTree.h"
#include "index/ElementIndex.h"
#include "index/EventWalk.h"
#include "index/SourcePosition.h"
#include "index/SynonymClasses.h"
#include "index/TextIndex.h"
#include "index/TextPreparation.h"
#include "xml/Arena.h"
#include "xml/XML.h"
#include "xml/XMLScanner.h"

namespace axf::index {

// True when every byte is white space to the scanner (blanks, line ends,
// tabs, form feeds, vertical tabs, carriage returns, no-break spaces).
inline bool allSeparators(std::string_view text) {
    for (char c : text)
        if (!xml::isSEPCHAR(static_cast<unsigned char>(c))) return false;
    return true;
}

inline constexpr std::uint32_t kNoSlot = ~std::uint32_t(0);

// a == b, for names met again and again: most are a few bytes long, and are
// compared a word at a time without a call.
inline bool sameName(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    const auto word = [](const char* p, std::size_t k) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, k);
        return v;
    };
    if (n >= 8 && n <= 16) return word(x, 8) == word(y, 8) && word(x + n - 8, 8) == word(y + n - 8, 8);
    if (n >= 4 && n < 8) return word(x, 4) == word(y, 4) && word(x + n - 4, 4) == word(y + n - 4, 4);
    return a == b;
}

// One distinct label of elements or attribute elements: its text (the one
// copy of it, shared by the mapping and the element index) and its
// element-index slot once it has been filed.
struct LabelInfo {
    std::string_view text;
    std::uint32_t slot = kNoSlot;
    bool attribute = false;          // "@" and an attribute's name, filed under the name
    std::uint32_t name = 0;          // its number in the mapping
    std::size_t at = kNoOffset;      // where its first node's name stands in the text, when known
    std::size_t count = 0;           // its nodes so far
    bool filesTexts = false;         // the texts inside its nodes are filed (TextLabels::BelowNames)
    std::uint32_t listed = kNoSlot;  // the walk's list of its nodes (see NodeWalk::listed_), if it keeps one
};

// The distinct labels of a walk, found by their text. The records stay
// where they are made (a deque, so that pointers to them hold); a table of
// their numbers (open addressing, at most half full) finds them.
class LabelTable {
public:
    LabelInfo* find(std::string_view text) {
        if (cells_.empty()) return nullptr;
        const std::size_t mask = cells_.size() - 1;
        for (std::size_t i = hashOf(text) & mask;; i = (i + 1) & mask) {
            const std::uint32_t cell = cells_[i];
            if (cell == 0) return nullptr;
            LabelInfo& info = labels_[cell - 1];
            if (info.text == text) return &info;
        }
    }
    // A label not in the table yet; its text's bytes live for the run.
    LabelInfo& add(std::string_view text) {
        if (2 * (labels_.size() + 1) > cells_.size()) rebuild(cells_.empty() ? 64 : 2 * cells_.size());
        LabelInfo& info = labels_.emplace_back();
        info.text = text;
        place(labels_.size() - 1);
        return info;
    }
    std::deque<LabelInfo>& labels() { return labels_; }
    const std::deque<LabelInfo>& labels() const { return labels_; }
    // Everything freed.
    void clear() {
        std::deque<LabelInfo>().swap(labels_);
        std::vector<std::uint32_t>().swap(cells_);
    }

private:
    static std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }
    void place(std::size_t number) {
        const std::size_t mask = cells_.size() - 1;
        std::size_t i = hashOf(labels_[number].text) & mask;
        while (cells_[i] != 0) i = (i + 1) & mask;
        cells_[i] = static_cast<std::uint32_t>(number + 1);
    }
    void rebuild(std::size_t size) {  // size: a power of two
        cells_.assign(size, 0);
        for (std::size_t n = 0; n < labels_.size(); ++n) place(n);
    }
    std::deque<LabelInfo> labels_;
    std::vector<std::uint32_t> cells_;  // a label's number + 1, 0 for a free cell
};

inline char predefinedEntity(std::string_view name) {
    if (name == "amp") return '&';
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    throw Fatal("entity " + cutForMessage(name) + " not defined");
}

// Where the parts of the events being walked stand in the text, for the
// places of names and messages: these events come with none.
struct NoEventPlaces {
    std::size_t tagName() const { return kNoOffset; }
    std::size_t attributeName(std::size_t) const { return kNoOffset; }
    // The head of a message about the event.
    std::string eventPrefix() const { return {}; }
    // The head of a message about byte `offset` of attribute i's value.
    std::string attributeValuePrefix(std::size_t, std::size_t) const { return {}; }
};

// The walk: numbers, labels and files nodes as the steps of the document
// arrive, either from parse events or straight from the text.
class NodeWalk {
public:
    // `texts`: whether the texts' labels are filed, or each text is a node
    // labelled with the empty text (TextLabels::Unread), or only the texts
    // inside elements and attribute elements of the names `readBelow` are
    // filed (TextLabels::BelowNames).
    // The elements and attribute elements of the names `listed` are listed
    // as they come, for the element index's exact lists.
    explicit NodeWalk(std::size_t textBytes, TextLabels texts = TextLabels::Filed, std::span<const std::string> readBelow = {},
                      std::span<const std::string> listed = {})
        : texts_(texts),
          readBelow_(readBelow.begin(), readBelow.end()),
          listedNames_(listed.begin(), listed.end()),
          filingDepth_(texts == TextLabels::Filed ? 1 : 0) {
        // Address space alone: what is never written is never touched, and
        // the rest is given back when the walk is done.
        result_.mapping.reserve(textBytes / kTextBytesPerNode + 1, texts == TextLabels::Unread ? 0 : textBytes);
    }

    // Walks parse events until they run out (true) or an end event closes
    // no open element (false). `places` tells where the parts of the event
    // last pulled stand (see NoEventPlaces).
    template <class Source, class Places = NoEventPlaces>
    bool feed(Source&& source, const Places& places = Places{}) {
        for (;;) {
            std::optional<xml::XMLEvent> event = source();
            if (!event) return true;
            if (auto* start = std::get_if<xml::StartEvent>(&*event)) {
                open(start->name, false, places.tagName());
                attributes(start->attributes, places);
            } else if (auto* empty = std::get_if<xml::EmptyEvent>(&*event)) {
                open(empty->name, false, places.tagName());
                attributes(empty->attributes, places);
                closeInnermost();
            } else if (std::holds_alternative<xml::EndEvent>(*event)) {
                if (atTop()) return false;  // closes no open element: the top level ends
                closeInnermost();
            } else if (auto* text = std::get_if<xml::TextEvent>(&*event)) {
                addText(text->text);
            } else if (auto* ref = std::get_if<xml::GERefEvent>(&*event)) {
                char c;
                try {
                    c = predefinedEntity(ref->name);
                } catch (const Fatal& e) {
                    throw Fatal(places.eventPrefix() + e.what());
                }
                addText(std::string_view(&c, 1));
            } else if (auto* error = std::get_if<xml::ErrorEvent>(&*event)) {
                throw Fatal(places.eventPrefix() + error->message);
            }
            // Comments and processing instructions carry no data.
        }
    }

    BuildResult finish(bool reachedEnd) {
        while (!atTop()) closeInnermost();
        result_.reachedEnd = reachedEnd;
        result_.lastPosition = last_;
        result_.mapping.finishBuilding();
        result_.tree = DocumentTree(result_.mapping);
        unknownName_ = findUnknownName();
        result_.elementIndex = elementIndex();
        result_.textIndex = TextIndex(result_.tree);
        return std::move(result_);
    }

    bool atTop() const { return open_.empty(); }
    // The name of the innermost open element (some element is open).
    std::string_view innermostName() const { return open_.back().label->text; }

    // After finish: the first element-index key outside the tag vocabulary,
    // the one the first lookup fails on, and where its first node's name
    // stands in the text (kNoOffset: not known).
    std::optional<std::pair<std::string_view, std::size_t>> firstUnknownName() const { return unknownName_; }

private:
    // The first unknown name, read off the labels before they are freed.
    std::optional<std::pair<std::string_view, std::size_t>> findUnknownName() const {
        std::uint32_t bestSlot = kNoSlot;
        std::optional<std::pair<std::string_view, std::size_t>> best;
        for (const LabelInfo& info : elementLabels_.labels()) {
            const std::string_view key = info.attribute ? info.text.substr(1) : info.text;
            if (info.slot == kNoSlot || info.slot > bestSlot || className(key)) continue;
            if (info.slot == bestSlot && best->second <= info.at) continue;
            bestSlot = info.slot;
            best.emplace(key, info.at);
        }
        return best;
    }

public:
    // An element, or (attribute set) the attribute element "@" + name;
    // `at`: where the name stands in the text, when known.
    void open(std::string_view name, bool attribute = false, std::size_t at = kNoOffset) {
        LabelInfo& info = labelInfo(name, attribute);
        if (info.at == kNoOffset) info.at = at;
        ++info.count;
        std::int64_t position = ++last_;
        result_.mapping.pushName(info.name);  // its count set when it closes
        filingDepth_ += info.filesTexts;
        if (info.listed != kNoSlot) [[unlikely]]
            list(info.listed, position);
        open_.push_back(Frame{position, &info});
    }

    // An attribute: its attribute element with the value text inside
    // (`inPlace`: as addText's).
    void attribute(std::string_view name, std::string_view value, std::size_t at = kNoOffset, bool inPlace = false) {
        open(name, true, at);
        addText(value, inPlace);
        closeInnermost();
    }

    // The attributes of an element event, each value read in its turn.
    template <class Places = NoEventPlaces>
    void attributes(const xml::LazyAttList& list, const Places& places = Places{}) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string* value;
            try {
                value = &list[i].second.get();
            } catch (const xml::ReferenceError& e) {
                throw Fatal(places.attributeValuePrefix(i, e.offset) + e.what());
            }
            attribute(list[i].first, *value, places.attributeName(i));
        }
    }

    void closeInnermost() {
        Frame f = open_.back();
        open_.pop_back();
        filingDepth_ -= f.label->filesTexts;
        result_.mapping.setAfter(static_cast<std::size_t>(f.position), last_ - f.position);
        assignSlot(*f.label);
    }

    // A text, whatever its first byte. White space before the first node
    // (a carriage return between prolog items) is not the document.
    // `inPlace`: the text's bytes stay where they are until flushTexts().
    void addText(std::string_view text, bool inPlace = false) {
        // A text that starts with another byte is not blank.
        if ((text.empty() || text[0] == ' ' || text[0] == '\n' || text[0] == '\t') && isBlankText(text)) return;
        if (last_ == 0 && allSeparators(text)) return;
        ++last_;
        // The text index is made from the mapping when first read.
        if (filingDepth_ == 0)
            result_.mapping.pushUnreadText();
        else if (inPlace)
            result_.mapping.pushTextInPlace(text);
        else
            result_.mapping.pushText(text);
    }

    // The texts added in place are kept: their bytes may go.
    void flushTexts() { result_.mapping.flushTexts(); }

private:
    // A node of a listed label at `position`, inside the open elements.
    void list(std::uint32_t number, std::int64_t position) {
        const std::size_t depth = open_.size();
        if (position > std::int64_t(kNoSlot) || depth > std::size_t(kNoSlot)) {
            // Past what a list holds: the element index makes its lists itself.
            listsDropped_ = true;
            return;
        }
        listed_[number].nodes.push_back({static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(depth)});
    }

    struct Frame {
        std::int64_t position;
        LabelInfo* label;
    };

    // Fewer text bytes per node than most documents have (auction
    // documents have 14): the node words are reserved for that many nodes,
    // and grow without copying past it.
    static constexpr std::size_t kTextBytesPerNode = 12;

    // The label of an element, or (attribute set) of the attribute element
    // "@" + name.
    LabelInfo& labelInfo(std::string_view name, bool attribute) {
        // A document uses a few dozen names: most are found in the small
        // table of the labels met lately, by a hash of a few of the name's
        // bytes, before the hash map is asked (with the label built).
        std::size_t h = name.size() * 2 + attribute;
        if (!name.empty())
            h = h * 131 + static_cast<unsigned char>(name[0]) * 31 + static_cast<unsigned char>(name[name.size() / 2]) * 7 +
                static_cast<unsigned char>(name.back());
        LabelInfo*& recent = recentLabels_[h % kRecentLabels];
        if (recent && recent->attribute == attribute && sameName(recent->text.substr(attribute ? 1 : 0), name)) return *recent;
        return labelInfoOfTable(name, attribute, recent);
    }

    // labelInfo for a label not found among those met lately: from the
    // hash map, or new; `recent` then names it. Kept out of line, so that
    // the common path above saves and restores next to nothing.
    [[gnu::noinline]] LabelInfo& labelInfoOfTable(std::string_view name, bool attribute, LabelInfo*& recent) {
        std::string_view label = name;
        if (attribute) {
            atName_.assign(1, '@');
            atName_.append(name);
            label = atName_;
        }
        if (LabelInfo* known = elementLabels_.find(label)) return *(recent = known);
        std::string_view kept = keepForRun(label);
        LabelInfo& info = elementLabels_.add(kept);
        info.attribute = attribute;
        info.name = result_.mapping.keptNameNumber(kept);
        if (texts_ == TextLabels::BelowNames)
            info.filesTexts = std::find(readBelow_.begin(), readBelow_.end(), name) != readBelow_.end();
        if (std::find(listedNames_.begin(), listedNames_.end(), name) != listedNames_.end()) {
            info.listed = static_cast<std::uint32_t>(listed_.size());
            listed_.push_back({info.name, {}});
        }
        return *(recent = &info);
    }

    // The element-index key of a label (a name, or '@' and a name) gets its
    // place when the first node of the label is complete: keys stand in the
    // order in which the walk completes their first nodes. The element "x"
    // and the attribute element "@x" share a key: the label of the other
    // kind gives its slot when it has one.
    void assignSlot(LabelInfo& info) {
        if (info.slot != kNoSlot) return;
        std::string_view key = info.text;
        if (info.attribute) key.remove_prefix(1);
        const LabelInfo* other = nullptr;
        if (info.attribute) {
            other = elementLabels_.find(key);
        } else {
            atName_.assign(1, '@');
            atName_.append(key);
            other = elementLabels_.find(atName_);
        }
        info.slot = other && other->slot != kNoSlot ? other->slot : slotCount_++;
    }

    // The element index of the labels: one or two labels share a key (the
    // element "x" and the attribute element "@x"). The labels' table is
    // freed first; the index's tables are then sized once, for the keys
    // known now, and view the labels' texts (the mapping's names).
    ElementIndex elementIndex() {
        std::vector<ElementIndex::Key> keys(slotCount_);
        for (const LabelInfo& info : elementLabels_.labels()) {
            if (info.slot == kNoSlot) continue;
            ElementIndex::Key& key = keys[info.slot];
            if (info.attribute) {
                key.attributeName = info.name;
                key.attributeCount = info.count;
            } else {
                key.elementName = info.name;
                key.elementCount = info.count;
            }
        }
        recentLabels_.fill(nullptr);
        elementLabels_.clear();
        Index slots;
        slots.reserve(keys.size());
        for (const ElementIndex::Key& key : keys) {
            if (key.elementName != ElementIndex::kNoName)
                slots.slotForKept(result_.mapping.nameOf(key.elementName));
            else
                slots.slotForKept(result_.mapping.nameOf(key.attributeName).substr(1));
        }
        if (listsDropped_) listed_.clear();
        return ElementIndex(std::move(slots), std::move(keys), result_.mapping, result_.tree, std::move(listed_));
    }

    BuildResult result_;
    TextLabels texts_;
    std::vector<std::string> readBelow_;
    std::vector<std::string> listedNames_;
    // The lists of the nodes of the listed names, one per label met.
    std::vector<ElementIndex::WalkedList> listed_;
    bool listsDropped_ = false;  // a node too far for a list was met: none is handed on
    // The open elements whose texts are filed, and 1 more when every text
    // is: a text is filed while it is above 0.
    std::int64_t filingDepth_;
    std::uint32_t slotCount_ = 0;  // element-index keys so far, numbered in the order of their first complete node
    LabelTable elementLabels_;     // elements and attribute elements
    // Labels met lately, by a hash of a few of their bytes (entries of
    // elementLabels_, whose places never change).
    static constexpr std::size_t kRecentLabels = 512;
    std::array<LabelInfo*, kRecentLabels> recentLabels_{};
    std::vector<Frame> open_;
    std::int64_t last_ = 0;
    std::string atName_;  // "@" and the name of an attribute met for the first time lately
    // Set by finish(): see firstUnknownName().
    std::optional<std::pair<std::string_view, std::size_t>> unknownName_;
};

}  // namespace axf::index

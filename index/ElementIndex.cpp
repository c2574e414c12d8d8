#include "index/ElementIndexInternal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>

#include "common/MessageText.h"
#include "common/PageMemory.h"
#include "index/SynonymClasses.h"
#include "xml/Arena.h"

namespace axf::index {

std::string_view keepForRun(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(xml::Arena::allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

namespace {

bool byPosition(const EmbeddingEntry& a, const EmbeddingEntry& b) { return a.position < b.position; }

}  // namespace

// ---------------------------------------------------------------------------
// The hash index of keys

namespace {
// A table cell: the slot + 1 in the low half (0 for a free cell), the high
// half of the key's hash above, so that most probes settle without reading
// the key.
constexpr std::uint64_t cellOf(std::uint32_t slot, std::size_t hash) {
    return (static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL) | (std::uint64_t(slot) + 1);
}
constexpr std::uint64_t tagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL; }
}  // namespace

std::uint32_t Index::findSlot(std::string_view key, std::size_t hash) const {
    if (table_.empty()) return kNoSlot;
    const std::size_t mask = table_.size() - 1;
    const std::uint64_t tag = tagOf(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t cell = table_[i];
        if (cell == 0) return kNoSlot;
        if ((cell & 0xFFFFFFFF00000000ULL) == tag) {
            const std::uint32_t slot = static_cast<std::uint32_t>(cell) - 1;
            if (entries_[slot].key == key) return slot;
        }
    }
}

void Index::rebuildTable(std::size_t size) {
    table_.clear();
    table_.shrink_to_fit();
    table_.reserve(size);
    adviseHugePages(table_.data(), size * sizeof(std::uint64_t));
    table_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
        const std::size_t hash = hashKey(entries_[slot].key);
        std::size_t i = hash & mask;
        while (table_[i] != 0) i = (i + 1) & mask;
        table_[i] = cellOf(static_cast<std::uint32_t>(slot), hash);
    }
}

void Index::reserve(std::size_t keys) {
    entries_.reserve(keys);
    adviseHugePages(entries_.data(), entries_.capacity() * sizeof(IndexEntry));
    std::size_t size = 16;
    while (size < 2 * keys) size *= 2;
    if (size > table_.size()) rebuildTable(size);
}

const IndexEntry* Index::find(std::string_view key) const {
    std::uint32_t slot = findSlot(key, std::hash<std::string_view>{}(key));
    return slot == kNoSlot ? nullptr : &entries_[slot];
}

std::uint32_t Index::slotFor(std::string_view key) { return addSlot(key, true); }

std::uint32_t Index::slotForKept(std::string_view key) { return addSlot(key, false); }

std::uint32_t Index::addSlot(std::string_view key, bool copy) {
    const std::size_t hash = hashKey(key);
    std::uint32_t slot = findSlot(key, hash);
    if (slot != kNoSlot) return slot;
    if (2 * (entries_.size() + 1) > table_.size()) rebuildTable(table_.empty() ? 16 : 2 * table_.size());
    slot = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(IndexEntry{copy ? keepForRun(key) : key, {}, {}});
    const std::size_t mask = table_.size() - 1;
    std::size_t i = hash & mask;
    while (table_[i] != 0) i = (i + 1) & mask;
    table_[i] = cellOf(slot, hash);
    return slot;
}

void Index::addRef(std::string_view key, const EmbeddingEntry& entry, LookupKind kind) {
    IndexEntry& e = entries_[slotFor(key)];
    if (kind == LookupKind::Exact) {
        auto at =
            std::find_if(e.exact.begin(), e.exact.end(), [&](const EmbeddingEntry& x) { return x.position > entry.position; });
        e.exact.insert(at, entry);
    } else {
        e.inexact.insert(e.inexact.begin(), entry);
    }
}

EntryList sortPos(const EntryList& first, const EntryList& second) {
    EntryList out;
    out.reserve(first.size() + second.size());
    std::size_t i = 0, j = 0;
    while (i < first.size() && j < second.size()) {
        if (first[i].position < second[j].position)
            out.push_back(first[i++]);
        else
            out.push_back(second[j++]);
    }
    out.insert(out.end(), first.begin() + i, first.end());
    out.insert(out.end(), second.begin() + j, second.end());
    return out;
}

EntryList entriesOf(const IndexEntry* e, LookupKind kind) {
    if (!e) return {};
    if (kind == LookupKind::Exact) return e->exact;
    return e->inexact.empty() ? e->exact : sortPos(e->exact, e->inexact);
}

EntryList getRef(const Index& index, std::string_view key, LookupKind kind) { return entriesOf(index.find(key), kind); }

bool lt(const EmbeddingEntry& a, const EmbeddingEntry& b) { return a.position < b.position; }
bool equ(const EmbeddingEntry& a, const EmbeddingEntry& b) { return a.position == b.position; }

// ---------------------------------------------------------------------------
// Synonym index and translation merge

namespace {

// The message for a name outside the tag vocabulary.
std::string unknownTagMessage(std::string_view name) {
    return "Attention: the tag \"" + cutForMessage(name) + "\" is not in the tag vocabulary";
}

std::string_view classOrFail(std::string_view name) {
    auto cls = className(name);
    if (!cls) throw Fatal(unknownTagMessage(name));
    return *cls;
}
}  // namespace

void addSyn(SynonymIndex& index, std::string_view name, SynonymRecord record) {
    std::string_view cls = classOrFail(name);
    for (auto& group : index) {
        if (group.first == cls) {
            group.second.push_back(std::move(record));  // kept oldest first; read newest first
            return;
        }
    }
    index.emplace_back(cls, std::vector<SynonymRecord>{std::move(record)});
}

std::vector<SynonymRecord> getSyn(const SynonymIndex& index, std::string_view name) {
    if (index.empty()) return {};
    std::string_view cls = classOrFail(name);
    for (const auto& group : index)
        if (group.first == cls) return {group.second.rbegin(), group.second.rend()};
    return {};
}

SynonymIndex synonymIndex(const Index& elementIndex) {
    // Filing order is postorder: ascending last position, and inside one
    // subtree's last position the deeper (later numbered) node first.
    std::vector<SynonymRecord> records;
    for (const IndexEntry& e : elementIndex.entries())
        for (const EmbeddingEntry& x : e.exact) records.push_back({e.key, x});
    std::sort(records.begin(), records.end(), [](const SynonymRecord& a, const SynonymRecord& b) {
        if (a.entry.last != b.entry.last) return a.entry.last < b.entry.last;
        return a.entry.position > b.entry.position;
    });
    SynonymIndex index;
    for (SynonymRecord& r : records) addSyn(index, r.label, std::move(r));
    return index;
}

std::optional<std::int64_t> findCost(std::string_view name, const RenamingList& weights) {
    for (const auto& [n, w] : weights)
        if (n == name) return w;
    return std::nullopt;
}

EntryList sortByPositionDroppingRepeats(EntryList entries) {
    std::stable_sort(entries.begin(), entries.end(), byPosition);
    entries.erase(std::unique(entries.begin(), entries.end(), equ), entries.end());
    return entries;
}

IndexEntry mergeClassRecords(IndexEntry entry, const std::vector<SynonymRecord>& records, const RenamingList& weights) {
    // Converted records stand in front of the former inexact entries, the
    // record given last foremost; sortByPositionDroppingRepeats keeps the foremost of a position.
    EntryList inexact;
    inexact.reserve(records.size() + entry.inexact.size());
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->label == entry.key) continue;
        auto weight = findCost(it->label, weights);
        if (!weight)
            throw InternalError("mergeClassRecords: " + std::string(it->label) + " is not in the renaming list of " +
                                std::string(entry.key));
        EmbeddingEntry converted = it->entry;
        converted.renamingCost += *weight;
        inexact.push_back(converted);
    }
    inexact.insert(inexact.end(), entry.inexact.begin(), entry.inexact.end());
    entry.inexact = sortByPositionDroppingRepeats(std::move(inexact));
    return entry;
}

namespace {
bool strictlyAscending(const EntryList& list) {
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i - 1].position >= list[i].position) return false;
    return true;
}
}  // namespace

namespace {

void classifyKeys(const Index& elementIndex) {
    for (const IndexEntry& e : elementIndex.entries()) classOrFail(e.key);
}

// Gives one key of a walked element index its inexact entries. It reads the
// exact lists alone, which no merge changes, so keys merge in any order.
void mergeEntry(Index& elementIndex, std::uint32_t slot) {
    {
        IndexEntry& e = elementIndex.entryAt(slot);
        // The records of the key's class that are not the key's own nodes
        // are the nodes of its translation, which are that key's exact list.
        std::vector<SynonymRecord> records;
        auto vocab = lookupVocabulary(e.key);
        if (!vocab->translation.empty()) {
            if (const IndexEntry* t = elementIndex.find(vocab->translation)) {
                if (e.inexact.empty() && strictlyAscending(t->exact)) {
                    // Already in position order without repeats: the merge
                    // comes down to the translation's nodes at its weight.
                    auto weight = findCost(t->key, classOfSyn(e.key));
                    if (!weight) throw InternalError("mergeIndex: no weight for " + std::string(t->key));
                    EntryList inexact;
                    inexact.reserve(t->exact.size());
                    for (EmbeddingEntry x : t->exact) {
                        x.renamingCost += *weight;
                        inexact.push_back(x);
                    }
                    e.inexact = std::move(inexact);
                    return;
                }
                records.reserve(t->exact.size());
                for (const EmbeddingEntry& x : t->exact) records.push_back({t->key, x});
            }
        }
        if (records.empty() && e.inexact.empty()) return;
        e = mergeClassRecords(std::move(e), records, classOfSyn(e.key));
    }
}

}  // namespace

Index mergeIndex(Index elementIndex) {
    classifyKeys(elementIndex);
    for (std::size_t i = 0; i < elementIndex.size(); ++i) mergeEntry(elementIndex, static_cast<std::uint32_t>(i));
    return elementIndex;
}

// ---------------------------------------------------------------------------
// The walked element index

struct ElementIndex::State {
    Index slots;
    std::vector<Key> keys;
    Mapping labels;
    DocumentTree tree;
    bool compact = false;
    std::optional<Index> whole;
    // The node alone of each name read so far, by name number.
    std::unordered_map<std::uint32_t, const xml::Tree*> leaves;
    // The lists the walk made, not yet handed out.
    std::vector<WalkedList> walked;

    // The walk's list of a name, or nullptr.
    WalkedList* walkedOf(std::uint32_t name) {
        for (WalkedList& w : walked)
            if (w.name == name) return &w;
        return nullptr;
    }

    const xml::Tree* leafOf(std::uint32_t name) {
        const xml::Tree*& leaf = leaves[name];
        if (!leaf) leaf = xml::leafNode(xml::ELNode{std::string(labels.nameOf(name)), {}});
        return leaf;
    }

    // f(position, depth, last, name number) for every element and attribute
    // element, in position order. One pass over the node words: texts are
    // passed over on their word alone, and the last positions of the
    // elements around stand in an array of their own under a bottom that
    // nothing passes, so that leaving elements is one comparison each.
    template <class F>
    void eachElement(F f) const {
        const Mapping::Reader nodes = labels.reader();
        const std::uint32_t* words = labels.raw();
        const std::int64_t n = std::int64_t(labels.size());
        std::vector<std::int64_t> ends(64);
        ends[0] = std::numeric_limits<std::int64_t>::max();
        std::int64_t* bottom = ends.data();
        std::int64_t* top = bottom;  // the innermost element's last position
        std::int64_t* full = bottom + ends.size() - 1;
        for (std::int64_t p = 1; p < n; ++p) {
            const std::uint32_t w = words[std::size_t(p)];
            if (nodes.isTextWord(w)) continue;
            while (*top < p) --top;
            const std::int64_t last = nodes.lastIn(w, std::size_t(p));
            f(p, kDepthPerLevel * std::int64_t(top - bottom), last, nodes.nameIn(w, std::size_t(p)));
            if (last > p) {
                if (top == full) {
                    const std::size_t depth = std::size_t(top - bottom);
                    ends.resize(2 * ends.size());
                    bottom = ends.data();
                    top = bottom + depth;
                    full = bottom + ends.size() - 1;
                }
                *++top = last;
            }
        }
    }
};

ElementIndex::ElementIndex() : ElementIndex(Index{}) {}

ElementIndex::ElementIndex(Index slots, std::vector<Key> keys, Mapping labels, DocumentTree tree, std::vector<WalkedList> walked)
    : ElementIndex(std::move(slots), std::move(keys), std::move(labels), std::move(tree)) {
    state_->walked = std::move(walked);
}

ElementIndex::ElementIndex(Index built) : state_(std::make_shared<State>()) { state_->slots = std::move(built); }

ElementIndex::ElementIndex(Index slots, std::vector<Key> keys, Mapping labels, DocumentTree tree)
    : state_(std::make_shared<State>()) {
    if (keys.size() != slots.size()) throw InternalError("ElementIndex: keys and slots differ in number");
    state_->slots = std::move(slots);
    state_->keys = std::move(keys);
    state_->labels = std::move(labels);
    state_->tree = std::move(tree);
    state_->compact = true;
}

const Index& ElementIndex::keys() const { return state_->slots; }

Index ElementIndex::takeKeys() {
    if (state_->compact && state_.use_count() == 1) return std::move(state_->slots);
    return state_->slots;
}

bool ElementIndex::compact() const { return state_->compact; }

std::size_t ElementIndex::nodeCount() const { return state_->compact ? state_->labels.size() : 0; }

EntryList ElementIndex::exact(std::uint32_t slot) const {
    const std::uint32_t slots[1] = {slot};
    return std::move(exact(slots).front());
}

bool ElementIndex::holdsAttributes(std::uint32_t slot) const {
    return state_->compact && state_->keys[slot].attributeName != kNoName;
}

namespace {

// The exact lists made from the walk's lists of the names wanted, when it
// made one of each (false: nothing done, the lists are left empty). Each
// list merges its names' walked lists by position (an element and its
// attribute elements never share one); an entry's last position is read off
// its node's word. The walked lists are dropped.
template <class State, class Wanted>
bool fromWalkedLists(State& s, const std::vector<Wanted>& wanted, const std::vector<std::size_t>& counts,
                     std::vector<EntryList>& out) {
    using WalkedList = ElementIndex::WalkedList;
    if (s.walked.empty() || wanted.empty()) return false;
    std::vector<WalkedList*> lists;
    lists.reserve(wanted.size());
    for (const Wanted& w : wanted) {
        WalkedList* list = s.walkedOf(w.name);
        if (!list || std::find(lists.begin(), lists.end(), list) != lists.end()) return false;
        lists.push_back(list);
    }
    std::vector<std::size_t> sizes(out.size(), 0);
    for (std::size_t k = 0; k < wanted.size(); ++k) sizes[wanted[k].list] += lists[k]->nodes.size();
    if (sizes != counts) return false;
    const Mapping::Reader nodes = s.labels.reader();
    const std::uint32_t* words = s.labels.raw();
    auto entryOf = [&](const ElementIndex::WalkedNode& node, const xml::Tree* leaf) {
        const std::size_t p = node.position;
        return EmbeddingEntry{std::int64_t(p), kDepthPerLevel * std::int64_t(node.levels), nodes.lastIn(words[p], p), 0, 0, leaf};
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The one or two names of the list.
        std::size_t first = wanted.size(), second = wanted.size();
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            if (wanted[k].list != i) continue;
            (first == wanted.size() ? first : second) = k;
        }
        if (first == wanted.size()) continue;
        const auto& a = lists[first]->nodes;
        if (second == wanted.size()) {
            for (const auto& node : a) out[i].push_back(entryOf(node, wanted[first].leaf));
        } else {
            const auto& b = lists[second]->nodes;
            std::size_t x = 0, y = 0;
            while (x < a.size() || y < b.size()) {
                if (y == b.size() || (x < a.size() && a[x].position < b[y].position))
                    out[i].push_back(entryOf(a[x++], wanted[first].leaf));
                else
                    out[i].push_back(entryOf(b[y++], wanted[second].leaf));
            }
            lists[second]->nodes = {};
        }
        lists[first]->nodes = {};
    }
    // The lists not read here (attribute elements a lookup of elements alone
    // passes over, names found otherwise) go too: what asks for them later
    // makes its lists by a pass.
    std::vector<WalkedList>().swap(s.walked);
    return true;
}

}  // namespace

std::vector<EntryList> ElementIndex::exact(std::span<const std::uint32_t> slots, std::span<const bool> elementsAlone) const {
    State& s = *state_;
    std::vector<EntryList> out(slots.size());
    auto withAttributes = [elementsAlone](std::size_t i) { return elementsAlone.empty() || !elementsAlone[i]; };
    if (!s.compact) {
        for (std::size_t i = 0; i < slots.size(); ++i) out[i] = s.slots.entries()[slots[i]].exact;
        return out;
    }
    // The names wanted, each with its list and node alone.
    struct Wanted {
        std::uint32_t name;
        std::size_t list;
        const xml::Tree* leaf;
    };
    std::vector<Wanted> wanted;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Key& k = s.keys[slots[i]];
        if (k.elementName != kNoName) wanted.push_back({k.elementName, i, s.leafOf(k.elementName)});
        if (k.attributeName != kNoName && withAttributes(i)) wanted.push_back({k.attributeName, i, s.leafOf(k.attributeName)});
    }
    // The pass looks up every element's name: the document's first few
    // thousand names are found in a table by number, the rest by going
    // through the few names wanted.
    constexpr std::uint32_t kTabledNames = 4096;
    std::array<const Wanted*, kTabledNames> tabled{};
    for (auto w = wanted.rbegin(); w != wanted.rend(); ++w)
        if (w->name < kTabledNames) tabled[w->name] = &*w;  // the first of equal names wins
    auto find = [&wanted, table = tabled.data()](std::uint32_t name) -> const Wanted* {
        if (name < kTabledNames) return table[name];
        if (name == kNoName) return nullptr;
        for (const Wanted& w : wanted)
            if (w.name == name) return &w;
        return nullptr;
    };
    // Each list is made at its size: the walk's counts, or a pass over the
    // labels; then one pass over the nodes for all the lists together.
    std::vector<std::size_t> counts(slots.size(), 0);
    bool counted = true;
    auto addCount = [&](std::size_t i, std::uint32_t name, std::size_t count) {
        if (name == kNoName) return;
        if (count != Key::kNotCounted)
            counts[i] += count;
        else
            counted = false;
    };
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Key& k = s.keys[slots[i]];
        addCount(i, k.elementName, k.elementCount);
        if (withAttributes(i)) addCount(i, k.attributeName, k.attributeCount);
    }
    if (!counted) {
        counts.assign(slots.size(), 0);
        const Mapping::Reader nodes = s.labels.reader();
        const std::size_t n = s.labels.size();
        for (std::size_t p = 1; p < n; ++p)
            if (const Wanted* w = find(nodes.nameAt(p))) ++counts[w->list];
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        out[i].reserve(counts[i]);
        adviseHugePages(out[i].data(), counts[i] * sizeof(EmbeddingEntry));
    }
    if (fromWalkedLists(s, wanted, counts, out)) return out;
    // The lookup and the lists held by value: the pass keeps them at hand
    // while it writes entries.
    s.eachElement([find, lists = out.data()](std::int64_t p, std::int64_t depth, std::int64_t last, std::uint32_t name) {
        if (const Wanted* w = find(name)) lists[w->list].push_back(EmbeddingEntry{p, depth, last, 0, 0, w->leaf});
    });
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (out[i].size() != counts[i]) throw InternalError("ElementIndex::exact: a list of another size than counted");
    return out;
}

const Index& ElementIndex::get() const {
    State& s = *state_;
    if (!s.compact) return s.slots;
    if (!s.whole) {
        // One pass files every node under its key.
        std::unordered_map<std::uint32_t, std::pair<std::uint32_t, const xml::Tree*>> byName;
        for (std::uint32_t slot = 0; slot < s.keys.size(); ++slot) {
            const Key& k = s.keys[slot];
            if (k.elementName != kNoName) byName[k.elementName] = {slot, s.leafOf(k.elementName)};
            if (k.attributeName != kNoName) byName[k.attributeName] = {slot, s.leafOf(k.attributeName)};
        }
        std::vector<EntryList> lists(s.keys.size());
        s.eachElement([&](std::int64_t p, std::int64_t depth, std::int64_t last, std::uint32_t name) {
            const auto it = byName.find(name);
            if (it == byName.end()) throw InternalError("ElementIndex: a node of no key");
            lists[it->second.first].push_back(EmbeddingEntry{p, depth, last, 0, 0, it->second.second});
        });
        Index whole = s.slots;
        for (std::uint32_t slot = 0; slot < whole.size(); ++slot) whole.setExact(slot, std::move(lists[slot]));
        s.whole = std::move(whole);
    }
    return *s.whole;
}

struct MergedElementIndex::State {
    Index index;
    ElementIndex source;       // the exact lists not taken yet, when compact
    std::vector<bool> filled;  // by slot: the key's exact list is in place
    std::vector<bool> done;    // by slot: the key's inexact entries are in place
    std::vector<bool> freed;   // by slot: the key's exact list was freed once
    // By slot, for keys that file attribute elements: the list of the key's
    // elements alone (findExactElements), whether it is made, whether it
    // was freed once. Sized on the first such list.
    std::vector<EntryList> elements;
    std::vector<bool> elementsMade, elementsFreed;
    std::size_t left = 0;  // keys not merged yet
    bool classified = false;
    std::exception_ptr failure;    // of the classification, given to every lookup
    std::string unknownNamePlace;  // heads the message of a name outside the vocabulary

    void classify() {
        if (failure) std::rethrow_exception(failure);
        if (classified) return;
        try {
            classifyKeys(index);
        } catch (const Fatal& e) {
            failure = std::make_exception_ptr(Fatal(unknownNamePlace + e.what()));
            std::rethrow_exception(failure);
        } catch (...) {
            failure = std::current_exception();
            throw;
        }
        classified = true;
    }
    const IndexEntry& entry(std::uint32_t slot) {
        if (!done[slot]) {
            // The merge reads the key's exact list and its translation's; a
            // translation's list made for the merge alone is dropped after it.
            constexpr std::uint32_t kNone = ~std::uint32_t(0);
            std::uint32_t madeForMerge = kNone;
            std::vector<std::uint32_t> toFill;
            if (!filled[slot]) toFill.push_back(slot);
            const auto vocab = lookupVocabulary(index.entryAt(slot).key);
            if (vocab && !vocab->translation.empty())
                if (const IndexEntry* t = index.find(vocab->translation)) {
                    const auto tslot = static_cast<std::uint32_t>(t - index.entries().data());
                    if (!filled[tslot] && tslot != slot) {
                        madeForMerge = tslot;
                        toFill.push_back(tslot);
                    }
                }
            // The lists wanted are made in one pass over the nodes.
            std::vector<EntryList> lists = source.exact(toFill);
            for (std::size_t i = 0; i < toFill.size(); ++i) {
                index.setExact(toFill[i], std::move(lists[i]));
                filled[toFill[i]] = true;
            }
            mergeEntry(index, slot);
            if (madeForMerge != kNone) {
                index.setExact(madeForMerge, {});
                filled[madeForMerge] = false;
            }
            done[slot] = true;
            --left;
        }
        return index.entryAt(slot);
    }
    // Whether a lookup of the slot's elements alone reads a list of its
    // own: the whole list is not made and holds attribute elements.
    bool readsElementsAlone(std::uint32_t slot) const { return !filled[slot] && source.holdsAttributes(slot); }
    void keepElements(std::uint32_t slot, EntryList list) {
        if (elements.empty()) {
            elements.resize(filled.size());
            elementsMade.assign(filled.size(), false);
            elementsFreed.assign(filled.size(), false);
        }
        elements[slot] = std::move(list);
        elementsMade[slot] = true;
    }
    // The entry of a slot with its exact list in place; its inexact entries
    // wait for a lookup that reads them.
    const IndexEntry& exactEntry(std::uint32_t slot) {
        if (!filled[slot]) {
            const std::uint32_t one[1] = {slot};
            index.setExact(slot, std::move(source.exact(one).front()));
            filled[slot] = true;
        }
        return index.entryAt(slot);
    }
};

MergedElementIndex::MergedElementIndex() : MergedElementIndex(Index{}) {}

MergedElementIndex::MergedElementIndex(Index walked) : state_(std::make_shared<State>()) {
    state_->done.assign(walked.size(), false);
    state_->filled.assign(walked.size(), true);
    state_->left = walked.size();
    state_->index = std::move(walked);
}

MergedElementIndex::MergedElementIndex(ElementIndex walked, std::string unknownNamePlace) : state_(std::make_shared<State>()) {
    state_->unknownNamePlace = std::move(unknownNamePlace);
    const std::size_t n = walked.size();
    state_->done.assign(n, false);
    state_->filled.assign(n, !walked.compact());
    state_->left = n;
    state_->index = walked.takeKeys();
    state_->source = std::move(walked);
}

const Index& MergedElementIndex::merged() const {
    State& s = *state_;
    s.classify();
    for (std::uint32_t slot = 0; s.left > 0 && slot < s.done.size(); ++slot) s.entry(slot);
    return s.index;
}

bool MergedElementIndex::isMerged() const { return state_->classified || state_->failure; }

namespace {

// The key's place among the index's entries, or none for a key it lacks.
std::optional<std::uint32_t> placeOf(const Index& index, std::string_view key) {
    const IndexEntry* e = index.find(key);
    if (!e) return std::nullopt;
    return static_cast<std::uint32_t>(e - index.entries().data());
}

}  // namespace

const IndexEntry* MergedElementIndex::find(std::string_view key) const {
    State& s = *state_;
    s.classify();
    std::optional<std::uint32_t> place = placeOf(s.index, key);
    return place ? &s.entry(*place) : nullptr;
}

const IndexEntry* MergedElementIndex::findExact(std::string_view key) const {
    State& s = *state_;
    s.classify();
    std::optional<std::uint32_t> place = placeOf(s.index, key);
    return place ? &s.exactEntry(*place) : nullptr;
}

const EntryList* MergedElementIndex::findExactElements(std::string_view key) const {
    State& s = *state_;
    s.classify();
    std::optional<std::uint32_t> place = placeOf(s.index, key);
    if (!place) return nullptr;
    const std::uint32_t slot = *place;
    if (!s.readsElementsAlone(slot)) return &s.exactEntry(slot).exact;
    if (s.elements.empty() || !s.elementsMade[slot]) {
        const std::uint32_t one[1] = {slot};
        const bool alone[1] = {true};
        s.keepElements(slot, std::move(s.source.exact(one, alone).front()));
    }
    return &s.elements[slot];
}

void MergedElementIndex::prepareExact(std::span<const std::string> keys, std::span<const std::string> elementsAlone) const {
    State& s = *state_;
    s.classify();
    std::vector<std::uint32_t> toFill;
    const std::unique_ptr<bool[]> alone(new bool[keys.size()]);  // by place in toFill
    for (const std::string& key : keys) {
        std::optional<std::uint32_t> place = placeOf(s.index, key);
        if (!place) return;
        if (std::find(toFill.begin(), toFill.end(), *place) != toFill.end()) continue;
        const bool elementsOnly =
            s.readsElementsAlone(*place) && std::find(elementsAlone.begin(), elementsAlone.end(), key) != elementsAlone.end();
        if (elementsOnly ? !s.elements.empty() && s.elementsMade[*place] : s.filled[*place]) continue;
        alone[toFill.size()] = elementsOnly;
        toFill.push_back(*place);
    }
    if (toFill.size() < 2) return;
    std::vector<EntryList> lists = s.source.exact(toFill, std::span<const bool>(alone.get(), toFill.size()));
    for (std::size_t i = 0; i < toFill.size(); ++i) {
        if (alone[i]) {
            s.keepElements(toFill[i], std::move(lists[i]));
            continue;
        }
        s.index.setExact(toFill[i], std::move(lists[i]));
        s.filled[toFill[i]] = true;
    }
}

void MergedElementIndex::releaseLargeExactLists() const {
    State& s = *state_;
    if (!s.source.compact()) return;
    const std::size_t nodes = s.source.nodeCount();
    if (s.freed.empty()) s.freed.assign(s.filled.size(), false);
    for (std::uint32_t slot = 0; slot < s.filled.size(); ++slot) {
        if (!s.filled[slot] || s.done[slot]) continue;
        const std::size_t size = s.index.entries()[slot].exact.size();
        if (size * sizeof(EmbeddingEntry) < kSmallBlockBytes) continue;
        // A smaller list made again after it was freed is read by more than
        // one search: it stays.
        if (size < nodes / 16 && s.freed[slot]) continue;
        s.index.setExact(slot, {});
        s.filled[slot] = false;
        s.freed[slot] = true;
    }
    for (std::uint32_t slot = 0; slot < s.elements.size(); ++slot) {
        if (!s.elementsMade[slot]) continue;
        const std::size_t size = s.elements[slot].size();
        if (size * sizeof(EmbeddingEntry) < kSmallBlockBytes) continue;
        if (size < nodes / 16 && s.elementsFreed[slot]) continue;
        s.elements[slot] = {};
        s.elementsMade[slot] = false;
        s.elementsFreed[slot] = true;
    }
}

EntryList getRef(const MergedElementIndex& index, std::string_view key, LookupKind kind) {
    if (kind == LookupKind::Exact) return entriesOf(index.findExact(key), kind);
    return entriesOf(index.find(key), kind);
}

}  // namespace axf::index

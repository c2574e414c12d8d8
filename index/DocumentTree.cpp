#include "index/DocumentTree.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Fatal.h"
#include "index/DocumentLabel.h"

namespace axf::index {

struct DocumentTree::Nodes {
    const xml::Tree* built = nullptr;  // the root, once made
    Mapping labels;
    // The node made for each position made so far. A run mostly builds a
    // few subtrees scattered over the document: they are found by position
    // in a hash table (open addressing, at most half full) that holds what
    // is made and nothing for the positions between. A cell is one word: the
    // position in the high half, and in the low half the place of the node
    // in `madeTrees` plus one (0 marks a free cell); the nodes themselves
    // are listed in the order made. The few positions past the high half's
    // range (documents of more than four billion nodes) are kept in a map
    // of their own. Once the table would have a cell for every two
    // positions of the document (with its list, at its fullest, three
    // quarters of a pointer a position), the nodes made go to an array by
    // position instead (fresh pages read as null, and only the pages of
    // what is made are touched): a large subtree, the texts of a document
    // of millions of tiny texts among them, costs a pointer a node and not
    // a cell of a half-empty table that doubles.
    static constexpr std::int64_t kCellPositions = std::int64_t(1) << 32;
    static constexpr std::uint64_t kCellPosition = 0xFFFFFFFF00000000ULL;
    PageBlock madeCells;        // fresh pages: every cell free
    std::size_t cellCount = 0;  // a power of two, or none
    std::size_t madeCount = 0;
    PageArray<const xml::Tree*> madeTrees;
    std::unordered_map<std::int64_t, const xml::Tree*> madeFar;
    PageBlock madeByPosition;  // a pointer for each position, once the table is left
    bool byPositionMade = false;

    static std::size_t cellOf(std::int64_t p, std::size_t mask) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(p) * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
    }
    std::uint64_t* cells() const { return reinterpret_cast<std::uint64_t*>(madeCells.data()); }
    const xml::Tree** positionSlots() const { return reinterpret_cast<const xml::Tree**>(madeByPosition.data()); }
    const xml::Tree* made(std::int64_t p) const {
        if (byPositionMade) return positionSlots()[p];
        if (p >= kCellPositions) {
            const auto it = madeFar.find(p);
            return it == madeFar.end() ? nullptr : it->second;
        }
        const std::size_t n = cellCount;
        if (n == 0) return nullptr;
        const std::uint64_t* table = cells();
        const std::uint64_t key = static_cast<std::uint64_t>(p) << 32;
        for (std::size_t i = cellOf(p, n - 1);; i = (i + 1) & (n - 1)) {
            const std::uint64_t c = table[i];
            if (c == 0) return nullptr;
            if ((c & kCellPosition) == key) return madeTrees[static_cast<std::uint32_t>(c) - 1];
        }
    }
    void setMade(std::int64_t p, const xml::Tree* t) {
        if (!byPositionMade && p >= kCellPositions) {
            madeFar[p] = t;
            return;
        }
        if (!byPositionMade && 2 * (madeCount + 1) > cellCount) growMade();
        if (byPositionMade) {
            positionSlots()[p] = t;
            return;
        }
        std::uint64_t* table = cells();
        const std::size_t mask = cellCount - 1;
        const std::uint64_t key = static_cast<std::uint64_t>(p) << 32;
        std::size_t i = cellOf(p, mask);
        while (table[i] != 0 && (table[i] & kCellPosition) != key) i = (i + 1) & mask;
        if (table[i] != 0) {
            madeTrees[static_cast<std::uint32_t>(table[i]) - 1] = t;
            return;
        }
        madeTrees.push_back(t);
        table[i] = key | madeTrees.size();
        ++madeCount;
    }
    void growMade() {
        const std::size_t n = cellCount == 0 ? 1024 : 2 * cellCount;
        const std::size_t positions = static_cast<std::size_t>(size());
        if (2 * n >= positions) {
            madeByPosition.resize(positions * sizeof(const xml::Tree*));
            const xml::Tree** slots = positionSlots();
            const std::uint64_t* table = cells();
            for (std::size_t i = 0; i < cellCount; ++i)
                if (table[i] != 0) slots[table[i] >> 32] = madeTrees[static_cast<std::uint32_t>(table[i]) - 1];
            for (const auto& [p, t] : madeFar) slots[p] = t;
            madeCells.reset();
            cellCount = 0;
            madeTrees = PageArray<const xml::Tree*>();
            madeFar.clear();
            madeCount = 0;
            byPositionMade = true;
            return;
        }
        PageBlock block(n * sizeof(std::uint64_t));
        std::uint64_t* table = reinterpret_cast<std::uint64_t*>(block.data());
        const std::uint64_t* old = cells();
        for (std::size_t k = 0; k < cellCount; ++k) {
            if (old[k] == 0) continue;
            std::size_t i = cellOf(static_cast<std::int64_t>(old[k] >> 32), n - 1);
            while (table[i] != 0) i = (i + 1) & (n - 1);
            table[i] = old[k];
        }
        madeCells = std::move(block);
        cellCount = n;
    }

    std::int64_t size() const { return std::int64_t(labels.size()); }
    // The number of children of the element at p.
    std::size_t childCount(std::int64_t p) const {
        std::size_t n = 0;
        for (std::int64_t c = p + 1, end = last(p); c <= end; c = last(c) + 1) ++n;
        return n;
    }
    bool isText(std::int64_t p) const { return labels.isText(std::size_t(p)); }
    std::int64_t last(std::int64_t p) const { return labels.last(std::size_t(p)); }

    const xml::Tree* leaf(std::int64_t p) const {
        std::string label = documentLabel(labels[std::size_t(p)], p);
        if (isText(p)) return xml::leafNode(xml::TXNode{std::move(label)});
        return xml::leafNode(xml::ELNode{std::move(label), {}});
    }

    // The subtree at p, made without recursion; nodes made before are
    // reused with their subtrees.
    const xml::Tree* subtree(std::int64_t p) {
        if (const xml::Tree* t = made(p)) return t;
        struct Frame {
            std::int64_t position;
            std::int64_t next;  // the next child to take
            std::size_t firstKid;
        };
        std::vector<Frame> open;
        std::vector<const xml::Tree*> kids;
        auto take = [&](std::int64_t c) -> bool {  // false: c is opened
            if (const xml::Tree* t = made(c)) {
                kids.push_back(t);
                return true;
            }
            if (last(c) == c) {
                const xml::Tree* t = leaf(c);
                setMade(c, t);
                kids.push_back(t);
                return true;
            }
            open.push_back(Frame{c, c + 1, kids.size()});
            // Room for its children at once: a node of millions of them
            // (tiny texts) takes its list at its size, not doubled into
            // fresh pages again and again.
            const std::size_t need = kids.size() + childCount(c);
            if (need > kids.capacity()) kids.reserve(std::max(need, 2 * kids.capacity()));
            return false;
        };
        if (take(p)) return kids.back();
        for (;;) {
            Frame& f = open.back();
            if (f.next <= last(f.position)) {
                const std::int64_t c = f.next;
                f.next = last(c) + 1;
                take(c);
                continue;
            }
            const Frame done = f;
            open.pop_back();
            std::span<const xml::Tree* const> children(kids.data() + done.firstKid, kids.size() - done.firstKid);
            const xml::Tree* t =
                xml::makeTree(xml::ELNode{documentLabel(labels[std::size_t(done.position)], done.position), {}}, children);
            setMade(done.position, t);
            kids.resize(done.firstKid);
            if (open.empty()) return t;
            kids.push_back(t);
        }
    }
};

DocumentTree::DocumentTree() : nodes_(std::make_shared<Nodes>()) {}

DocumentTree::DocumentTree(const xml::Tree* built) : nodes_(std::make_shared<Nodes>()) { nodes_->built = built; }

DocumentTree::DocumentTree(Mapping nodes) : nodes_(std::make_shared<Nodes>()) { nodes_->labels = std::move(nodes); }

std::int64_t DocumentTree::size() const { return nodes_->size(); }

std::string_view DocumentTree::label(std::int64_t position) const { return nodes_->labels[std::size_t(position)]; }

Mapping::Reader DocumentTree::labels() const { return nodes_->labels.reader(); }

bool DocumentTree::isText(std::int64_t position) const { return nodes_->isText(position); }

std::int64_t DocumentTree::last(std::int64_t position) const { return nodes_->last(position); }

bool DocumentTree::byPosition() const { return nodes_->size() > 1; }

const xml::Tree* DocumentTree::root() const {
    Nodes& n = *nodes_;
    if (!n.built) n.built = byPosition() ? n.subtree(1) : xml::elem("empty");
    return n.built;
}

xml::TreeList DocumentTree::sons(std::int64_t position) const {
    if (!byPosition()) throw InternalError("DocumentTree::sons: no nodes by position");
    Nodes& n = *nodes_;
    if (position < 1 || position > n.last(1) || n.isText(position)) return {};
    xml::TreeList out;
    out.reserve(n.childCount(position));
    for (std::int64_t c = position + 1; c <= n.last(position); c = n.last(c) + 1) out.push_back(n.subtree(c));
    return out;
}

const xml::Tree* DocumentTree::subtree(std::int64_t position) const {
    Nodes& n = *nodes_;
    if (!byPosition() || position < 1 || position > n.last(1))
        throw InternalError("DocumentTree::subtree: no node at the position");
    return n.subtree(position);
}

}  // namespace axf::index

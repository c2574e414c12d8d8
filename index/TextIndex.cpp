#include "index/TextIndex.h"

#include <cstdint>
#include <string>

#include "common/PageMemory.h"
#include "xml/Arena.h"

namespace axf::index {

namespace {

// The text index of a walk's nodes: every text filed under itself, in position order, keys in the order of their first
// text, one leaf per key; a text's depth is kDepthPerLevel per element around it. The keys are found first, and each
// list is then filled at its size: a document of millions of tiny texts, most of them under a few keys, takes its
// lists once and not doubled into fresh pages again and again.
Index textIndexOf(const DocumentTree& nodes) {
    Index tx;
    std::vector<const xml::Tree*> leaves;  // by slot
    std::vector<std::size_t> counts;       // by slot
    PageArray<std::uint32_t> slots;        // of each text, in position order
    const Mapping::Reader labels = nodes.labels();
    const std::int64_t size = nodes.size();
    for (std::int64_t p = 1; p < size; ++p) {
        if (!labels.isText(std::size_t(p))) continue;
        const std::string_view text = labels[std::size_t(p)];
        const std::uint32_t slot = tx.slotFor(text);
        if (slot == leaves.size()) {
            leaves.push_back(xml::leafNode(xml::TXNode{std::string(text)}));
            counts.push_back(0);
        }
        ++counts[slot];
        slots.push_back(slot);
    }
    for (std::uint32_t slot = 0; slot < counts.size(); ++slot) tx.entryAt(slot).exact.reserve(counts[slot]);
    std::vector<std::int64_t> ends;  // last positions of the elements around
    std::size_t k = 0;
    for (std::int64_t p = 1; p < size; ++p) {
        while (!ends.empty() && ends.back() < p) ends.pop_back();
        if (!labels.isText(std::size_t(p))) {
            const std::int64_t last = labels.last(std::size_t(p));
            if (last > p) ends.push_back(last);
            continue;
        }
        const std::uint32_t slot = slots[k++];
        tx.appendExact(slot, EmbeddingEntry{p, kDepthPerLevel * std::int64_t(ends.size()), p, 0, 0, leaves[slot]});
    }
    return tx;
}

}  // namespace

TextIndex::TextIndex() : index_(Lazy<Index>::ready(Index{})) {}

TextIndex::TextIndex(Index built) : index_(Lazy<Index>::ready(std::move(built))) {}

TextIndex::TextIndex(const DocumentTree& nodes) : index_(makeLazy([nodes] { return textIndexOf(nodes); })) {}

}  // namespace axf::index

/*
 * Writes the indexer's structures as plain text to a sink, building large dumps from small ones.
 * The list dumps pass a per-element action to dumpEach, which ends the list with a newline, so the
 * element writers differ in whether they end their own line. A document text enters by one of two
 * routes: parsed into an indexed document whose tree is printed indented, or walked directly so
 * that the raw parts are shown with a synonym index. Output goes out as it is produced, so an
 * exception can leave a partial dump in the sink.
 */
#include "index/IndexDump.h"

#include <algorithm>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Fatal.h"
#include "common/Output.h"
#include "xml/Show.h"
#include "xml/XML.h"
#include "xml/XMLParse.h"

namespace axf::index {

namespace {

void writeNumber(std::int64_t n, Sink& out) { out.write(std::to_string(n)); }

void writeTree(const xml::Tree* tree, Sink& out) {
    // For an entry, this throws after its numbers and ")Embedd:" have already been written.
    if (tree == nullptr) throw InternalError("writeTree: an entry without a tree");
    out.write(xml::showText(tree));
}

// The five numbers of an entry, each after ", ", then ")Embedd:", the tree
// and a newline.
void writeEntryFields(const EmbeddingEntry& e, Sink& out) {
    writeNumber(e.position, out);
    // The narrower fields are widened so that one loop prints them all. Position 4, depth 3, last
    // 9, renaming cost 6 and cost 1 come out as "4, 3, 9, 6, 1".
    for (std::int64_t n : {std::int64_t(e.depth), std::int64_t(e.last), std::int64_t(e.renamingCost), e.cost}) {
        out.write(", ");
        writeNumber(n, out);
    }
    out.write(")Embedd:");
    writeTree(e.tree, out);
    out.write("\n");
}

// The walk files every node after the nodes of its subtree; the mapping
// lists them newest first: by descending last position, and where subtrees
// end together, the outer (smaller) position first.
std::vector<std::pair<std::int64_t, std::string_view>> newestFirst(const Index& elementIndex, const Index& textIndex,
                                                                   const Mapping& mapping) {
    std::vector<std::pair<std::int64_t, std::string_view>> pairs;
    // The pairs hold views of the names, not copies, so the list must not outlive the storage
    // behind them.
    for (std::int64_t p : newestFirstPositions(elementIndex, textIndex)) pairs.emplace_back(p, getMapName(p, mapping));
    return pairs;
}

// A text, comment or entity node has no children in a dumped tree.
void rejectTextWithChildren(const xml::Tree* tree) {
    const xml::XMLNode& node = tree->value;
    const bool textLike = std::holds_alternative<xml::TXNode>(node) || std::holds_alternative<xml::CXNode>(node) ||
                          std::holds_alternative<xml::ENNode>(node);
    if (textLike && !tree->isLeaf()) throw InternalError("showFormattedXML: a text, comment or entity node with children");
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

void dumpEntry(const EmbeddingEntry& entry, Sink& out) {
    out.write("(");
    writeEntryFields(entry, out);
}

void dumpRecord(const SynonymRecord& record, Sink& out) {
    // The label shares the entry's parentheses, which is why writeEntryFields leaves the opening
    // one to its callers.
    out.write("(");
    out.write(record.label);
    out.write(", ");
    writeEntryFields(record.entry, out);
}

void dumpMappingPair(const std::pair<std::int64_t, std::string_view>& pair, Sink& out) {
    out.write("(");
    writeNumber(pair.first, out);
    out.write(", ");
    out.write(pair.second);
    // The trailing blank separates pairs on one line; dumpEach ends that line.
    out.write(") ");
}

// ---------------------------------------------------------------------------
// Indexes

void dumpIndexEntry(const IndexEntry& entry, Sink& out) {
    // dumpEach passes its action only the element, so the lambda carries the sink. Calling
    // dumpEntry without it would write to standard output.
    auto pos = [&out](const EmbeddingEntry& e) { dumpEntry(e, out); };
    out.write(entry.key);
    out.write(":\nExact:\n");
    // Each entry ends its own line, so dumpEach's newline leaves a blank line before "Inexact:",
    // and is all that an empty list writes.
    dumpEach(pos, entry.exact, out);
    out.write("Inexact:\n");
    dumpEach(pos, entry.inexact, out);
    out.write("\n");
}

void dumpSynonymGroup(const SynonymIndex::value_type& group, Sink& out) {
    out.write(group.first);
    out.write(": ");
    // A group keeps its records oldest first; they are shown newest first.
    dumpEach([&out](const SynonymRecord& r) { dumpRecord(r, out); }, group.second | std::views::reverse, out);
}

void dumpWalkParts(const Index& elementIndex, const Index&, const std::vector<std::pair<std::int64_t, std::string_view>>& mapping,
                   const SynonymIndex& synonym, const xml::Tree* tree, Sink& out) {
    // The span below views these entries without copying them: 35 keys show 20, 3 keys show 3.
    const auto& keys = elementIndex.entries();
    dumpEach([&out](const IndexEntry& e) { dumpIndexEntry(e, out); },
             std::span<const IndexEntry>(keys.data(), std::min<std::size_t>(keys.size(), 20)), out);
    out.write("Mapping: ");
    // Pairs are written in the order given; sorting them is the caller's part.
    dumpEach([&out](const auto& p) { dumpMappingPair(p, out); }, mapping, out);
    out.write("Synonym: ");
    dumpEach([&out](const auto& g) { dumpSynonymGroup(g, out); },
             std::span<const SynonymIndex::value_type>(synonym.data(), std::min<std::size_t>(synonym.size(), 20)), out);
    out.write("\n");
    writeTree(tree, out);
}

void dumpIndexedDocument(const IndexedDocument& document, Sink& out) {
    auto entry = [&out](const IndexEntry& e) { dumpIndexEntry(e, out); };
    // Merging comes before the first write, so a Fatal thrown by it leaves the sink untouched. The
    // same merged index then serves both the listing and the mapping order.
    const Index& merged = document.elementIndex.merged();
    out.write("IndexEL: ");
    dumpEach(entry, merged.entries(), out);
    out.write("IndexTX: ");
    dumpEach(entry, document.textIndex.entries(), out);
    out.write("Mapping: ");
    dumpEach([&out](const auto& p) { dumpMappingPair(p, out); }, newestFirst(merged, document.textIndex, document.mapping), out);
    out.write("Data Tree: ");
    out.write("\n");
    if (document.tree == nullptr) throw InternalError("dumpIndexedDocument: a document without a tree");
    out.write(showFormattedXML(0, 1, document.tree));
    out.write("\n");
}

void dumpParsedText(std::string_view text, Sink& out) { dumpIndexedDocument(parseText(text), out); }

void dumpWalkedText(std::string_view text, Sink& out) {
    // Declared before the events, the prepared text outlives them and the whole walk.
    const std::string prepared = removeLineBreaksAndTabs(text);
    xml::DocumentEvents events = xml::parseDocument(prepared);
    // The builder pulls events one at a time through the lambda, and is given the size of the
    // prepared text rather than of the input.
    BuildResult walked = buildIndexes([&events] { return events.next(); }, prepared.size());
    dumpWalkParts(walked.elementIndex, walked.textIndex, mappingPairs(walked), synonymIndex(walked.elementIndex), walked.tree,
                  out);
}

// ---------------------------------------------------------------------------
// The dumps' form of the indented printer and its pieces

std::string showFormattedXML(std::int64_t level, int flag, const xml::Tree* tree) {
    xml::XMLPrintOptions options;
    options.layout = flag == 1;
    options.resultNames = flag == 1;
    options.escaped = false;
    // The check is handed to the printer, so a malformed node stops the printing with
    // InternalError.
    options.checkNode = rejectTextWithChildren;
    // The text is collected in memory first, so if printing throws, the caller receives no partial
    // tree.
    StringSink out;
    xml::writeIndentedXML(level, options, tree, out);
    return out.take();
}

std::string newLine(int flag) { return flag == 1 ? "\n" : ""; }

std::string indentation(std::int64_t count, int flag) {
    // The test must precede the cast: a count of -1 would otherwise become an enormous unsigned
    // length.
    if (count <= 0 || flag != 1) return {};
    return std::string(static_cast<std::size_t>(count), ' ');
}

}  // namespace axf::index

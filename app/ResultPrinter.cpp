#include "app/ResultPrinter.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/PairCount.h"
#include "app/ProductListing.h"
#include "app/ResultPrinterInternal.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "filter/VariableBinding.h"
#include "query/AttributeElements.h"
#include "query/Combination.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "query/TreeTable.h"
#include "xml/IndentedXML.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;
using xml::TXNode;

namespace {

thread_local std::uint64_t partsKept = 0;  // listedPartsKept

// A result document holds elements and texts only; a deferred failure
// fails when it is printed.
void checkResultNode(const Tree* tree) {
    query::throwIfDeferredFailure(tree);
    if (!std::holds_alternative<TXNode>(tree->value) && !std::holds_alternative<ELNode>(tree->value))
        throw InternalError("checkResultNode: a result document holds a node that is neither element nor text");
}

}  // namespace

// The printer's options for a result: laid out, escaped, the result roots'
// output names when resultNames is set.
xml::XMLPrintOptions resultPrintOptions(bool resultNames) {
    xml::XMLPrintOptions options;
    options.layout = true;
    options.resultNames = resultNames;
    options.escaped = true;
    options.checkNode = checkResultNode;
    return options;
}

// Pieces of the printer, for printers of documents whose children are
// produced one at a time.
void writeStartTag(std::int64_t level, bool resultNames, const ELNode& el, bool empty, Sink& sink) {
    xml::writeStartTag(level, resultPrintOptions(resultNames), el, empty, sink);
}

void writeEndTag(std::int64_t level, bool resultNames, const ELNode& el, Sink& sink) {
    xml::writeEndTag(level, resultPrintOptions(resultNames), el.name, sink);
}

// An element whose only child is the given text (one line or three lines).
void writeTextElement(std::int64_t level, bool resultNames, const ELNode& el, std::string_view text, Sink& sink) {
    xml::writeTextElement(level, resultPrintOptions(resultNames), el, text, sink);
}

namespace {

// A whole tree, written to a sink as it is produced, as the indented printer
// writes it (xml::writeIndentedXML with the result's options), where a node
// that stands for a bound element held by position (filter::
// SubtreeByPosition) is written as that element's subtree, from the
// document's nodes, and one that holds a tested text shared
// (filter::heldTextOf) as the text leaf it stands for. The walk keeps the
// open elements on its own stack.
void writeFormattedXML(std::int64_t level, bool resultNames, const Tree* tree, Sink& sink) {
    const xml::XMLPrintOptions o = resultPrintOptions(resultNames);
    struct Open {
        std::int64_t level;
        const ELNode* element;
        std::span<const Tree* const> children;
        std::size_t next;
    };
    std::vector<Open> open;
    // Writes the node at this level; an element with children to write is opened.
    auto visit = [&](std::int64_t at, const Tree* t) {
        if (const filter::SubtreeByPosition* held = filter::subtreeByPosition(t)) {
            writeDocumentSubtree(at, resultNames, held->document, held->position, sink);
            return;
        }
        if (const std::optional<std::string_view> text = filter::heldTextOf(t)) {
            xml::writeTextLine(at, o, *text, sink);
            return;
        }
        checkResultNode(t);
        if (const auto* tx = std::get_if<TXNode>(&t->value)) {
            xml::writeTextLine(at, o, tx->text, sink);
            return;
        }
        const ELNode& el = std::get<ELNode>(t->value);
        const auto children = t->children();
        if (children.empty()) {
            xml::writeStartTag(at, o, el, true, sink);
            return;
        }
        if (children.size() == 1 && children[0]->isLeaf()) {
            if (const auto* text = std::get_if<TXNode>(&children[0]->value)) {
                xml::writeTextElement(at, o, el, text->text, sink);
                return;
            }
            if (const std::optional<std::string_view> text = filter::heldTextOf(children[0])) {
                xml::writeTextElement(at, o, el, *text, sink);
                return;
            }
        }
        xml::writeStartTag(at, o, el, false, sink);
        open.push_back(Open{at, &el, children, 0});
    };
    visit(level, tree);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next < top.children.size()) {
            const std::int64_t at = top.level + 1;
            visit(at, top.children[top.next++]);  // may open a frame: top is not used after this
            continue;
        }
        xml::writeEndTag(top.level, o, top.element->name, sink);
        open.pop_back();
    }
}

// Writes the opening of el over its cut children: true when it was left open
// for children to follow (and then its end tag).
bool openElementOverCut(std::int64_t level, bool resultNames, const ELNode& el, std::span<const Tree* const> labelledKids,
                        Sink& sink) {
    if (labelledKids.empty()) {
        writeStartTag(level, resultNames, el, true, sink);
        return false;
    }
    if (labelledKids.size() == 1 && labelledKids[0]->isLeaf()) {
        if (const auto* only = std::get_if<TXNode>(&labelledKids[0]->value)) {
            writeTextElement(level, resultNames, el, query::getLabelComponent(only->text, 1), sink);
            return false;
        }
    }
    writeStartTag(level, resultNames, el, false, sink);
    return true;
}

// The element el over document trees with labels (see writeCutFormattedXML),
// written as writeFormattedXML writes el over the cut trees.
void writeElementOverCut(std::int64_t level, bool resultNames, const ELNode& el, std::span<const Tree* const> labelledKids,
                         Sink& sink) {
    if (!openElementOverCut(level, resultNames, el, labelledKids, sink)) return;
    // The open elements, outermost first: the tree is as deep as the
    // document, so it is walked with a stack of its own.
    struct Open {
        std::string name;
        xml::TreeList kids;
        std::size_t next;
        std::int64_t level;
    };
    std::vector<Open> open;
    open.push_back(Open{el.name, xml::TreeList(labelledKids.begin(), labelledKids.end()), 0, level});
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.kids.size()) {
            xml::writeEndTag(top.level, resultPrintOptions(resultNames), top.name, sink);
            open.pop_back();
            continue;
        }
        const Tree* kid = top.kids[top.next++];
        const std::int64_t kidLevel = top.level + 1;
        filter::CutNode n = filter::cutNode(kid);
        if (n.text) {
            xml::writeTextLine(kidLevel, resultPrintOptions(resultNames), n.label, sink);
            continue;
        }
        ELNode child{std::move(n.label), std::move(n.attributes)};
        if (openElementOverCut(kidLevel, resultNames, child, n.kids, sink))  // top is not used after this
            open.push_back(Open{std::move(child.name), std::move(n.kids), 0, kidLevel});
    }
}

}  // namespace

void writeCutFormattedXML(std::int64_t level, bool resultNames, const Tree* labelled, Sink& sink) {
    filter::CutNode n = filter::cutNode(labelled);
    if (n.text) {
        xml::writeTextLine(level, resultPrintOptions(resultNames), n.label, sink);
        return;
    }
    const ELNode el{std::move(n.label), std::move(n.attributes)};
    writeElementOverCut(level, resultNames, el, n.kids, sink);
}

std::uint64_t listedPartsKept() { return partsKept; }

std::string showFormattedXML(std::int64_t level, bool resultNames, const Tree* tree) {
    StringSink s;
    writeFormattedXML(level, resultNames, tree, s);
    return s.take();
}

// ---------------------------------------------------------------------------
// Result documents

namespace {

const Tree* rankElement(std::int64_t cost) { return xml::leafNode(ELNode{"Query Rank", {{"rank", std::to_string(cost)}}}); }

class RankElements {
public:
    const Tree* of(std::int64_t cost) {
        auto [it, fresh] = made_.emplace(cost, nullptr);
        if (fresh) it->second = rankElement(cost);
        return it->second;
    }

private:
    std::unordered_map<std::int64_t, const Tree*> made_;
};

// Puts a printed part of a product entry under the entry's root as
// restoreAttributes would: a part that stands for an attribute becomes one of
// the root's, and every other part has its own attributes restored once for
// all the entries that print it (`restored` keeps them).
void addRestoredPart(const Tree* part, xml::AttList& attributes, std::vector<const Tree*>& kids,
                     std::unordered_map<const Tree*, const Tree*>& restored) {
    if (std::optional<xml::Attribute> a = query::attributeOf(part)) {
        attributes.push_back(std::move(*a));
        return;
    }
    auto [at, fresh] = restored.try_emplace(part, nullptr);
    if (fresh) at->second = query::restoreAttributes(part);
    kids.push_back(at->second);
}

// Tied matches with their attributes restored, as restoreAttributes restores
// them, without making a tree for each match: a node the cursor remade for
// the match that changes is restored into a node reused by the next one, one
// that does not change is given as it is, and every node that stays from
// match to match is restored once.
// RestoredIn<Remade> does the same for any tree whose nodes that change
// from one tree to the next are those `remade` holds.
template <class Remade>
class RestoredIn {
public:
    explicit RestoredIn(Remade remade) : remade_(remade) {}

    // The match restored, valid until the next call.
    const Tree* of(const Tree* match) {
        used_ = 0;
        return walk(match);
    }

private:
    // Recursion follows the remade nodes only, as deep as the query.
    const Tree* walk(const Tree* t) {
        if (!remade_(t)) {
            auto [at, fresh] = kept_.tryEmplace(t);
            if (!fresh) return *at;
            const Tree* restored = query::restoreAttributes(t);
            *kept_.find(t) = restored;
            return restored;
        }
        // The children's restored trees wait on one stack shared by every
        // level, each level taking its own off the top before it returns;
        // an attribute child stands there as nullptr.
        const std::size_t base = walked_.size();
        bool changed = false;
        for (const Tree* c : t->children()) {
            if (query::attributeOf(c)) {
                walked_.push_back(nullptr);
                changed = true;
                continue;
            }
            const Tree* r = walk(c);
            walked_.push_back(r);
            changed = changed || r != c;
        }
        if (!changed) {
            walked_.resize(base);
            return t;
        }
        if (used_ == nodes_.size()) {
            nodes_.push_back(std::make_unique<Tree>());
            kids_.emplace_back();
        }
        const std::size_t index = used_++;
        std::vector<const Tree*>& kids = kids_[index];
        kids.clear();
        const auto& e = std::get<ELNode>(t->value);
        xml::AttList attributes = e.attributes;
        const std::span<const Tree* const> children = t->children();
        for (std::size_t k = 0; k < children.size(); ++k) {
            if (const Tree* r = walked_[base + k])
                kids.push_back(r);
            else
                attributes.push_back(std::move(*query::attributeOf(children[k])));
        }
        walked_.resize(base);
        Tree& node = *nodes_[index];
        node.value = ELNode{e.name, std::move(attributes)};
        node.kids = kids.data();
        node.kidCount = xml::childCount(kids.size());
        return &node;
    }

    Remade remade_;
    query::TreeTable<const Tree*> kept_;
    std::vector<std::unique_ptr<Tree>> nodes_;
    std::vector<std::vector<const Tree*>> kids_;
    std::vector<const Tree*> walked_;
    std::size_t used_ = 0;
};

struct RemadeByCursor {
    const query::TiedMatchCursor* cursor;
    bool operator()(const Tree* t) const { return cursor->remade(t); }
};

class RestoredMatches : public RestoredIn<RemadeByCursor> {
public:
    explicit RestoredMatches(const query::TiedMatchCursor& cursor) : RestoredIn(RemadeByCursor{&cursor}) {}
};

struct HeldByPartNodes {
    const filter::ReusedPartNodes* nodes;
    bool operator()(const Tree* t) const { return nodes->holds(t); }
};

// The printed parts of the entries at one place under their root: each leaf
// tree rebuilt with the values it binds in the entry, its attributes restored
// (addRestoredPart). Where a leaf's trees come back in later entries, each is
// made once for the values it binds and kept. Where every entry holds a tree
// of that place no other entry holds (the other leaves have one entry each,
// as where each match of a tied entry stands alone), nothing could be found
// again: each is made for its entry alone, in nodes the next one reuses, and
// nothing is kept, so that the listing holds no more as it prints more.
// Where the trees are a leaf's entries known by their index, as where the
// listing visits the choices the conditions accept, a tree is kept only once
// it comes back: the first time it is printed it is made in the reused
// nodes, so that a listing that prints most of a leaf's entries about once
// (pairs by value) keeps none of them, one bit for each entry.
class PrintedPartsAt {
public:
    // `entries`: the number of the leaf's entries where add is given their
    // index, 0 otherwise.
    PrintedPartsAt(bool repeats, std::size_t entries) : repeats_(repeats), printedOnce_(repeats ? entries : 0, false) {}

    // `entry`: the index of the leaf's entry whose tree `leaf` is, or kNoEntry.
    void add(const Tree* leaf, std::size_t entry, std::span<const query::NodeBinding> bindings, xml::AttList& attributes,
             std::vector<const Tree*>& kids) {
        bool keep = repeats_;
        if (keep && entry < printedOnce_.size()) {
            keep = printedOnce_[entry];
            printedOnce_[entry] = true;
        }
        if (keep) {
            ++partsKept;
            addRestoredPart(rebound_.get(leaf, bindings), attributes, kids, restored_);
            return;
        }
        const Tree* part = filter::ResultBinder::rebuiltPartIn(bindings, leaf, nodes_);
        if (std::optional<xml::Attribute> a = query::attributeOf(part)) {
            attributes.push_back(std::move(*a));
            return;
        }
        kids.push_back(restoredOnce_.of(part));
    }

    static constexpr std::size_t kNoEntry = std::size_t(-1);

private:
    bool repeats_;
    // By entry index: whether its tree was printed here before.
    std::vector<bool> printedOnce_;
    ReboundParts rebound_;
    std::unordered_map<const Tree*, const Tree*> restored_;  // a rebound part, its attributes restored
    // The part made for its entry alone, and its attributes restored, both
    // in nodes the next such part takes over.
    filter::ReusedPartNodes nodes_;
    RestoredIn<HeldByPartNodes> restoredOnce_{HeldByPartNodes{&nodes_}};
};

// For each place under the root of the entries of a joined product (the
// leaves in joined order), whether a leaf tree printed there comes back in
// another entry: whether some other leaf has more than one entry. With
// `ties`, where the matches of tied leaf entries are made as the listing
// reaches them: a leaf with such an entry counts as several, and a match,
// made in nodes the next one takes over, is never kept.
std::vector<bool> joinedPlacesRepeat(const query::ResultSet& product, const query::TiedMatches* ties) {
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    std::vector<bool> tied(leaves.size(), false);
    std::size_t several = 0;  // leaves with more than one entry
    std::vector<bool> hasSeveral(leaves.size(), false);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const auto& entries = leaves[i]->entries();
        if (ties)
            tied[i] = std::any_of(entries.begin(), entries.end(), [&](const EmbeddingEntry& e) { return ties->find(e.tree); });
        hasSeveral[i] = entries.size() > 1 || tied[i];
        several += hasSeveral[i] ? 1 : 0;
    }
    std::vector<bool> repeats;
    for (std::size_t i : product.joinedOrder()) repeats.push_back(!tied[i] && several > (hasSeveral[i] ? 1 : 0));
    return repeats;
}

// Every accepted entry, made, examined and printed one at a time (the
// conditions were checked over every entry before the first was printed).
// Where the leaf entries bind part by part, an entry the conditions reject
// is never made.
void writeTiedExaminedEntries(std::int64_t level, bool resultNames, const ProductListing& p, Sink& sink);

// forEachJoinedInPlace, where each leaf entry that stands for several tied
// matches stands for each of them in turn, in the order of the list of every
// match (expandedLeaves): each match is made as the listing reaches it, in
// nodes the next one of its entry reuses.
void forEachJoinedMatch(const query::ResultSet& product, const query::TiedMatches& ties, std::string_view rootName,
                        const std::function<bool(const EmbeddingEntry&)>& visit) {
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    for (const query::ResultSet* l : leaves)
        if (l->entries().empty()) return;
    const std::size_t k = leaves.size();
    const std::vector<std::size_t> order = product.joinedOrder();
    std::vector<std::optional<query::TiedMatchCursor>> cursors(k);
    std::vector<const Tree*> picked(k, nullptr);
    std::vector<std::int64_t> costs(k, 0);
    std::vector<const Tree*> kids(order.size());
    Tree root;
    root.value = ELNode{std::string(rootName), {}};
    root.kids = kids.data();
    root.kidCount = xml::childCount(kids.size());
    // Leaf by leaf, the last one changing fastest: one level a leaf, as
    // many as the query joins.
    std::function<bool(std::size_t)> from = [&](std::size_t i) {
        if (i == k) {
            std::int64_t cost = 0;
            for (std::int64_t c : costs) cost += c;
            for (std::size_t j = 0; j < order.size(); ++j) kids[j] = picked[order[j]];
            return visit(query::wholeQueryEntry(cost, &root));
        }
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            costs[i] = e.cost;
            if (!ties.find(e.tree)) {
                picked[i] = e.tree;
                if (!from(i + 1)) return false;
                continue;
            }
            if (!cursors[i])
                cursors[i].emplace(
                    ties, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; });
            for (const Tree* m = cursors[i]->start(e.tree); m; m = cursors[i]->next()) {
                picked[i] = m;
                if (!from(i + 1)) return false;
            }
        }
        return true;
    };
    from(0);
}

void writeExaminedEntries(std::int64_t level, bool resultNames, const ProductListing& p, Sink& sink) {
    // Without conditions, a product with tied leaf entries comes here only
    // to be listed with their matches made as it reaches them.
    const query::TiedMatches* matchesAsReached = p.tied && p.conditions.empty() ? &p.tied->ties : nullptr;
    if (p.tied && !matchesAsReached) {
        writeTiedExaminedEntries(level, resultNames, p, sink);
        return;
    }
    std::unique_ptr<filter::ResultBinder> binder = resultBinder(p.variables, p.source, p.conditions, p.trees);
    RankElements ranks;
    // An accepted entry is printed as its root over each leaf's tree rebuilt
    // with the entry's bindings (the leaves' query nodes are apart), each
    // leaf tree made once for the values it binds where it comes back
    // (PrintedPartsAt): nothing made for an entry alone outlives its
    // printing. Entries joined from the product's leaves hold each leaf at
    // its place; any other entry's children are taken as coming back.
    // Where the accepted choices are visited, each leaf tree is known by
    // its entry's index, and kept only from the second time it is printed.
    const bool joined = joinsWhole(*p.product);
    const std::vector<bool> repeats = joined ? joinedPlacesRepeat(*p.product, matchesAsReached) : std::vector<bool>{};
    std::deque<PrintedPartsAt> partsAt;  // its records never move
    Tree root;
    std::vector<const Tree*> kids;
    // `entries`: each leaf tree's index among its leaf's entries, where the
    // listing knows them, or empty; `entryCounts`: the number of entries of
    // the leaf at each place (read at the first call).
    auto print = [&](std::int64_t cost, std::string_view rootName, std::span<const Tree* const> leaves,
                     std::span<const std::size_t> entries, std::span<const std::size_t> entryCounts,
                     const std::vector<query::NodeBinding>& bindings) {
        if (p.listing == MatchListing::RankedTrees) writeFormattedXML(level, resultNames, ranks.of(cost), sink);
        kids.clear();
        xml::AttList attributes;
        while (partsAt.size() < leaves.size()) {
            const std::size_t at = partsAt.size();
            partsAt.emplace_back(!joined || at >= repeats.size() || repeats[at], at < entryCounts.size() ? entryCounts[at] : 0);
        }
        for (std::size_t i = 0; i < leaves.size(); ++i)
            partsAt[i].add(leaves[i], i < entries.size() ? entries[i] : PrintedPartsAt::kNoEntry, bindings, attributes, kids);
        root.value = ELNode{std::string(rootName), std::move(attributes)};
        root.kids = kids.data();
        root.kidCount = xml::childCount(kids.size());
        writeFormattedXML(level, resultNames, &root, sink);
    };
    Tree labelled;  // an entry's root as labelCombinedRoot labels it
    auto write = [&](const EmbeddingEntry& e) {
        const auto* joined = std::get_if<ELNode>(&e.tree->value);
        if (!joined) throw InternalError("writeExaminedEntries: a product entry whose root is not an element");
        const Tree* whole = e.tree;
        if (joined->attributes.empty() && (joined->name == "and" || joined->name == "or" || joined->name == "xor")) {
            labelled.value = ELNode{combinedRootName(joined->name), {}};
            labelled.kids = e.tree->kids;
            labelled.kidCount = e.tree->kidCount;
            whole = &labelled;
        }
        const std::optional<std::vector<query::NodeBinding>> bindings = binder->printedBindings(whole);
        if (!bindings) return true;
        if (p.listing == MatchListing::CostZeroTrees && e.cost != 0) return true;
        print(e.cost, query::getLabelComponent(std::get<ELNode>(whole->value).name, 1), e.tree->children(), {}, {}, *bindings);
        return true;
    };
    std::unique_ptr<ChoiceConditions> byChoice = p.conditions.empty() ? nullptr : ChoiceConditions::over(p);
    if (!byChoice) {
        // Where they allow it, the entries are joined in place.
        if (matchesAsReached)
            forEachJoinedMatch(*p.product, *matchesAsReached, combinedRootName(query::ResultSet::rootName(p.product->root())),
                               write);
        else if (joinsWhole(*p.product))
            forEachJoinedInPlace(*p.product, combinedRootName(query::ResultSet::rootName(p.product->root())), write);
        else
            p.product->forEach(write);
        return;
    }
    if (!joinsWhole(*p.product)) {
        auto examine = [&](const query::ResultSet::Choice& picked, std::int64_t cost) {
            if (p.listing == MatchListing::CostZeroTrees && cost != 0) return true;
            return !byChoice->accepts(picked) || write(p.product->entryOf(picked, cost));
        };
        if (!forEachComparedChoice(p, examine) && !byChoice->forEachGroupedChoice(examine)) p.product->forEachChoice(examine);
        return;
    }
    // Each accepted entry printed from its leaf entries' trees, in the order
    // they stand under the joined root, with the bindings put together from
    // theirs: no entry's tree is made or walked.
    const std::string printedName = query::getLabelComponent(combinedRootName(query::ResultSet::rootName(p.product->root())), 1);
    const std::vector<std::size_t> order = p.product->joinedOrder();
    const std::vector<const query::ResultSet*> leafSets = p.product->leaves();
    std::vector<const Tree*> leaves(order.size());
    std::vector<std::size_t> entries(order.size()), entryCounts(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) entryCounts[i] = leafSets[order[i]]->entries().size();
    auto examine = [&](const query::ResultSet::Choice& picked, std::int64_t cost) {
        if (p.listing == MatchListing::CostZeroTrees && cost != 0) return true;
        const std::optional<std::vector<query::NodeBinding>> bindings = byChoice->printedBindings(picked);
        if (!bindings) return true;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const EmbeddingEntry* e = picked[order[i]];
            leaves[i] = e->tree;
            // Its index, where it stands in its leaf's list (kNoEntry where
            // it is a copy).
            const EntryList& list = leafSets[order[i]]->entries();
            const std::size_t index =
                (reinterpret_cast<std::uintptr_t>(e) - reinterpret_cast<std::uintptr_t>(list.data())) / sizeof(EmbeddingEntry);
            entries[i] = index < list.size() && &list[index] == e ? index : PrintedPartsAt::kNoEntry;
        }
        print(cost, printedName, leaves, entries, entryCounts, *bindings);
        return true;
    };
    if (!forEachComparedChoice(p, examine) && !byChoice->forEachGroupedChoice(examine)) p.product->forEachChoice(examine);
}

void writePrintedParts(std::int64_t level, bool resultNames, const ProductListing& p, const PrintedParts& parts, Sink& sink);

void writeProductListing(std::int64_t level, bool resultNames, const ProductListing& p, Sink& sink) {
    const ELNode root{"0000", {}};
    writeStartTag(level, resultNames, root, false, sink);
    if (p.parts)
        writePrintedParts(level + 1, resultNames, p, *p.parts, sink);
    else
        writeExaminedEntries(level + 1, resultNames, p, sink);
    writeEndTag(level, resultNames, root, sink);
}

// A match list under the root "0000", written as its children come: the
// first one is held until the next shows whether the list is one text.
class MatchListWriter {
public:
    MatchListWriter(std::int64_t level, bool resultNames, Sink& sink) : level_(level), resultNames_(resultNames), sink_(sink) {}

    void add(const Tree* child) {
        if (added_++ == 0) {
            query::throwIfDeferredFailure(child);
            if (child->isLeaf() && std::holds_alternative<TXNode>(child->value)) {
                heldText_ = child;
                return;
            }
            open();
        } else if (heldText_) {
            open();
            writeFormattedXML(level_ + 1, resultNames_, std::exchange(heldText_, nullptr), sink_);
        }
        writeFormattedXML(level_ + 1, resultNames_, child, sink_);
    }

    // After the last child.
    void finish() {
        if (added_ == 0) throw InternalError("writeMatchList: a match list without matches");
        if (heldText_) {
            writeTextElement(level_, resultNames_, root_, std::get<TXNode>(heldText_->value).text, sink_);
            return;
        }
        writeEndTag(level_, resultNames_, root_, sink_);
    }

private:
    void open() { writeStartTag(level_, resultNames_, root_, false, sink_); }

    const ELNode root_{"0000", {}};
    std::int64_t level_;
    bool resultNames_;
    Sink& sink_;
    std::size_t added_ = 0;
    const Tree* heldText_ = nullptr;
};

// Every printed entry, made one at a time: each entry's joined root is put
// together from its leaves' printed parts on the stack, so nothing is kept
// per entry. A leaf entry that stands for several tied matches gives each of
// them in turn, as the list of every match holds them.
void writePrintedParts(std::int64_t level, bool resultNames, const ProductListing& p, const PrintedParts& parts, Sink& sink) {
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    const std::size_t k = leaves.size();
    // For each leaf: its entry, and where that entry stands for several
    // matches, the one being printed (each leaf's cursor keeps its own).
    std::vector<std::size_t> at(k, 0);
    std::vector<const Tree*> match(k, nullptr);
    std::vector<std::optional<query::TiedMatchCursor>> cursors(k);
    // Under conditions, the trees of each leaf's entry printed with its
    // bindings (TiedMatchList::boundParts).
    std::vector<const TiedMatchList::BoundParts*> own(k, nullptr);
    // For the parts checked match by match (PrintedPart::checked): each
    // leaf's checks, the bindings of its match being printed, and the trees
    // that bind what the conditions read printed with those.
    std::vector<std::optional<MatchChecks>> checks(k);
    // Where a leaf's own conditions compare two of its tied sides, the
    // checks walk only the matches whose trees may relate (as a match list
    // does), so that an entry's walk, repeated for each choice of the
    // leaves before it, takes time with the matches it accepts.
    std::vector<std::unique_ptr<ComparedTieSides>> sides(k);
    // Where they are patterns over one name: the verdicts of its trees.
    std::vector<TreeCheckedMatches*> byTree(k, nullptr);
    std::vector<const std::vector<query::NodeBinding>*> bound(k, nullptr);
    std::vector<std::optional<RestoredMatches>> restoredMatches(k);
    std::unordered_map<const Tree*, const Tree*> restored;  // a printed part, its attributes restored
    ReboundParts rebound;
    if (p.tied) {
        const TiedMatchList& t = *p.tied;
        std::optional<std::vector<filter::RuleConditions>> byLeaf;
        bool byLeafMade = false;
        for (std::size_t i = 0; i < k; ++i) {
            cursors[i].emplace(
                t.ties,
                [&t, &own, &bound, &byTree, &rebound, i](const Tree* single) {
                    if (own[i])
                        for (const auto& [part, printed] : *own[i])
                            if (part == single) return printed;
                    if (byTree[i] && byTree[i]->reads(single)) return byTree[i]->printed(single);
                    if (bound[i] && t.partsRead.count(single)) return rebound.get(single, *bound[i]);
                    return t.printed.at(single);
                },
                [&t](const Tree* several) -> const xml::XMLNode& { return t.roots.at(several); });
            if (i < parts.checks.size() && parts.checks[i]) {
                if (i < parts.byTree.size() && parts.byTree[i])
                    byTree[i] = parts.byTree[i].get();
                else {
                    if (!std::exchange(byLeafMade, true)) byLeaf = conditionsByLeaf(p);
                    if (byLeaf && i < byLeaf->size() && !(*byLeaf)[i].empty())
                        sides[i] = std::make_unique<ComparedTieSides>(t.ties, *parts.checks[i], (*byLeaf)[i], p.variables,
                                                                      t.numbersRead);
                    checks[i].emplace(t.ties, *parts.checks[i], t.numbersRead, sides[i].get());
                }
                restoredMatches[i].emplace(*cursors[i]);
            }
        }
    }
    // A checked leaf's next accepted match, the checks moved on once (`more`
    // says whether they gave one) and further; nullptr after the last.
    auto accepted = [&](std::size_t i, bool more) -> const Tree* {
        for (; more; more = checks[i]->next()) {
            const auto& verdict = checks[i]->verdict();
            bound[i] = verdict ? &*verdict : nullptr;
            const Tree* m = checks[i]->follow(*cursors[i]);
            if (verdict) return m;
        }
        bound[i] = nullptr;
        return nullptr;
    };
    auto enter = [&](std::size_t i, std::size_t entry) {
        at[i] = entry;
        const PrintedPart& part = parts.leaves[i][entry];
        const Tree* tied = part.tied;
        if (tied) {
            const auto boundParts = p.tied->boundParts.find(tied);
            own[i] = boundParts == p.tied->boundParts.end() ? nullptr : &boundParts->second;
        }
        if (part.checked) {
            match[i] = byTree[i] ? byTree[i]->start(*cursors[i], tied) : accepted(i, checks[i]->start(tied));
            if (!match[i]) throw InternalError("writePrintedParts: a checked entry without an accepted match");
            return;
        }
        match[i] = tied ? cursors[i]->start(tied) : nullptr;
    };
    // The leaf's next match; false after its last one.
    auto advance = [&](std::size_t i) {
        if (match[i] && parts.leaves[i][at[i]].checked) {
            if ((match[i] = byTree[i] ? byTree[i]->next(*cursors[i]) : accepted(i, checks[i]->next()))) return true;
        } else if (match[i] && (match[i] = cursors[i]->next())) {
            return true;
        }
        if (at[i] + 1 == leaves[i]->entries().size()) return false;
        enter(i, at[i] + 1);
        return true;
    };
    for (std::size_t i = 0; i < k; ++i) enter(i, 0);
    std::vector<const Tree*> kids;
    RankElements ranks;
    Tree joined;
    for (;;) {
        std::int64_t cost = 0;
        for (std::size_t i = 0; i < k; ++i) cost += leaves[i]->entries()[at[i]].cost;
        if (p.listing != MatchListing::CostZeroTrees || cost == 0) {
            if (p.listing == MatchListing::RankedTrees) writeFormattedXML(level, resultNames, ranks.of(cost), sink);
            ELNode root{parts.root.name, parts.root.attributes};
            kids.clear();
            for (std::size_t i : parts.order) {
                const PrintedPart& part = parts.leaves[i][at[i]];
                for (const xml::Attribute& a : part.attributes) root.attributes.emplace_back(a);
                if (match[i] && part.checked) {
                    // Its trees printed as a match list prints them, their
                    // attributes restored.
                    if (cursors[i]->remade(match[i]))
                        kids.push_back(restoredMatches[i]->of(match[i]));
                    else
                        addRestoredPart(match[i], root.attributes, kids, restored);
                } else if (match[i]) {
                    kids.push_back(match[i]);
                } else {
                    kids.insert(kids.end(), part.kids.begin(), part.kids.end());
                }
            }
            joined.value = std::move(root);
            joined.kids = kids.data();
            joined.kidCount = xml::childCount(kids.size());
            writeFormattedXML(level, resultNames, &joined, sink);
        }
        std::size_t i = k;
        while (i > 0 && !advance(i - 1)) {
            enter(i - 1, 0);
            --i;
        }
        if (i == 0) return;
    }
}

// The accepted entries of a product prepared by comparedTiedProduct
// (ComparedUnitsWalk) or checkedTiedProduct (CheckedTiedWalk), printed as
// writeTiedExaminedEntries prints an entry, with the bindings of each.
template <class AcceptedWalk>
void writeWalkedTiedEntries(std::int64_t level, bool resultNames, const ProductListing& p, Sink& sink) {
    AcceptedWalk walk(p);
    const std::vector<std::size_t> order = p.product->joinedOrder();
    const std::string printedName = query::getLabelComponent(combinedRootName(query::ResultSet::rootName(p.product->root())), 1);
    std::vector<std::optional<RestoredMatches>> restoredMatches(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) restoredMatches[i].emplace(walk.cursor(i));
    std::unordered_map<const Tree*, const Tree*> restored;  // a printed part, its attributes restored
    RankElements ranks;
    std::vector<const Tree*> kids;
    Tree root;
    walk.run([&](std::int64_t cost, const std::vector<query::NodeBinding>& bindings) {
        if (p.listing == MatchListing::RankedTrees) writeFormattedXML(level, resultNames, ranks.of(cost), sink);
        kids.clear();
        xml::AttList attributes;
        for (std::size_t i : order) {
            const Tree* part = nullptr;
            if (walk.tied(i)) {
                part = walk.match(i, bindings);
                if (walk.cursor(i).remade(part)) {
                    kids.push_back(restoredMatches[i]->of(part));
                    continue;
                }
            } else {
                part = walk.rebound(walk.entry(i).tree, bindings);
            }
            addRestoredPart(part, attributes, kids, restored);
        }
        root.value = ELNode{printedName, std::move(attributes)};
        root.kids = kids.data();
        root.kidCount = xml::childCount(kids.size());
        writeFormattedXML(level, resultNames, &root, sink);
        return true;
    });
}

// The accepted entries of a product under conditions whose leaf entries
// stand for their ties (streamedTiedProduct), in the order of the list of
// every match: each leaf's entry, then each match it stands for, the first
// leaf outermost. The conditions are checked and the entry's bindings made
// once per choice of leaf entries (every match of an entry binds alike what
// they read); the choices accepted that share the leaf entries up to the
// first that stands for several (before the last leaf) are held, and
// printed for each match of that entry in turn.
void writeTiedExaminedEntries(std::int64_t level, bool resultNames, const ProductListing& p, Sink& sink) {
    const TiedMatchList& list = *p.tied;
    if (list.compared) {
        writeWalkedTiedEntries<ComparedUnitsWalk>(level, resultNames, p, sink);
        return;
    }
    // Each match checked as the listing reaches it.
    if (list.checkEach) {
        writeWalkedTiedEntries<CheckedTiedWalk>(level, resultNames, p, sink);
        return;
    }
    const query::ResultSet& product = *p.product;
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    const std::size_t k = leaves.size();
    const std::vector<std::size_t> order = product.joinedOrder();
    std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(p);
    if (!byChoice) throw InternalError("writeTiedExaminedEntries: the leaves do not bind one by one");
    const std::string printedName = query::getLabelComponent(combinedRootName(query::ResultSet::rootName(product.root())), 1);
    // Each leaf's matches, made with the trees printed: a tree that binds
    // what the conditions read with the bindings of the entry printed.
    ReboundParts rebound;
    const std::vector<query::NodeBinding>* bindings = nullptr;
    std::vector<std::optional<query::TiedMatchCursor>> cursors(k);
    std::vector<std::optional<RestoredMatches>> restoredMatches(k);
    for (std::size_t i = 0; i < k; ++i) {
        cursors[i].emplace(
            list.ties,
            [&list, &bindings, &rebound](const Tree* single) {
                if (bindings && list.partsRead.count(single)) return rebound.get(single, *bindings);
                return list.printed.at(single);
            },
            [&list](const Tree* several) -> const xml::XMLNode& { return list.roots.at(several); });
        restoredMatches[i].emplace(*cursors[i]);
    }
    std::unordered_map<const Tree*, const Tree*> restored;  // a printed part, its attributes restored
    RankElements ranks;
    auto tied = [&](const EmbeddingEntry* e) { return list.ties.find(e->tree) != nullptr; };

    struct Held {
        query::ResultSet::Choice picked;
        std::int64_t cost;
        std::vector<query::NodeBinding> bindings;
    };
    std::vector<Held> held;
    std::size_t heldPrefix = 0;  // the leaves the held choices share
    std::vector<const Tree*> match(k, nullptr);
    std::vector<const Tree*> kids;
    Tree root;
    auto print = [&](const Held& h) {
        if (p.listing == MatchListing::RankedTrees) writeFormattedXML(level, resultNames, ranks.of(h.cost), sink);
        bindings = &h.bindings;
        kids.clear();
        xml::AttList attributes;
        for (std::size_t i : order) {
            const Tree* part = nullptr;
            if (match[i]) {
                part = cursors[i]->again();
                if (cursors[i]->remade(part)) {
                    kids.push_back(restoredMatches[i]->of(part));
                    continue;
                }
            } else {
                part = rebound.get(h.picked[i]->tree, h.bindings);
            }
            addRestoredPart(part, attributes, kids, restored);
        }
        bindings = nullptr;
        root.value = ELNode{printedName, std::move(attributes)};
        root.kids = kids.data();
        root.kidCount = xml::childCount(kids.size());
        writeFormattedXML(level, resultNames, &root, sink);
    };
    // The held choices from..to share their entries of the leaves before
    // `leaf`, whose matches are those in `match`. Recursion over the leaves.
    std::function<void(std::size_t, std::size_t, std::size_t)> emit = [&](std::size_t from, std::size_t to, std::size_t leaf) {
        if (leaf == k) {
            print(held[from]);
            return;
        }
        for (std::size_t i = from; i < to;) {
            const EmbeddingEntry* e = held[i].picked[leaf];
            std::size_t j = i + 1;
            while (j < to && held[j].picked[leaf] == e) ++j;
            if (tied(e)) {
                for (const Tree* m = cursors[leaf]->start(e->tree); m; m = cursors[leaf]->next()) {
                    match[leaf] = m;
                    emit(i, j, leaf + 1);
                }
            } else {
                match[leaf] = nullptr;
                emit(i, j, leaf + 1);
            }
            i = j;
        }
        match[leaf] = nullptr;
    };
    auto flush = [&] {
        if (held.empty()) return;
        emit(0, held.size(), 0);
        held.clear();
    };
    // Each accepted choice's bindings, put together from those of its leaf
    // entries (each bound once).
    auto examine = [&](const query::ResultSet::Choice& picked, std::int64_t cost) {
        if (p.listing == MatchListing::CostZeroTrees && cost != 0) return true;
        std::optional<std::vector<query::NodeBinding>> bindings = byChoice->printedBindings(picked);
        if (!bindings) return true;
        // The leaves up to the first (before the last) whose entry stands for
        // several: the choices that share them are printed together.
        std::size_t prefix = k;
        for (std::size_t i = 0; i + 1 < k; ++i)
            if (tied(picked[i])) {
                prefix = i + 1;
                break;
            }
        if (!held.empty() && (prefix != heldPrefix ||
                              !std::equal(picked.begin(), picked.begin() + std::ptrdiff_t(prefix), held.front().picked.begin())))
            flush();
        heldPrefix = prefix;
        held.push_back(Held{picked, cost, std::move(*bindings)});
        return true;
    };
    if (!forEachComparedChoice(p, examine)) product.forEachChoice(examine);
    flush();
}

// A match list: its children are made one at a time, as they are printed,
// and its pending failure fires after the last one. An entry that stands for
// several tied matches (doc.tied) gives them in turn.
void writeMatchList(std::int64_t level, bool resultNames, const ResultDocument& doc, Sink& sink) {
    MatchListWriter list(level, resultNames, sink);
    RankElements ranks;
    std::optional<query::TiedMatchCursor> tied;
    // The parts printed apart for the entry being printed (under
    // conditions, those that bind what they narrow).
    const TiedMatchList::BoundParts* own = nullptr;
    // Where each match is checked as it is printed: its matches as the
    // search made them, the bindings of the one being printed, and the
    // parts printed with those.
    std::optional<MatchChecks> checks;
    const std::vector<query::NodeBinding>* bindings = nullptr;
    ReboundParts rebound;
    std::optional<RestoredMatches> restored;
    if (doc.tied) {
        const TiedMatchList& t = *doc.tied;
        tied.emplace(
            t.ties,
            [&t, &own, &bindings, &rebound](const Tree* single) {
                if (own)
                    for (const auto& [part, printed] : *own)
                        if (part == single) return printed;
                if (bindings && t.partsRead.count(single)) return rebound.get(single, *bindings);
                return t.printed.at(single);
            },
            [&t](const Tree* several) -> const xml::XMLNode& { return t.roots.at(several); });
        if (t.checkEach) checks.emplace(t.ties, *t.checkEach, t.numbersRead, t.comparedSides.get());
        restored.emplace(*tied);
    }
    for (const EmbeddingEntry& e : doc.matches) {
        if (doc.listing == MatchListing::CostZeroTrees && e.cost != 0) continue;
        auto add = [&](const Tree* match) {
            if (doc.listing == MatchListing::RankedTrees) list.add(ranks.of(e.cost));
            list.add(restored && match != e.tree ? restored->of(match) : query::restoreAttributes(match));
        };
        if (checks && doc.tied->ties.find(e.tree)) {
            // The cursor follows the checks to the same matches (narrowed
            // as they are); a match is printed with its bindings where they
            // accept it.
            for (bool more = checks->start(e.tree); more; more = checks->next()) {
                const auto& verdict = checks->verdict();
                bindings = verdict ? &*verdict : nullptr;
                const Tree* match = checks->follow(*tied);
                if (bindings) add(match);
            }
            bindings = nullptr;
        } else if (tied && doc.tied->ties.find(e.tree)) {
            const auto bound = doc.tied->boundParts.find(e.tree);
            own = bound == doc.tied->boundParts.end() ? nullptr : &bound->second;
            for (const Tree* match = tied->start(e.tree); match; match = tied->next()) add(match);
        } else {
            add(e.tree);
        }
    }
    if (doc.failure) std::rethrow_exception(doc.failure);
    list.finish();
}

}  // namespace

void writeResultDocument(std::int64_t level, bool resultNames, const ResultDocument& doc, Sink& sink) {
    if (doc.product) {
        writeProductListing(level, resultNames, *doc.product, sink);
        return;
    }
    if (doc.reduced) {
        writeReducedDocument(level, resultNames, ELNode{"0000", {}}, *doc.reduced, sink);
        return;
    }
    if (doc.tree && doc.cutBelowRoot) {
        query::throwIfDeferredFailure(doc.tree);
        const auto* root = std::get_if<ELNode>(&doc.tree->value);
        if (!root) throw InternalError("writeResultDocument: a reduced document under a root that is not an element");
        writeElementOverCut(level, resultNames, *root, doc.tree->children(), sink);
        return;
    }
    if (doc.tree) {
        writeFormattedXML(level, resultNames, doc.tree, sink);
        return;
    }
    writeMatchList(level, resultNames, doc, sink);
}

std::string showResultDocument(std::int64_t level, bool resultNames, const ResultDocument& doc) {
    StringSink s;
    writeResultDocument(level, resultNames, doc, s);
    return s.take();
}

}  // namespace axf::app

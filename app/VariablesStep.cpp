/*
 * Binds query variables and checks conditions for a rule's matches. A positive rule gets its
 * accepted matches back; a negated one has them taken out of the document. The overlay functions
 * each set up a binder of negated polarity, which records its removals in one overlay, and differ
 * in how entries reach it: as a list, as a stream, as a stream that is told what was removed, or
 * as lists of trees by leaf. They need a document with nodes by position and throw InternalError
 * otherwise; reducedDocument works on a built tree instead.
 */
#include "app/VariablesStep.h"

#include "common/Fatal.h"
#include "filter/VariableBinding.h"

namespace axf::app {

namespace {

// The binder reads the query's list as it is: its runs stand for the
// copies' variables without their pairs.
const filter::QueryVariables& queryVariables(const query::VariableList& variables) { return variables; }

}  // namespace

index::EntryList acceptedMatches(const index::EntryList& adjusted, const query::VariableList& queryVars,
                                 const query::DocumentSource& document, const filter::RuleConditions& conditions,
                                 filter::ResultTrees trees) {
    return filter::bindResults(adjusted, queryVariables(queryVars), document, conditions, filter::Polarity::Positive, trees);
}

std::unique_ptr<filter::ResultBinder> resultBinder(const query::VariableList& queryVars, const query::DocumentSource& document,
                                                   const filter::RuleConditions& conditions, filter::ResultTrees trees) {
    return std::make_unique<filter::ResultBinder>(queryVariables(queryVars), document, conditions, filter::Polarity::Positive,
                                                  trees);
}

query::DocumentSource documentSource(const index::DocumentTree& tree) {
    // Without nodes by position the source holds just the built root, and the overlay functions
    // throw on such a source.
    if (!tree.byPosition()) return query::DocumentSource(tree.root());
    // Both lambdas hold their own copy of the tree handle, so the source does not depend on the
    // caller's reference after this returns.
    query::DocumentSource source([tree] { return tree.root(); }, [tree](std::int64_t p) { return tree.sons(p); });
    source.byPosition = tree;
    return source;
}

std::shared_ptr<const query::RemovalOverlay> reducedOverlay(const index::EntryList& adjusted,
                                                            const query::VariableList& queryVars,
                                                            const query::DocumentSource& document,
                                                            const filter::RuleConditions& conditions) {
    // A lambda of one parameter fits EntryStream and not the three-parameter ExaminedEntryStream,
    // which is what picks the overload below. The result of visit is ignored, so every entry of
    // the list is handed over.
    return reducedOverlay(
        [&adjusted](const std::function<bool(const index::EmbeddingEntry&)>& visit) {
            for (const index::EmbeddingEntry& r : adjusted) visit(r);
        },
        queryVars, document, conditions);
}

std::shared_ptr<const query::RemovalOverlay> reducedOverlay(const EntryStream& entries, const query::VariableList& queryVars,
                                                            const query::DocumentSource& document,
                                                            const filter::RuleConditions& conditions) {
    filter::ResultBinder binder(queryVariables(queryVars), document, conditions, filter::Polarity::Negated);
    entries([&binder](const index::EmbeddingEntry& r) {
        // Examining is what removes an accepted match. The outcome is dropped and true returned
        // even for a refused entry, so a refusal never tells the stream to stop.
        binder.examine(r);
        return true;
    });
    std::shared_ptr<const query::RemovalOverlay> reduced = binder.reduced();
    if (!reduced) throw InternalError("reducedOverlay: a document without nodes by position");
    return reduced;
}

std::shared_ptr<const query::RemovalOverlay> reducedOverlay(const ExaminedEntryStream& entries,
                                                            const query::VariableList& queryVars,
                                                            const query::DocumentSource& document,
                                                            const filter::RuleConditions& conditions) {
    filter::ResultBinder binder(queryVariables(queryVars), document, conditions, filter::Polarity::Negated);
    // The overlay is fetched before any entry is examined, because the callbacks below read it
    // while the stream runs. The binder goes on recording into this same object, so the pointer
    // shows each later removal. It also means a document without nodes by position fails before
    // the stream starts.
    std::shared_ptr<const query::RemovalOverlay> reduced = binder.reduced();
    if (!reduced) throw InternalError("reducedOverlay: a document without nodes by position");
    // The three callbacks refer to locals of this function, so the stream may call them only until
    // it returns and must not keep them.
    entries([&binder](const index::EmbeddingEntry& r) { return binder.examine(r).has_value(); },
            [&reduced] { return reduced->changeCount(); },
            [&binder](const xml::Tree* t) {
                // Only the tree is set; the other fields of the entry keep their defaults, as a
                // part is asked for its bindings alone.
                index::EmbeddingEntry part;
                part.tree = t;
                return binder.partBindings(part);
            });
    return reduced;
}

std::shared_ptr<const query::RemovalOverlay> reducedOverlayFollowed(const FollowedEntryStream& entries,
                                                                    const query::VariableList& queryVars,
                                                                    const query::DocumentSource& document,
                                                                    const filter::RuleConditions& conditions) {
    filter::ResultBinder binder(queryVariables(queryVars), document, conditions, filter::Polarity::Negated);
    std::shared_ptr<const query::RemovalOverlay> reduced = binder.reduced();
    if (!reduced) throw InternalError("reducedOverlayFollowed: a document without nodes by position");
    // The stream gets the live overlay itself, not a copy: what it reads there changes after each
    // examine that removes something. The reference is good for the length of the call.
    entries([&binder](const index::EmbeddingEntry& r) { return binder.examine(r).has_value(); }, *reduced,
            [&binder](const xml::Tree* t) {
                index::EmbeddingEntry part;
                part.tree = t;
                return binder.partBindings(part);
            });
    return reduced;
}

std::shared_ptr<const query::RemovalOverlay> reducedOverlayRemovingTwice(const EntryStream& entries,
                                                                         const query::VariableList& queryVars,
                                                                         const query::DocumentSource& document) {
    filter::ResultBinder binder(queryVariables(queryVars), document, {}, filter::Polarity::Negated);
    // The stream is run from its start on each call, so it must be able to hand out the same
    // entries twice; one that is used up by the first run would make the second pass look as if it
    // took nothing.
    auto removeAll = [&] {
        entries([&binder](const index::EmbeddingEntry& r) {
            binder.examine(r);
            return true;
        });
    };
    removeAll();
    std::shared_ptr<const query::RemovalOverlay> reduced = binder.reduced();
    if (!reduced) throw InternalError("reducedOverlayRemovingTwice: a document without nodes by position");
    // With the root gone the second pass is skipped and the first result stands.
    if (reduced->rootRemoved()) return reduced;
    const std::uint64_t before = reduced->changeCount();
    removeAll();
    // The count is read through the same overlay, so it includes the second pass. If the first
    // pass leaves it at 5 and it is still 5, the overlay is returned; if it is now 6, the result
    // is null, which the caller must handle as no answer rather than as an empty document.
    return reduced->changeCount() == before ? reduced : nullptr;
}

std::shared_ptr<const query::RemovalOverlay> reducedEveryChoice(
    const std::vector<std::vector<const xml::Tree*>>& lists, std::span<const std::size_t> joinedOrder,
    const std::vector<bool>& binds, const query::VariableList& queryVars, const query::DocumentSource& document,
    const filter::RuleConditions& conditions, const std::vector<filter::RuleConditions>& byLeaf) {
    filter::ResultBinder binder(queryVariables(queryVars), document, conditions, filter::Polarity::Negated);
    // The binder is given all the lists in one call instead of entry by entry, and the overlay is
    // fetched only afterwards, since nothing needs to read it in between.
    binder.removeEveryChoice(lists, joinedOrder, binds, byLeaf);
    std::shared_ptr<const query::RemovalOverlay> reduced = binder.reduced();
    if (!reduced) throw InternalError("reducedEveryChoice: a document without nodes by position");
    return reduced;
}

std::shared_ptr<const query::RemovalOverlay> reducedEveryTiedChoice(
    const std::vector<std::vector<const xml::Tree*>>& lists, const query::TiedMatches& ties,
    std::span<const std::size_t> joinedOrder, const std::vector<bool>& binds, const query::VariableList& queryVars,
    const query::DocumentSource& document, const filter::RuleConditions& conditions,
    const std::vector<filter::RuleConditions>& byLeaf, const query::RemovalOverlay::TreesRead& reads) {
    filter::ResultBinder binder(queryVariables(queryVars), document, conditions, filter::Polarity::Negated);
    binder.removeEveryTiedChoice(lists, ties, joinedOrder, binds, byLeaf, reads);
    std::shared_ptr<const query::RemovalOverlay> reduced = binder.reduced();
    if (!reduced) throw InternalError("reducedEveryTiedChoice: a document without nodes by position");
    return reduced;
}

bool bindingsTakeNothingMore(const std::vector<std::vector<const xml::Tree*>>& lists, const query::VariableList& queryVars) {
    return filter::bindingsTakeNothingMore(lists, queryVariables(queryVars));
}

const xml::Tree* reducedDocument(const index::EntryList& adjusted, const query::VariableList& queryVars,
                                 const xml::Tree* document, const filter::RuleConditions& conditions) {
    index::EntryList left =
        filter::bindResults(adjusted, queryVariables(queryVars), document, conditions, filter::Polarity::Negated);
    // An empty result means no match was removed, and the caller's own tree is returned, not a
    // copy. Otherwise the first entry holds the remaining document. The label check runs in both
    // cases, so an untouched document can fail it too.
    const xml::Tree* remaining = left.empty() ? document : left.front().tree;
    filter::checkCutLabels(remaining);
    return remaining;
}

}  // namespace axf::app

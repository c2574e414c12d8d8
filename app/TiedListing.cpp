#include "app/TiedListing.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/QueryTreeEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "query/AttributeElements.h"
#include "query/FailureTree.h"
#include "query/NodeLabel.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

thread_local bool everyMatchAlone = false;

// Whether a tree, as a result prints it, stands for an attribute of its
// parent (restoreAttributes) or holds an element that does.
bool touchesAttributes(const Tree* printed) {
    if (const auto* e = std::get_if<ELNode>(&printed->value); e && !e->name.empty() && e->name.front() == '@') return true;
    return query::restoreAttributes(printed) != printed;
}

// Prepares the printing of every match the listed entries stand for: each
// tree that stands for itself gets its printed form (the labels cut, as the
// binder cuts them), each tree that stands for several the printed root of
// its matches. False where the printing would differ from that of the list
// of every match: a tree that fails or is misshapen (the list raises it
// before printing anything), an attribute, a combined root.
class TiedPrinting {
public:
    TiedPrinting(TiedMatchList& list, filter::ResultBinder& binder) : list_(list), binder_(binder) {}

    bool prepare(const EmbeddingEntry& e) {
        try {
            if (!list_.ties.find(e.tree)) return true;
            if (labelCombinedRoot(e).tree != e.tree) return false;
            stack_.push_back(e.tree);
            while (!stack_.empty()) {
                const Tree* t = stack_.back();
                stack_.pop_back();
                if (!seen_.insert(t).second) continue;
                if (!visit(t)) return false;
            }
            return true;
        } catch (const Fatal&) {
            return false;
        } catch (const InternalError&) {
            return false;
        }
    }

private:
    bool visit(const Tree* t) {
        const query::TiedMatches::Expansion* expansion = list_.ties.find(t);
        if (!expansion) {
            EmbeddingEntry alone;
            alone.tree = t;
            std::optional<EmbeddingEntry> printed = binder_.examine(alone);
            if (!printed || !printed->tree || touchesAttributes(printed->tree)) return false;
            list_.printed.emplace(t, printed->tree);
            return true;
        }
        const auto* root = std::get_if<ELNode>(&t->value);
        if (!root || query::isDeferredFailure(t)) return false;
        ELNode cut{query::getLabelComponent(root->name, 1), {}};
        if (cut.name.empty() || cut.name.front() == '@') return false;
        list_.roots.emplace(t, xml::XMLNode(std::move(cut)));
        stack_.insert(stack_.end(), expansion->parts.begin(), expansion->parts.end());
        return true;
    }

    TiedMatchList& list_;
    filter::ResultBinder& binder_;
    std::vector<const Tree*> stack_;
    std::unordered_set<const Tree*> seen_;
};

}  // namespace

EveryMatchAlone::EveryMatchAlone() : previous_(everyMatchAlone) { everyMatchAlone = true; }
EveryMatchAlone::~EveryMatchAlone() { everyMatchAlone = previous_; }
bool EveryMatchAlone::active() { return everyMatchAlone; }

bool listsTies(const filter::Rule& rule) {
    std::string_view group;
    return !everyMatchAlone && rule.polarity == Polarity::Positive && !rule.count.counts() && rule.conditions.empty() &&
           (rule.kind == StatementKind::All || rule.kind == StatementKind::AllExact) &&
           !(isGroupRoot(rule.query, &group) && group == "and");
}

TiedListingOutcome tiedMatchListing(Lazy<QueryResults>& results, StatementKind kind, MatchListing listing,
                                    const query::VariableList& variables, const query::DocumentSource& source) {
    const TiedListingOutcome searchAgain{std::nullopt, true};
    auto list = std::make_shared<TiedMatchList>();
    SearchResult found;
    {
        query::TieCountScope ties(list->ties);
        const QueryResults& searched = results.get();
        if (!list->ties.inListOrder()) return searchAgain;
        if (const query::ResultSetPtr& product = searched.product) {
            // A product is printed from its leaves' every match.
            std::vector<query::ResultSetPtr> leaves;
            for (const query::ResultSet* leaf : product->leaves())
                leaves.push_back(query::ResultSet::plain(list->ties.expanded(leaf->entries())));
            QueryResults plain{SearchResult{}, product->withLeaves(leaves)};
            results = makeLazy([plain] { return plain; });
            return {};
        }
        found = results.take().list;
        results = {};
    }
    const MatchListing shown = isExact(kind) ? MatchListing::CostZeroTrees : listing;
    // The trees of the matches as the binder gives them: the labels cut,
    // and below each node that binds a variable the subtree it binds. A
    // variable's node binds every son of its document node, whatever else
    // the match holds, so the parts of a match are bound one by one as the
    // whole would be.
    std::unique_ptr<filter::ResultBinder> binder =
        resultBinder(variables, source, {}, isExact(kind) ? filter::ResultTrees::CostZero : filter::ResultTrees::All);
    TiedPrinting printing(*list, *binder);
    for (EmbeddingEntry& e : found.entries) {
        if (shown == MatchListing::CostZeroTrees && e.cost != 0) continue;
        if (list->ties.find(e.tree)) {
            if (!printing.prepare(e)) return searchAgain;
            continue;
        }
        std::optional<EmbeddingEntry> printed = binder->examine(labelCombinedRoot(e));
        e.tree = printed->tree;
    }
    ResultDocument doc = matchListDocument(std::move(found), shown);
    if (!doc.matches.empty()) doc.tied = std::move(list);
    return {std::move(doc), false};
}

}  // namespace axf::app

#include "app/OwnConditions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/ProductListing.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "app/VariablesStep.h"
#include "app/WordRunTable.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"
#include "query/MatchRemoval.h"

namespace axf::app {

using xml::Tree;

namespace {

thread_local OwnConditionsNarrowing narrowingSoFar;

// The runs a leaf's walk may check before it is given up: past them, the
// walk over every combination is left to the listing as it was.
constexpr std::uint64_t kRunsChecked = std::uint64_t(1) << 18;

// Each leaf's own conditions (see narrowedByOwnConditions), by leaf; empty
// for a leaf without any.
std::vector<filter::RuleConditions> ownConditions(const ProductListing& p, const LeafBinding& binding) {
    const std::vector<std::int64_t>& firsts = binding.firsts;
    std::vector<filter::RuleConditions> own(firsts.size());
    // The leaf of each name: kShared for a name two leaves bind, or one a
    // query the product left out declares too (numbered before the first
    // leaf: it binds nothing there).
    constexpr std::size_t kShared = std::size_t(-1);
    std::unordered_map<std::string, std::size_t> leafOf;
    for (const auto& [numberText, name] : p.variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        const std::size_t leaf = after == firsts.begin() ? kShared : std::size_t(after - firsts.begin()) - 1;
        auto [it, fresh] = leafOf.emplace(filter::associationName(name), leaf);
        if (!fresh && it->second != leaf) it->second = kShared;
    }
    // The leaf all the names read belong to, or kShared (a condition over
    // no name holds whatever it is given: none).
    auto leafOfNames = [&](const std::vector<std::string>& names) {
        std::optional<std::size_t> leaf;
        for (const std::string& name : names) {
            auto it = leafOf.find(name);
            if (it == leafOf.end() || it->second == kShared || (leaf && *leaf != it->second)) return kShared;
            leaf = it->second;
        }
        return leaf.value_or(kShared);
    };
    // A leaf one of whose names a condition reads beside a name of another
    // leaf has none of its own: that condition may drop values of it.
    std::vector<bool> mixed(firsts.size(), false);
    auto note = [&](const std::vector<std::string>& names) {
        const std::size_t leaf = leafOfNames(names);
        if (leaf != kShared) return leaf;
        for (const std::string& name : names)
            if (auto it = leafOf.find(name); it != leafOf.end() && it->second != kShared) mixed[it->second] = true;
        return kShared;
    };
    for (const filter::RegexCondition& c : p.conditions.regexConditions)
        if (const std::size_t leaf = note({c.variable}); leaf != kShared) own[leaf].regexConditions.push_back(c);
    for (const filter::ExpressionCondition& c : p.conditions.expressionConditions)
        if (const std::size_t leaf = note(filter::expressionVariables(c.text)); leaf != kShared)
            own[leaf].expressionConditions.push_back(c);
    for (std::size_t i = 0; i < own.size(); ++i)
        if (mixed[i] || !binding.binds[i]) own[i] = {};
    return own;
}

// Whether some match of a tied entry of a leaf is accepted by the leaf's
// own conditions, its matches walked run by run (the runs refused passed
// over); nothing where more runs than `budget` allows would be checked.
// Where the entry's matches join tied siblings, each read by conditions of
// its own (ComparedTieSides), each sibling's trees are checked once alone:
// none accepted refuses every match, and the walk goes over the accepted
// trees alone.
class TiedEntryVerdicts {
public:
    TiedEntryVerdicts(const query::TiedMatches& ties, filter::ResultBinder& binder, const filter::RuleConditions& own,
                      const query::VariableList& variables, const query::QueryNumberSet& read, LeafEntryVerdicts& verdicts)
        : matches_(ties, read), sides_(ties, binder, own, variables, read), verdicts_(verdicts) {}

    std::optional<bool> someAccepted(const index::EmbeddingEntry& e, std::uint64_t& budget) {
        for (const Tree* t : narrowed_) matches_.cursor().widen(t);
        narrowed_.clear();
        if (const ComparedTieSides::Plan* plan = sides_.planFor(e.tree)) {
            if (plan->acceptsNone) return false;
            if (plan->ownOnly)
                for (const auto& [set, parts] : plan->fixed) {
                    matches_.cursor().narrow(set, parts);
                    narrowed_.push_back(set);
                }
        }
        index::EmbeddingEntry one = e;
        bool found = matches_.start(e.tree);
        while (found) {
            const std::vector<const Tree*>& run = matches_.run();
            const bool* kept = runs_.find(run);
            if (!kept) {
                if (budget == 0) return std::nullopt;
                --budget;
                one.tree = matches_.match();
                kept = &runs_.add(run, verdicts_.accepts(one));
            }
            if (*kept) return true;
            found = matches_.nextNotRefused([this](const std::vector<const Tree*>& r) {
                const bool* v = runs_.find(r);
                return v && !*v;
            });
        }
        return false;
    }

private:
    ReadRunCursor matches_;
    ComparedTieSides sides_;
    LeafEntryVerdicts& verdicts_;
    WordRunTable<const Tree*, bool> runs_;  // a run's verdict: it is the same in every entry of the leaf
    std::vector<const Tree*> narrowed_;     // the sets narrowed for the entry walked
};

}  // namespace

bool narrowedByOwnConditions(ProductListing& p) {
    if (!p.tied || p.conditions.empty() || p.variables.empty() || !filter::conditionsNeverFail(p.conditions)) return true;
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding || binding->firsts.empty()) return true;
    const std::vector<filter::RuleConditions> own = ownConditions(p, *binding);
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    if (own.size() != leaves.size()) return true;
    std::vector<query::ResultSetPtr> kept;
    bool dropped = false;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const index::EntryList& entries = leaves[i]->entries();
        if (own[i].empty()) {
            kept.push_back(query::ResultSet::plain(entries));
            continue;
        }
        const query::QueryNumberSet read = queryNumbersRead(own[i], p.variables);
        // A node made over several matches' parts that binds what they read
        // holds every part in its value: its matches do not bind by runs.
        bool byRuns = true;
        for (const auto& [several, root] : p.tied->roots)
            if (const std::optional<std::int64_t> n = queryNumber(several); n && read.contains(*n)) byRuns = false;
        if (!byRuns) {
            kept.push_back(query::ResultSet::plain(entries));
            continue;
        }
        std::unique_ptr<filter::ResultBinder> binder = resultBinder(p.variables, p.source, own[i], filter::ResultTrees::None);
        LeafEntryVerdicts verdicts(p, *binder);
        std::optional<TiedEntryVerdicts> tied;
        std::uint64_t budget = kRunsChecked;
        index::EntryList passed;
        bool givenUp = false;
        for (const index::EmbeddingEntry& e : entries) {
            std::optional<bool> accepted;
            if (p.tied->ties.find(e.tree)) {
                if (!tied) tied.emplace(p.tied->ties, *binder, own[i], p.variables, read, verdicts);
                accepted = tied->someAccepted(e, budget);
            } else {
                accepted = verdicts.accepts(e);
            }
            if (!accepted) {
                givenUp = true;
                break;
            }
            if (*accepted) passed.push_back(e);
        }
        if (givenUp) {
            kept.push_back(query::ResultSet::plain(entries));
            continue;
        }
        ++narrowingSoFar.leaves;
        if (passed.empty()) {
            ++narrowingSoFar.emptied;
            return false;
        }
        dropped = dropped || passed.size() != entries.size();
        kept.push_back(query::ResultSet::plain(std::move(passed)));
    }
    if (dropped) p.product = p.product->withLeaves(kept);
    return true;
}

OwnConditionsNarrowing ownConditionsNarrowing() { return narrowingSoFar; }

}  // namespace axf::app

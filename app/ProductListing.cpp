#include "app/ProductListing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/KeptBindingSets.h"
#include "app/NumberKeyTable.h"
#include "app/OwnConditions.h"
#include "app/PairCount.h"
#include "app/RuleEvaluationInternal.h"
#include "app/SlotComparison.h"
#include "app/TiedListing.h"
#include "app/UnitsAcceptedAlone.h"
#include "app/VariablesStep.h"
#include "app/WordRunTable.h"
#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"
#include "query/Combination.h"
#include "query/Embedding.h"
#include "query/FailureTree.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

void appendNumber(std::string& key, std::uint64_t n) { key.append(reinterpret_cast<const char*>(&n), sizeof n); }

void appendText(std::string& key, char kind, std::string_view text) {
    key += kind;
    appendNumber(key, text.size());
    key += text;
}

// Whether two sorted lists hold a value in common.
bool meet(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] == b[j]) return true;
        if (a[i] < b[j])
            ++i;
        else
            ++j;
    }
    return false;
}

}  // namespace

void appendConditionKey(std::string& key, const filter::AssocTriple& t) {
    appendText(key, 'N', t.name);
    appendNumber(key, std::uint64_t(t.number));
    appendNumber(key, t.subtrees.size());
    for (const Tree* s : t.subtrees) {
        if (s->isLeaf()) {
            if (const auto* tx = std::get_if<xml::TXNode>(&s->value)) {
                appendText(key, 'T', query::getLabelComponent(tx->text, 1));
                continue;
            }
            if (const auto* el = std::get_if<ELNode>(&s->value); el && el->attributes.empty()) {
                appendText(key, 'E', query::getLabelComponent(el->name, 1));
                continue;
            }
        }
        key += 'A';
        appendNumber(key, std::uint64_t(reinterpret_cast<std::uintptr_t>(s)));
    }
}

// Whether every leaf tree of the product joins as itself, so that no entry's
// tree is a failure.
bool joinsWhole(const query::ResultSet& product) {
    for (const query::ResultSet* l : product.leaves())
        for (const EmbeddingEntry& e : l->entries())
            if (!query::joinsAsItself(e.tree)) return false;
    return true;
}

namespace {

// Whether a variable name stands at query nodes of two leaves, the nodes of
// leaf i numbered from firsts[i] up to firsts[i + 1]: the binding of one
// entry then depends on more than one of its parts. (A name that stands
// twice within one leaf binds within that leaf's part.)
bool repeatsANameAcrossLeaves(const query::VariableList& variables, const std::vector<std::int64_t>& firsts) {
    std::unordered_map<std::string, std::size_t> leafOf;
    for (const auto& [number, name] : variables) {
        const std::int64_t n = query::readLabelNumber(number);
        const std::size_t leaf = std::size_t(std::upper_bound(firsts.begin(), firsts.end(), n) - firsts.begin());
        if (leafOf.emplace(filter::associationName(name), leaf).first->second != leaf) return true;
    }
    return false;
}

}  // namespace

EmbeddingEntry leafAlone(const ProductListing& p, const EmbeddingEntry& e) {
    EmbeddingEntry one = e;
    one.position = 1;
    one.depth = 0;
    one.last = 0;
    one.renamingCost = 0;
    one.cost = 0;
    one.tree = xml::makeTree(ELNode{std::string(query::ResultSet::rootName(p.product->root())), {}}, {e.tree});
    return labelCombinedRoot(one);
}

const EmbeddingEntry& LeafAloneProbe::of(const EmbeddingEntry& e) {
    if (probe_) {
        kid_[0] = e.tree;
        alone_ = root_;
        alone_.tree = &*probe_;
        return alone_;
    }
    alone_ = leafAlone(p_, e);
    if (alone_.tree && alone_.tree->kidCount == 1 && alone_.tree->kids[0] == e.tree) {
        root_ = alone_;
        probe_.emplace(xml::Tree{alone_.tree->value, 1, kid_});
    }
    return alone_;
}

bool LeafEntryVerdicts::accepts(const EmbeddingEntry& e) {
    filter::Association a = binder_.partBindings(alone_.of(e));
    if (!keeps_) return binder_.accepts(std::move(a));
    // The key: each triple's name, node and texts, each text as its label
    // holds it (escaped: equal keys hold equal texts).
    key_.clear();
    auto sized = [this](std::string_view text) {
        const auto size = std::uint64_t(text.size());
        key_.append(reinterpret_cast<const char*>(&size), sizeof size);
        key_.append(text);
    };
    for (const filter::AssocTriple& t : a) {
        sized(t.name);
        key_.append(reinterpret_cast<const char*>(&t.number), sizeof t.number);
        const auto count = std::uint64_t(t.subtrees.size());
        key_.append(reinterpret_cast<const char*>(&count), sizeof count);
        for (const Tree* s : t.subtrees) {
            const auto* text = std::get_if<xml::TXNode>(&s->value);
            if (!text || !s->isLeaf()) return binder_.accepts(std::move(a));
            sized(std::string_view(text->text).substr(0, query::findLabelCaret(text->text)));
        }
    }
    ++looked_;
    if (auto it = byBound_.find(key_); it != byBound_.end()) {
        ++found_;
        return it->second;
    }
    const bool accepted = binder_.accepts(std::move(a));
    if (looked_ >= kVerdictsTried && 2 * found_ < looked_) {
        keeps_ = false;
        byBound_ = {};
    } else {
        byBound_.emplace(key_, accepted);
    }
    return accepted;
}

namespace {

// The query node number at the root of every entry of a leaf (the first
// number of the whole query whose matches it holds), when they share one.
std::optional<std::int64_t> rootNumberOf(const query::ResultSet& leaf) {
    std::optional<std::int64_t> number;
    for (const EmbeddingEntry& e : leaf.entries()) {
        std::int64_t n = 0;
        try {
            n = query::readLabelNumber(query::rootLabelComponent(e.tree, 2));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (number && *number != n) return std::nullopt;
        number = n;
    }
    return number;
}

}  // namespace

std::optional<LeafBinding> leafBinding(const query::ResultSet& product, const query::VariableList& variables, SharedNames names) {
    if (!joinsWhole(product)) return std::nullopt;
    LeafBinding b;
    b.order = product.joinedOrder();
    b.binds.assign(b.order.size(), true);
    if (variables.empty()) return b;
    for (const query::ResultSet* l : product.leaves()) {
        std::optional<std::int64_t> n = rootNumberOf(*l);
        if (!n || (!b.firsts.empty() && *n <= b.firsts.back())) return std::nullopt;
        b.firsts.push_back(*n);
    }
    if (names == SharedNames::Refused && repeatsANameAcrossLeaves(variables, b.firsts)) return std::nullopt;
    std::int64_t highest = -1;
    for (std::size_t i : b.order) {
        b.binds[i] = b.firsts[i] > highest;
        highest = std::max(highest, b.firsts[i]);
    }
    return b;
}

namespace {

// The variables a leaf's entries are bound with alone: all of them, or for
// a leaf that binds nothing in a joined entry, those of the leaves numbered
// above it (its own nodes come before them all, so none binds).
query::VariableList leafVariables(const ProductListing& p, const LeafBinding& b, std::size_t leaf) {
    if (b.binds[leaf]) return p.variables;
    std::vector<query::VariableList::Pair> above;
    for (const auto& pair : p.variables.pairs())
        if (leaf + 1 < b.firsts.size() && query::readLabelNumber(pair.first) >= b.firsts[leaf + 1]) above.push_back(pair);
    return query::VariableList(std::move(above));
}

}  // namespace

std::optional<std::vector<filter::RuleConditions>> conditionsByLeaf(const ProductListing& p, SharedNames names) {
    if (p.variables.empty() || !filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, names);
    if (!binding) return std::nullopt;
    const std::vector<std::int64_t>& firsts = binding->firsts;
    // The leaf of each name; a name bound in two leaves reads both.
    constexpr std::size_t kTwoLeaves = std::size_t(-1);
    std::unordered_map<std::string, std::size_t> leafOf;
    // The names of variables numbered before the first leaf: they stand in
    // a query the product left out (an `or` operand dearer than the others),
    // and no entry binds them.
    std::unordered_set<std::string> leftOut;
    for (const auto& [numberText, name] : p.variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        if (after == firsts.begin()) {
            leftOut.insert(filter::associationName(name));
            continue;
        }
        const std::size_t leaf = std::size_t(after - firsts.begin()) - 1;
        auto [it, fresh] = leafOf.emplace(filter::associationName(name), leaf);
        if (!fresh && it->second != leaf) it->second = kTwoLeaves;
    }
    // A condition that reads only names no entry binds holds for every
    // entry or for none: it is checked on the first leaf that binds, whose
    // entries alone bind none of them either.
    const std::size_t firstBinding =
        std::size_t(std::find(binding->binds.begin(), binding->binds.end(), true) - binding->binds.begin());
    // The leaf a condition over these names reads, if one: a name the query
    // lacks ends the run as the joined entries are examined.
    auto leafOfNames = [&](const std::vector<std::string>& names) -> std::optional<std::size_t> {
        std::optional<std::size_t> leaf;
        for (const std::string& name : names) {
            auto it = leafOf.find(name);
            if (it == leafOf.end() && leftOut.count(name) != 0) continue;
            if (it == leafOf.end() || it->second == kTwoLeaves || (leaf && *leaf != it->second)) return std::nullopt;
            leaf = it->second;
        }
        if (!leaf && firstBinding < firsts.size()) leaf = firstBinding;
        return leaf;
    };
    std::vector<filter::RuleConditions> byLeaf(firsts.size());
    for (const filter::RegexCondition& c : p.conditions.regexConditions) {
        std::optional<std::size_t> leaf = leafOfNames({c.variable});
        if (!leaf) return std::nullopt;
        byLeaf[*leaf].regexConditions.push_back(c);
    }
    for (const filter::ExpressionCondition& c : p.conditions.expressionConditions) {
        const std::vector<std::string> names = filter::expressionVariables(c.text);
        // A condition over no variable holds whatever it is given.
        if (names.empty()) continue;
        std::optional<std::size_t> leaf = leafOfNames(names);
        if (!leaf) return std::nullopt;
        byLeaf[*leaf].expressionConditions.push_back(c);
    }
    return byLeaf;
}

std::unique_ptr<ChoiceConditions> ChoiceConditions::over(const ProductListing& p) {
    std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding) return nullptr;
    auto c = std::make_unique<ChoiceConditions>();
    c->aloneRootName_ = combinedRootName(query::ResultSet::rootName(p.product->root()));
    c->binder_ = resultBinder(p.variables, p.source, p.conditions, filter::ResultTrees::None);
    for (std::string& name : filter::conditionVariables(p.conditions)) c->namesRead_.insert(std::move(name));
    c->neverFail_ = filter::conditionsNeverFail(p.conditions);
    c->conditions_ = p.conditions;
    c->variables_ = p.variables;
    c->source_ = p.source;
    c->firsts_ = binding->firsts;
    // An expression over no name is never evaluated.
    bool patternsAlone = c->neverFail_;
    for (const filter::ExpressionCondition& e : p.conditions.expressionConditions)
        patternsAlone = patternsAlone && filter::expressionVariables(e.text).empty();
    if (patternsAlone)
        for (const std::string& name : filter::conditionVariables(p.conditions)) {
            filter::RuleConditions own;
            for (const filter::RegexCondition& r : p.conditions.regexConditions)
                if (r.variable == name) own.regexConditions.push_back(r);
            c->keptByName_.push_back(resultBinder(p.variables, p.source, own, filter::ResultTrees::None));
        }
    for (std::size_t i : binding->order)
        if (binding->binds[i]) c->order_.push_back(i);
    for (const query::ResultSet* l : p.product->leaves()) {
        c->leaves_.emplace_back();
        c->leaves_.back().leaf = l;
    }
    return c;
}

std::size_t ChoiceConditions::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t x : k) h = (h ^ x) * 0x100000001B3ull;
    return std::size_t(h ^ (h >> 29));
}

filter::Association partBindingsUnder(filter::ResultBinder& binder, Tree& root, const Tree* t) {
    const Tree* kid = t;
    root.kids = &kid;
    root.kidCount = 1;
    EmbeddingEntry alone;
    alone.position = 1;
    alone.tree = &root;
    filter::Association a = binder.partBindings(alone);
    root.kids = nullptr;
    root.kidCount = 0;
    return a;
}

filter::Association ChoiceConditions::partOf(const EmbeddingEntry& e) {
    // The leaf entry alone under the product's root (leafAlone), the root
    // made in place: nothing is kept of it.
    Tree root;
    root.value = ELNode{aloneRootName_, {}};
    return partBindingsUnder(*binder_, root, e.tree);
}

std::uint32_t ChoiceConditions::numberOf(LeafBindings& l, const EmbeddingEntry& e) {
    const std::size_t at = static_cast<std::size_t>(&e - l.leaf->entries().data());
    if (l.numberOf.empty()) l.numberOf.assign(l.leaf->entries().size(), kUnbound);
    if (l.numberOf[at] != kUnbound) return l.numberOf[at];
    filter::Association a = partOf(e);
    // The triples' node numbers and subtrees tell what it binds (a node
    // number carries one name).
    Key content;
    for (const filter::AssocTriple& t : a) {
        content.push_back(std::uint32_t(t.number));
        content.push_back(std::uint32_t(t.subtrees.size()));
        for (const xml::Tree* s : t.subtrees) {
            const auto address = std::uint64_t(reinterpret_cast<std::uintptr_t>(s));
            content.push_back(std::uint32_t(address));
            content.push_back(std::uint32_t(address >> 32));
        }
    }
    auto [it, fresh] = l.numbered.try_emplace(std::move(content), std::uint32_t(l.values.size()));
    if (fresh) l.values.push_back(std::move(a));
    return l.numberOf[at] = it->second;
}

ChoiceConditions::Verdict* ChoiceConditions::keptVerdict() {
    if (key_.empty()) return nullptr;
    const std::uint32_t last = key_.back();
    key_.pop_back();
    if (!haveLastRow_ || key_ != lastPrefix_) {
        auto it = rowOf_.find(key_);
        if (it == rowOf_.end()) {
            if (verdictsKept_ >= kVerdictsKept) {
                key_.push_back(last);
                return nullptr;
            }
            it = rowOf_.emplace(key_, rows_.size()).first;
            rows_.emplace_back();
        }
        lastPrefix_ = key_;
        lastRow_ = it->second;
        haveLastRow_ = true;
    }
    key_.push_back(last);
    std::vector<Verdict>& row = rows_[lastRow_];
    if (last >= row.size()) {
        if (verdictsKept_ + (last + 1 - row.size()) > kVerdictsKept) return nullptr;
        verdictsKept_ += last + 1 - row.size();
        row.resize(last + 1, Verdict::Unknown);
    }
    return &row[last];
}

filter::Association ChoiceConditions::bindings() {
    filter::Association whole;
    for (std::size_t j = 0; j < order_.size(); ++j) {
        const filter::Association& part = leaves_[order_[j]].values[key_[j]];
        whole.insert(whole.end(), part.begin(), part.end());
    }
    return whole;
}

namespace {

// While ChoiceConditions::forEachGroupedChoice lists the choices of its
// `owner`: by leaf, the entry whose part was bound last and that part. The
// listing visits each choice once, and the inner leaf's entries in turn
// under each outer entry, so a choice's parts are bound as it is visited,
// the outer entry's kept while it lasts: no verdict or part is kept per
// entry, and what the listing holds does not grow with the choices visited.
struct ListedParts {
    const ChoiceConditions* owner = nullptr;
    std::vector<const EmbeddingEntry*> entry;
    std::vector<filter::Association> part;
};
thread_local ListedParts* listedParts = nullptr;

}  // namespace

filter::Association ChoiceConditions::listedBindings(const query::ResultSet::Choice& picked) {
    ListedParts& l = *listedParts;
    filter::Association whole;
    for (std::size_t i : order_) {
        if (l.entry[i] != picked[i]) {
            l.part[i] = partOf(*picked[i]);
            l.entry[i] = picked[i];
        }
        whole.insert(whole.end(), l.part[i].begin(), l.part[i].end());
    }
    return whole;
}

bool ChoiceConditions::accepts(const query::ResultSet::Choice& picked) {
    if (listedParts && listedParts->owner == this) {
        ++examined_;
        return binder_->accepts(listedBindings(picked));
    }
    key_.clear();
    for (std::size_t i : order_) key_.push_back(numberOf(leaves_[i], *picked[i]));
    ++examined_;
    Verdict* kept = keptVerdict();
    if (kept && *kept != Verdict::Unknown) return *kept == Verdict::Accepted;
    const bool accepted = binder_->accepts(bindings());
    if (kept) *kept = accepted ? Verdict::Accepted : Verdict::Refused;
    return accepted;
}

std::optional<std::vector<query::NodeBinding>> ChoiceConditions::printedBindings(const query::ResultSet::Choice& picked) {
    if (listedParts && listedParts->owner == this) {
        ++examined_;
        return binder_->printedBindingsOf(listedBindings(picked));
    }
    key_.clear();
    for (std::size_t i : order_) key_.push_back(numberOf(leaves_[i], *picked[i]));
    Verdict* kept = keptVerdict();
    ++examined_;
    if (kept && *kept == Verdict::Refused) return std::nullopt;
    std::optional<std::vector<query::NodeBinding>> printed = binder_->printedBindingsOf(bindings());
    if (kept) *kept = printed ? Verdict::Accepted : Verdict::Refused;
    return printed;
}

namespace {

using query::ResultCount;

// Sums and products of counts that nothing may print: they stop at the
// largest count instead of ending the run, and a count taken from them is
// checked where it is used.
ResultCount cappedAdd(ResultCount a, ResultCount b) {
    const ResultCount most = ~ResultCount(0);
    return a > most - b ? most : a + b;
}
ResultCount cappedMultiply(ResultCount a, ResultCount b) {
    const ResultCount most = ~ResultCount(0);
    return a != 0 && b > most / a ? most : a * b;
}
// A capped count where it is used: one that stopped ends the run.
ResultCount uncapped(ResultCount n) { return n == ~ResultCount(0) ? query::checkedAdd(n, 1) : n; }

// The cost counts of the costs given (each with the matches it stands
// for), ascending by cost.
query::CostCounts mergedCosts(std::vector<std::pair<std::int64_t, ResultCount>> costs) {
    std::sort(costs.begin(), costs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    query::CostCounts out;
    for (const auto& [c, n] : costs) {
        if (out.empty() || out.back().first != c) out.emplace_back(c, 0);
        out.back().second = cappedAdd(out.back().second, n);
    }
    return out;
}

// The cost counts of every choice of one entry of each list (costs not
// negative) whose cost is within the limit, ascending by cost.
query::CostCounts combinedWithin(const std::vector<const query::CostCounts*>& lists, std::int64_t limit) {
    if (limit < 0) return {};
    query::CostCounts out{{0, 1}};
    for (const query::CostCounts* list : lists) {
        std::map<std::int64_t, ResultCount> next;
        for (const auto& [c1, n1] : out)
            for (const auto& [c2, n2] : *list) {
                if (c2 > limit - c1) break;
                ResultCount& slot = next[c1 + c2];
                slot = cappedAdd(slot, cappedMultiply(n1, n2));
            }
        out.assign(next.begin(), next.end());
        if (out.empty()) break;
    }
    return out;
}

// The key of a leaf entry's bindings by what the conditions read of them:
// the triples of the names they read in order (node number and subtrees),
// and whether there are others (a check stops early on no triple at all).
// A text, or an element without children or attributes, reads as its
// label's first component alone, both for its tested text and for its
// value; any other subtree stands for itself.
void verdictKey(const filter::Association& a, const std::unordered_set<std::string>& namesRead, std::string& key) {
    key.clear();
    bool others = false;
    for (const filter::AssocTriple& t : a) {
        if (!namesRead.count(t.name)) {
            others = true;
            continue;
        }
        appendConditionKey(key, t);
    }
    key += others ? 'O' : '-';
}

// A group of a leaf's entries for ChoiceConditions::tally: those that bind
// alike what the conditions read.
struct TallyGroup {
    filter::Association part;  // what its first entry binds
    ResultCount weight = 0;    // its entries, or the matches they stand for
    ResultCount zero = 0;      // of those, of cost 0
    query::CostCounts costs;   // under a bound
};

// A lone comparison `E1 op E2` (no other condition) whose sides read one
// name each, two different names: the names (left side first), its shape,
// and whether it is `A = B` of the two names alone, which is paired by the
// classes of its values; every other is paired by the values sorted.
struct LoneComparison {
    std::string names[2];
    filter::ExpComparison shape;
    std::string text;
    std::vector<std::string> textNames;  // as the condition names them
    bool byClass = false;
};
std::optional<LoneComparison> loneComparison(const filter::RuleConditions& c) {
    if (!c.regexConditions.empty() || c.expressionConditions.size() != 1) return std::nullopt;
    const std::string& text = c.expressionConditions.front().text;
    const std::vector<std::string> names = filter::expressionVariables(text);
    if (names.size() != 2) return std::nullopt;
    filter::ExpCondition condition(text, names);
    const std::optional<filter::ExpComparison> shape = condition.comparison();
    if (!shape || shape->left.size() != 1 || shape->right.size() != 1) return std::nullopt;
    LoneComparison out{{names[shape->left.front()], names[shape->right.front()]}, *shape, text, names, false};
    if (out.names[0] == out.names[1]) return std::nullopt;
    out.byClass = shape->textual && shape->op == filter::ExpTokenKind::TokenEq;
    return out;
}

// The conditions split into a lone comparison of two names and conditions
// that each read names bound in one leaf alone (by query node number, as
// `firsts` places the variables), a leaf that binds in a joined entry
// (`order`), none of them a name the comparison reads. Each condition
// changes only the triples of the names it reads, so an entry is accepted
// exactly when each leaf's part passes that leaf's own conditions and the
// whole entry passes the comparison. A pattern over a name the comparison
// reads, bound in one leaf, is a leaf's own too (also in byLeaf, where its
// check wants the name bound): patterns run before any expression and keep
// or drop each value of their name's triples by itself, so the leaf's part
// narrowed by it (`narrowByLeaf`) holds the values the comparison reads.
// Absent for every other shape, and where no condition is a leaf's own.
struct LocalConditions {
    LoneComparison comparison;
    std::vector<filter::RuleConditions> byLeaf;        // by leaf
    std::vector<filter::RuleConditions> narrowByLeaf;  // by leaf: patterns over a compared name
};
std::optional<LocalConditions> localConditions(const filter::RuleConditions& c, const query::VariableList& variables,
                                               const std::vector<std::int64_t>& firsts, const std::vector<std::size_t>& order) {
    if (firsts.empty()) return std::nullopt;
    // The leaf of each name bound in one leaf that binds; kShared for a
    // name bound in two, or in a query the product left out.
    constexpr std::size_t kShared = std::size_t(-1);
    std::vector<bool> binds(firsts.size(), false);
    for (std::size_t i : order) binds[i] = true;
    std::unordered_map<std::string, std::size_t> leafOf;
    for (const auto& [numberText, name] : variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        const std::size_t leaf = after == firsts.begin() ? kShared : std::size_t(after - firsts.begin()) - 1;
        auto [it, fresh] = leafOf.emplace(filter::associationName(name), leaf);
        if (!fresh && it->second != leaf) it->second = kShared;
    }
    // The one leaf whose own condition reads these names, or nothing.
    auto ownLeaf = [&](const std::vector<std::string>& names) -> std::optional<std::size_t> {
        std::optional<std::size_t> leaf;
        for (const std::string& n : names) {
            auto it = leafOf.find(n);
            if (it == leafOf.end() || it->second == kShared || !binds[it->second] || (leaf && *leaf != it->second))
                return std::nullopt;
            leaf = it->second;
        }
        return leaf;
    };
    LocalConditions out;
    out.byLeaf.resize(firsts.size());
    out.narrowByLeaf.resize(firsts.size());
    filter::RuleConditions rest;
    std::unordered_set<std::string> ownNames;  // read by a leaf's own expression
    std::vector<std::pair<std::size_t, const filter::RegexCondition*>> ownPatterns;
    bool any = false;
    for (const filter::RegexCondition& r : c.regexConditions) {
        if (const std::optional<std::size_t> leaf = ownLeaf({r.variable})) {
            ownPatterns.emplace_back(*leaf, &r);
            any = true;
        } else {
            rest.regexConditions.push_back(r);
        }
    }
    for (const filter::ExpressionCondition& e : c.expressionConditions) {
        const std::vector<std::string> names = filter::expressionVariables(e.text);
        const std::optional<std::size_t> leaf = names.empty() ? std::nullopt : ownLeaf(names);
        if (!leaf) {
            rest.expressionConditions.push_back(e);
            continue;
        }
        out.byLeaf[*leaf].expressionConditions.push_back(e);
        ownNames.insert(names.begin(), names.end());
        any = true;
    }
    if (!any) return std::nullopt;
    std::optional<LoneComparison> lone = loneComparison(rest);
    if (!lone || ownNames.count(lone->names[0]) || ownNames.count(lone->names[1])) return std::nullopt;
    for (const auto& [leaf, r] : ownPatterns) {
        out.byLeaf[leaf].regexConditions.push_back(*r);
        if (r->variable == lone->names[0] || r->variable == lone->names[1]) out.narrowByLeaf[leaf].regexConditions.push_back(*r);
    }
    out.comparison = std::move(*lone);
    return out;
}

// The key of a leaf entry's bindings under a lone comparison of two names
// (LoneComparison): as verdictKey, but of each name's later triples only
// the node numbers, since the comparison reads the first triple of each
// name and the check past it only their numbers. Ties that differ only in
// what a later triple binds thus fall into one group.
void comparedKey(const filter::Association& a, const LoneComparison& lone, std::string& key) {
    key.clear();
    bool others = false, seen[2] = {false, false};
    for (const filter::AssocTriple& t : a) {
        const int k = t.name == lone.names[0] ? 0 : t.name == lone.names[1] ? 1 : -1;
        if (k < 0) {
            others = true;
            continue;
        }
        if (seen[k]) {
            key += char('0' + k);
            appendNumber(key, std::uint64_t(t.number));
            continue;
        }
        seen[k] = true;
        appendConditionKey(key, t);
    }
    key += others ? 'O' : '-';
}

// The tally of combinations of one group of each of two leaves (the rest
// one group each) under a lone comparison of two names (LoneComparison)
// that cannot fail, in time with the groups rather than with every pair:
// under `A = B`, the pairs whose values meet are found by the classes under
// `=` of the values it reads; under any other, by the values sorted.
//
// The verdict on a combination follows from which triples of the two names
// its leaves' parts hold (their node numbers: the comparison reads each
// name's first triple, and the check drops a refused triple and repeated
// numbers, then wants every name bound) and from whether the comparison
// holds for the two triples read (for `=`, whether they share a class). So
// the groups of each leaf are sorted by those numbers (their shape), the
// verdict of each pair of shapes is taken once for a pair that holds and
// once for another from the binder itself, and the groups of the inner
// leaf that hold with a group of the outer one are found from the values it
// reads.
//
// Some value of one side stands in relation to some value of the other
// exactly when one side's least value does to the other's greatest (or
// greatest to least, as the relation goes): a triple's values read as one
// key of each kind. `A op B` compares two numbers as numbers and a pair
// with a word by text; a triple whose values are numbers and words at once
// leaves that shape (nothing is counted: the caller walks the pairs). A
// side that is an expression of its name reads the numbers alone, each
// through the expression (a NaN never compares); under `=`, a triple with
// several values of it leaves the shape too.
class ComparedGroupTally {
public:
    struct Sums {
        ResultCount accepted = 0, within = 0, costZero = 0;
    };

    ComparedGroupTally(const std::vector<std::vector<TallyGroup>>& groups, const std::vector<std::size_t>& order,
                       std::size_t outer, std::size_t inner, const LoneComparison& comparison, filter::ResultBinder& binder,
                       std::size_t& examined)
        : groups_(groups), order_(order), outer_(outer), inner_(inner), binder_(binder), examined_(examined) {
        names_[0] = comparison.names[0];
        names_[1] = comparison.names[1];
        byClass_ = comparison.byClass;
        textual_ = comparison.shape.textual;
        relation_ = relationOf(comparison.shape.op);
        if (!textual_) condition_.emplace(comparison.text, comparison.textNames);
    }

    // Nothing where some weight or count of the other leaves stopped at the
    // largest count, or some value read leaves the shape counted (the
    // caller counts pair by pair).
    std::optional<Sums> run(ResultCount others, ResultCount othersZero, std::optional<std::int64_t> costBound,
                            const query::CostCounts& othersWithin) {
        const ResultCount most = ~ResultCount(0);
        if (others == most || othersZero == most) return std::nullopt;
        for (const auto& [c, n] : othersWithin)
            if (n == most) return std::nullopt;
        costBound_ = costBound;
        othersWithin_ = &othersWithin;
        read(outer_, outerGroups_);
        read(inner_, innerGroups_);
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (order_[i] != outer_ && order_[i] != inner_) {
                const filter::Association& part = groups_[order_[i]][0].part;
                readTriples(part, constants_.emplace_back());
            }
        if (outOfShape_) return std::nullopt;
        if (!byClass_) rankTexts();
        shape(outer_, outerGroups_, outerShapes_);
        shape(inner_, innerGroups_, innerShapes_);
        for (const Shape& s : innerShapes_) {
            if (s.weight == most || s.zero == most) return std::nullopt;
            for (const query::CostCounts* costs : {&s.costs, &s.meetAloneCosts})
                for (const auto& [c, n] : *costs)
                    if (n == most) return std::nullopt;
        }
        stamp_.assign(innerGroups_.size(), 0);
        Sums out;
        for (std::uint32_t g1 = 0; g1 < outerGroups_.size(); ++g1) {
            ++round_;
            for (std::uint32_t s2 = 0; s2 < innerShapes_.size(); ++s2) addPairs(g1, s2, others, othersZero, out);
        }
        return out;
    }

    // For a listing: reads the groups as run() does, with no count kept.
    // False where some value read leaves the shape, or where the comparison
    // is not `A = B` of the two names (the inner groups that meet an outer
    // one are then not found by class).
    bool prepareListing() {
        listing_ = true;
        costBound_ = std::nullopt;
        othersWithin_ = &noCosts_;
        read(outer_, outerGroups_);
        read(inner_, innerGroups_);
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (order_[i] != outer_ && order_[i] != inner_) readTriples(groups_[order_[i]][0].part, constants_.emplace_back());
        if (outOfShape_ || !byClass_) return false;
        shape(outer_, outerGroups_, outerShapes_);
        shape(inner_, innerGroups_, innerShapes_);
        stamp_.assign(innerGroups_.size(), 0);
        return true;
    }

    // For a listing prepared by prepareListing: appends to `out` the inner
    // groups whose combination with the outer group g1 the conditions
    // accept, shape by shape, as addPairs finds them. The work grows with
    // the groups appended and with those whose values meet g1's.
    void acceptedInner(std::uint32_t g1, std::vector<std::uint32_t>& out) {
        const LeafGroup& l1 = outerGroups_[g1];
        for (std::uint32_t s2 = 0; s2 < innerShapes_.size(); ++s2) {
            const Shape& s = innerShapes_[s2];
            const std::uint32_t any2 = s.groups.front();
            const LeafGroup& l2 = innerGroups_[any2];
            const Source a = sourceOf(0, l1, l2), b = sourceOf(1, l1, l2);
            auto first = [&] { return any2; };
            auto all = [&] { out.insert(out.end(), s.groups.begin(), s.groups.end()); };
            if (a.from == From::Nowhere || b.from == From::Nowhere) {
                if (shapeVerdict(g1, s2, false, first)) all();
                continue;
            }
            if (a.from != From::Inner && b.from != From::Inner) {
                if (shapeVerdict(g1, s2, holdsFor(readFrom(a, l1, l2), readFrom(b, l1, l2)), first)) all();
                continue;
            }
            if (a.from == From::Inner && b.from == From::Inner) {
                for (const bool meets : {true, false}) {
                    const std::vector<std::uint32_t>& kind = s.byOwnMeeting[meets ? 1 : 0];
                    if (!kind.empty() && shapeVerdict(g1, s2, meets, [&] { return kind.front(); }))
                        out.insert(out.end(), kind.begin(), kind.end());
                }
                continue;
            }
            // One name read in the inner group: the groups that meet the
            // other's classes, stamped, and those apart.
            const int k = a.from == From::Inner ? 0 : 1;
            const Read& otherRead = readFrom(k == 0 ? b : a, l1, l2);
            ++round_;
            meeting_.clear();
            for (std::uint64_t x : classesOf(otherRead.first[1 - k])) {
                auto it = s.byClass[k].find(x);
                if (it == s.byClass[k].end()) continue;
                for (std::uint32_t g2 : it->second)
                    if (stamp_[g2] != round_) {
                        stamp_[g2] = round_;
                        meeting_.push_back(g2);
                    }
            }
            if (!meeting_.empty() && shapeVerdict(g1, s2, true, [&] { return meeting_.front(); }))
                out.insert(out.end(), meeting_.begin(), meeting_.end());
            if (meeting_.size() == s.groups.size()) continue;
            auto apart = [&] {
                for (std::uint32_t g2 : s.groups)
                    if (stamp_[g2] != round_) return g2;
                throw InternalError("ComparedGroupTally: no group apart");
            };
            if (shapeVerdict(g1, s2, false, apart))
                for (std::uint32_t g2 : s.groups)
                    if (stamp_[g2] != round_) out.push_back(g2);
        }
    }

private:
    // What one triple's values give the comparison (not under `=` of two
    // names): none (it never holds), numbers (a number key, and under
    // `A op B` a text key too), or words (a text key).
    struct SideKey {
        enum class Kind : std::uint8_t { None, Numbers, Words } kind = Kind::None;
        float number = 0;
        int text = 0;  // a value number (ConditionValues), its rank once texts are ranked
    };
    // A run of one of the pools the reads of every group share (a group
    // holds one or two numbers and classes of each name: a vector of its
    // own would weigh several times what it holds).
    struct Run {
        std::uint32_t start = 0, count = 0;
        bool empty() const { return count == 0; }
    };
    // What a part holds of the two names: for each, the node numbers of
    // its triples (a run of numberPool_) and what its first triple's values
    // read as (the classes under `=` of two names, a run of classPool_,
    // else the key).
    struct Read {
        Run numbers[2];
        Run first[2];
        SideKey key[2];
    };
    // Keys sorted, with the running sums of their weights.
    template <class K>
    struct SortedKeys {
        std::vector<K> keys;
        std::vector<ResultCount> sums{0};
        // The weight of the keys y with x r y.
        ResultCount related(K x, Relation r) const {
            auto lo = keys.begin(), hi = keys.end();
            switch (r) {
                case Relation::Less: lo = std::upper_bound(keys.begin(), keys.end(), x); break;
                case Relation::LessEqual: lo = std::lower_bound(keys.begin(), keys.end(), x); break;
                case Relation::Greater: hi = std::lower_bound(keys.begin(), keys.end(), x); break;
                case Relation::GreaterEqual: hi = std::upper_bound(keys.begin(), keys.end(), x); break;
                default: std::tie(lo, hi) = std::equal_range(keys.begin(), keys.end(), x); break;
            }
            return sums[std::size_t(hi - keys.begin())] - sums[std::size_t(lo - keys.begin())];
        }
    };
    // The keys of some inner groups by kind, each weighing its group's
    // entries (or some of them: those of cost 0, those of one cost).
    struct KeyedGroups {
        SortedKeys<float> numbers;
        SortedKeys<std::uint32_t> wordTexts, numberTexts;
    };
    // The inner groups of a shape keyed by one name's first triple: all
    // their entries, those of cost 0, and under a bound those of each cost.
    struct ShapeKeys {
        KeyedGroups all, zero;
        std::vector<std::pair<std::int64_t, KeyedGroups>> byCost;
    };
    // The groups of a leaf that hold the triples of the two names at the
    // same nodes.
    struct Shape {
        std::vector<std::uint32_t> groups;
        ResultCount weight = 0, zero = 0;
        // Of the groups whose own triples of the two names hold together.
        ResultCount meetAloneWeight = 0, meetAloneZero = 0;
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byClass[2];  // by a class of each name's first triple
        query::CostCounts costs, meetAloneCosts;                                   // the groups' costs merged (under a bound)
        std::unique_ptr<ShapeKeys> keys[2];                                        // by name, made when first searched
        // For a listing: its groups whose own triples of the two names do
        // not hold together, and those that do.
        std::vector<std::uint32_t> byOwnMeeting[2];
    };
    struct LeafGroup {
        Read read;
        std::uint32_t shape = 0;
        bool meetsAlone = false;  // the comparison holds for its own triples of the two names
    };
    // Where the comparison reads each name in a combination: the outer
    // leaf, the inner one, a leaf of one group (by its place in constants_),
    // or nowhere.
    enum class From : std::uint8_t { Outer, Inner, Constant, Nowhere };
    struct Source {
        From from = From::Nowhere;
        std::size_t constant = 0;
    };

    // Numbers (float) and ranked texts (std::uint32_t) alike.
    template <typename Value>
    static bool related(Value x, Relation r, Value y) {
        switch (r) {
            case Relation::Less: return x < y;
            case Relation::LessEqual: return x <= y;
            case Relation::Greater: return x > y;
            case Relation::GreaterEqual: return x >= y;
            default: return x == y;
        }
    }

    // Whether the comparison holds for some value of the left triple and
    // some of the right one (texts ranked).
    bool holds(const SideKey& left, const SideKey& right) const {
        using Kind = SideKey::Kind;
        if (left.kind == Kind::None || right.kind == Kind::None) return false;
        if (left.kind == Kind::Numbers && right.kind == Kind::Numbers) return related(left.number, relation_, right.number);
        return textual_ && related(std::uint32_t(left.text), relation_, std::uint32_t(right.text));
    }
    bool holdsFor(const Read& left, const Read& right) const {
        return byClass_ ? meet(classesOf(left.first[0]), classesOf(right.first[1])) : holds(left.key[0], right.key[1]);
    }

    std::span<const std::int64_t> numbersOf(const Run& r) const { return {numberPool_.data() + r.start, r.count}; }
    std::span<const std::uint64_t> classesOf(const Run& r) const { return {classPool_.data() + r.start, r.count}; }
    std::vector<std::int64_t> numberList(const Run& r) const {
        const std::span<const std::int64_t> numbers = numbersOf(r);
        return {numbers.begin(), numbers.end()};
    }

    // The key of name k's triple (the left side's for k = 0).
    SideKey keyOf(const xml::TreeList& subtrees, int k) {
        using Kind = SideKey::Kind;
        SideKey key;
        std::vector<int> ids;
        ids.reserve(subtrees.size());
        for (const Tree* s : subtrees) ids.push_back(values_.idOf(s));
        const bool least = (relation_ == Relation::Less || relation_ == Relation::LessEqual) == (k == 0);
        bool any = false;
        if (textual_) {
            std::size_t numbers = 0;
            for (int id : ids) {
                const filter::ExpValue& v = values_.value(id);
                if (v.isNumber) {
                    key.number = numbers == 0 ? v.number
                                 : least      ? std::min(key.number, v.number)
                                              : std::max(key.number, v.number);
                    ++numbers;
                }
                if (!any || (least ? v.text < values_.value(key.text).text : values_.value(key.text).text < v.text))
                    key.text = id;
                any = true;
            }
            if (!any) return key;
            if (numbers != 0 && numbers != ids.size()) outOfShape_ = true;
            key.kind = numbers != 0 ? Kind::Numbers : Kind::Words;
            return key;
        }
        for (int id : ids) {
            const filter::ExpValue v = values_.value(id);
            if (!v.isNumber) continue;
            const filter::ExpValue* one[] = {&v};
            const float x = condition_->sideValue(k == 0, one);
            if (x != x) continue;
            if (!any)
                key.number = x;
            else if (relation_ == Relation::Equal && !(x == key.number))
                outOfShape_ = true;
            else if (least ? x < key.number : key.number < x)
                key.number = x;
            any = true;
        }
        if (any) key.kind = Kind::Numbers;
        return key;
    }

    void readTriples(const filter::Association& a, Read& r) {
        for (int k = 0; k < 2; ++k) {
            readNumbers_[k].clear();
            readClasses_[k].clear();
        }
        for (const filter::AssocTriple& t : a)
            for (int k = 0; k < 2; ++k) {
                if (t.name != names_[k]) continue;
                if (readNumbers_[k].empty()) {
                    if (byClass_) {
                        std::vector<std::uint64_t>& first = readClasses_[k];
                        for (const Tree* s : t.subtrees) first.push_back(equalClass(values_, values_.idOf(s)));
                        std::sort(first.begin(), first.end());
                        first.erase(std::unique(first.begin(), first.end()), first.end());
                    } else {
                        r.key[k] = keyOf(t.subtrees, k);
                    }
                }
                readNumbers_[k].push_back(t.number);
            }
        for (int k = 0; k < 2; ++k) {
            r.numbers[k] = pooled(numberPool_, readNumbers_[k]);
            r.first[k] = pooled(classPool_, readClasses_[k]);
        }
    }

    template <class T>
    static Run pooled(std::vector<T>& pool, const std::vector<T>& items) {
        if (pool.size() + items.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        const Run run{std::uint32_t(pool.size()), std::uint32_t(items.size())};
        pool.insert(pool.end(), items.begin(), items.end());
        return run;
    }

    void read(std::size_t leaf, std::vector<LeafGroup>& out) {
        const std::vector<TallyGroup>& gs = groups_[leaf];
        out.resize(gs.size());
        for (std::uint32_t g = 0; g < gs.size(); ++g) readTriples(gs[g].part, out[g].read);
    }

    // The text keys read, ranked by text: equal ranks for equal texts.
    void rankTexts() {
        std::vector<int> ids;
        auto collect = [&](const Read& r) {
            for (const SideKey& k : r.key)
                if (k.kind != SideKey::Kind::None) ids.push_back(k.text);
        };
        for (const LeafGroup& l : outerGroups_) collect(l.read);
        for (const LeafGroup& l : innerGroups_) collect(l.read);
        for (const Read& r : constants_) collect(r);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::vector<std::string_view> texts;
        texts.reserve(ids.size());
        for (int id : ids) texts.push_back(values_.value(id).text);
        std::vector<std::uint32_t> byText(ids.size());
        std::iota(byText.begin(), byText.end(), std::uint32_t(0));
        std::sort(byText.begin(), byText.end(), [&](std::uint32_t x, std::uint32_t y) { return texts[x] < texts[y]; });
        std::unordered_map<int, std::uint32_t> rank;
        rank.reserve(ids.size());
        std::uint32_t next = 0;
        for (std::size_t i = 0; i < byText.size(); ++i) {
            if (i != 0 && texts[byText[i - 1]] < texts[byText[i]]) ++next;
            rank.emplace(ids[byText[i]], next);
        }
        auto ranked = [&](Read& r) {
            for (SideKey& k : r.key)
                if (k.kind != SideKey::Kind::None) k.text = int(rank.at(k.text));
        };
        for (LeafGroup& l : outerGroups_) ranked(l.read);
        for (LeafGroup& l : innerGroups_) ranked(l.read);
        for (Read& r : constants_) ranked(r);
    }

    void shape(std::size_t leaf, std::vector<LeafGroup>& out, std::vector<Shape>& shapes) {
        std::map<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>, std::uint32_t> shapeOf;
        const std::vector<TallyGroup>& gs = groups_[leaf];
        for (std::uint32_t g = 0; g < gs.size(); ++g) {
            LeafGroup& l = out[g];
            l.meetsAlone = holdsFor(l.read, l.read);
            auto [at, fresh] = shapeOf.try_emplace(std::make_pair(numberList(l.read.numbers[0]), numberList(l.read.numbers[1])),
                                                   std::uint32_t(shapes.size()));
            if (fresh) shapes.emplace_back();
            l.shape = at->second;
            // Only the inner leaf's shapes are searched: of an outer group,
            // its shape's number is all that is read.
            if (leaf != inner_) continue;
            Shape& s = shapes[l.shape];
            s.groups.push_back(g);
            s.weight = cappedAdd(s.weight, gs[g].weight);
            s.zero = cappedAdd(s.zero, gs[g].zero);
            if (listing_) s.byOwnMeeting[l.meetsAlone ? 1 : 0].push_back(g);
            if (l.meetsAlone) {
                s.meetAloneWeight = cappedAdd(s.meetAloneWeight, gs[g].weight);
                s.meetAloneZero = cappedAdd(s.meetAloneZero, gs[g].zero);
            }
            if (byClass_)
                for (int k = 0; k < 2; ++k)
                    for (std::uint64_t x : classesOf(l.read.first[k])) s.byClass[k][x].push_back(g);
        }
        if (costBound_ && leaf == inner_)
            for (Shape& s : shapes) {
                std::vector<std::pair<std::int64_t, ResultCount>> costs, meetAlone;
                for (std::uint32_t g : s.groups) {
                    costs.insert(costs.end(), gs[g].costs.begin(), gs[g].costs.end());
                    if (out[g].meetsAlone) meetAlone.insert(meetAlone.end(), gs[g].costs.begin(), gs[g].costs.end());
                }
                s.costs = mergedCosts(std::move(costs));
                s.meetAloneCosts = mergedCosts(std::move(meetAlone));
            }
    }

    // Where the comparison reads name k under shapes of the two leaves: the
    // first leaf in the binding order that holds a triple of it.
    Source sourceOf(int k, const LeafGroup& g1, const LeafGroup& g2) const {
        std::size_t c = 0;
        for (std::size_t i : order_) {
            if (i == outer_) {
                if (!g1.read.numbers[k].empty()) return Source{From::Outer, 0};
            } else if (i == inner_) {
                if (!g2.read.numbers[k].empty()) return Source{From::Inner, 0};
            } else {
                if (!constants_[c].numbers[k].empty()) return Source{From::Constant, c};
                ++c;
            }
        }
        return Source{};
    }

    const Read& readFrom(const Source& s, const LeafGroup& g1, const LeafGroup& g2) const {
        if (s.from == From::Outer) return g1.read;
        if (s.from == From::Inner) return g2.read;
        return constants_[s.constant];
    }

    // The binder's verdict on the combination of the two groups, the other
    // leaves' one group each, checked as the walk over the groups checks it.
    bool verdictOf(std::uint32_t g1, std::uint32_t g2) {
        filter::Association whole;
        for (std::size_t i : order_) {
            const filter::Association& part = groups_[i][i == outer_ ? g1 : i == inner_ ? g2 : 0].part;
            whole.insert(whole.end(), part.begin(), part.end());
        }
        ++examined_;
        return binder_.accepts(std::move(whole));
    }

    // The verdict for the shape of g1 and the inner shape s2 where the
    // comparison holds or not, taken once, from g1 and the inner group
    // `pick` gives (one of that shape that holds with g1 so).
    bool shapeVerdict(std::uint32_t g1, std::uint32_t s2, bool meets, const std::function<std::uint32_t()>& pick) {
        const std::uint64_t key = (std::uint64_t(outerGroups_[g1].shape) * innerShapes_.size() + s2) * 2 + (meets ? 1 : 0);
        auto [at, fresh] = verdicts_.try_emplace(key, false);
        if (fresh) at->second = verdictOf(g1, pick());
        return at->second;
    }

    // How many choices of a group of costs `costs` and of the other leaves
    // are within the bound.
    ResultCount withinOf(const query::CostCounts& first, const query::CostCounts& second) const {
        ResultCount out = 0;
        if (!costBound_ || othersWithin_->empty()) return 0;
        for (const auto& [cost, m] : combinedWithin({&first, &second}, *costBound_)) {
            auto fits = std::upper_bound(othersWithin_->begin(), othersWithin_->end(), *costBound_ - cost,
                                         [](std::int64_t x, const auto& c) { return x < c.first; });
            if (fits == othersWithin_->begin()) continue;
            out = query::checkedAdd(out, query::checkedMultiply(uncapped(m), std::prev(fits)->second));
        }
        return out;
    }

    // The sums of the pairs of g1 with the inner groups of shape s2 that
    // the conditions accept.
    void addPairs(std::uint32_t g1, std::uint32_t s2, ResultCount others, ResultCount othersZero, Sums& out) {
        const LeafGroup& l1 = outerGroups_[g1];
        const TallyGroup& t1 = groups_[outer_][g1];
        Shape& s = innerShapes_[s2];
        const std::uint32_t any2 = s.groups.front();
        const LeafGroup& l2 = innerGroups_[any2];
        const Source a = sourceOf(0, l1, l2), b = sourceOf(1, l1, l2);
        auto first = [&] { return any2; };
        // The inner groups counted, by weight, zero weight and costs.
        auto add = [&](ResultCount weight, ResultCount zero, ResultCount within) {
            if (weight == 0) return;
            out.accepted = query::checkedAdd(
                out.accepted, query::checkedMultiply(query::checkedMultiply(uncapped(others), uncapped(t1.weight)), weight));
            out.costZero = query::checkedAdd(
                out.costZero, query::checkedMultiply(query::checkedMultiply(uncapped(othersZero), uncapped(t1.zero)), zero));
            out.within = query::checkedAdd(out.within, within);
        };
        if (a.from == From::Nowhere || b.from == From::Nowhere) {
            if (shapeVerdict(g1, s2, false, first)) add(s.weight, s.zero, withinOf(t1.costs, s.costs));
            return;
        }
        if (a.from != From::Inner && b.from != From::Inner) {
            const bool meets = holdsFor(readFrom(a, l1, l2), readFrom(b, l1, l2));
            if (shapeVerdict(g1, s2, meets, first)) add(s.weight, s.zero, withinOf(t1.costs, s.costs));
            return;
        }
        if (a.from == From::Inner && b.from == From::Inner) {
            // The inner groups whose own triples hold together, and the others.
            const ResultCount within = withinOf(t1.costs, s.meetAloneCosts);
            if (s.meetAloneWeight != 0 && verdictWhere(g1, s2, true)) add(s.meetAloneWeight, s.meetAloneZero, within);
            if (s.meetAloneWeight != s.weight && verdictWhere(g1, s2, false))
                add(s.weight - s.meetAloneWeight, s.zero - s.meetAloneZero, withinOf(t1.costs, s.costs) - within);
            return;
        }
        // One name read in the inner group, the other elsewhere: the inner
        // groups that hold with it are found from its values. Where the
        // other is read in a leaf of one group, they are the same for every
        // outer group, found once.
        const int k = a.from == From::Inner ? 0 : 1;
        const Source& other = k == 0 ? b : a;
        const Read& otherRead = readFrom(other, l1, l2);
        Meeting local;
        const Meeting* m = &local;
        if (other.from == From::Constant) {
            auto [at, fresh] = constantMeeting_.try_emplace(std::uint64_t(s2) * 2 + std::uint64_t(k));
            if (fresh) {
                ++round_;
                at->second = meetingOf(s, k, otherRead, true);
            }
            m = &at->second;
        } else {
            local = meetingOf(s, k, otherRead, false);
        }
        const ResultCount within = withinOf(t1.costs, m->costs);
        if (m->weight != 0 && shapeVerdict(g1, s2, true, [&] { return m->meeting ? *m->meeting : found(s, k, otherRead, true); }))
            add(m->weight, m->zero, within);
        if (m->weight == s.weight) return;
        // Some inner group of the shape does not hold with g1: the first found.
        auto apart = [&] {
            if (m->apart) return *m->apart;
            if (!byClass_) return found(s, k, otherRead, false);
            for (std::uint32_t g2 : s.groups)
                if (stamp_[g2] != round_) return g2;
            throw InternalError("ComparedGroupTally: no group apart");
        };
        if (shapeVerdict(g1, s2, false, apart)) add(s.weight - m->weight, s.zero - m->zero, withinOf(t1.costs, s.costs) - within);
    }

    // Whether the comparison holds for an inner group reading name k and
    // another part reading the other name.
    bool holdsWithInner(const Read& inner, int k, const Read& other) const {
        return k == 0 ? holdsFor(inner, other) : holdsFor(other, inner);
    }

    // The first inner group of the shape for which the comparison holds with
    // `other` (or does not).
    std::uint32_t found(const Shape& s, int k, const Read& other, bool meets) const {
        for (std::uint32_t g2 : s.groups)
            if (holdsWithInner(innerGroups_[g2].read, k, other) == meets) return g2;
        throw InternalError("ComparedGroupTally: no group of the kind");
    }

    // The inner groups of a shape for which the comparison holds with the
    // other name read in `other`: their weights and costs; under `=` of two
    // names one of them, and with `apart` one of the shape's other groups
    // too (elsewhere found when needed).
    struct Meeting {
        ResultCount weight = 0, zero = 0;
        query::CostCounts costs;
        std::optional<std::uint32_t> meeting, apart;
    };
    Meeting meetingOf(Shape& s, int k, const Read& other, bool apart) {
        if (!byClass_) return relatedOf(s, k, other);
        Meeting out;
        std::vector<std::pair<std::int64_t, ResultCount>> costs;
        for (std::uint64_t x : classesOf(other.first[1 - k])) {
            auto it = s.byClass[k].find(x);
            if (it == s.byClass[k].end()) continue;
            for (std::uint32_t g2 : it->second) {
                if (stamp_[g2] == round_) continue;
                stamp_[g2] = round_;
                if (!out.meeting) out.meeting = g2;
                const TallyGroup& t2 = groups_[inner_][g2];
                out.weight = query::checkedAdd(out.weight, t2.weight);
                out.zero = query::checkedAdd(out.zero, t2.zero);
                if (costBound_) costs.insert(costs.end(), t2.costs.begin(), t2.costs.end());
            }
        }
        out.costs = mergedCosts(std::move(costs));
        if (apart && out.weight != s.weight)
            for (std::uint32_t g2 : s.groups)
                if (stamp_[g2] != round_) {
                    out.apart = g2;
                    break;
                }
        return out;
    }

    // The inner groups of a shape keyed by name k's first triple.
    const ShapeKeys& keysOf(Shape& s, int k) {
        if (s.keys[k]) return *s.keys[k];
        using Kind = SideKey::Kind;
        struct Pending {
            std::vector<std::pair<float, ResultCount>> numbers;
            std::vector<std::pair<std::uint32_t, ResultCount>> wordTexts, numberTexts;
        };
        auto push = [](Pending& p, const SideKey& key, ResultCount w) {
            if (w == 0 || key.kind == Kind::None) return;
            if (key.kind == Kind::Numbers) {
                p.numbers.emplace_back(key.number, w);
                if (std::uint32_t(key.text) != kNoText) p.numberTexts.emplace_back(std::uint32_t(key.text), w);
            } else {
                p.wordTexts.emplace_back(std::uint32_t(key.text), w);
            }
        };
        auto sorted = [](auto& list, auto& into) {
            std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            into.keys.reserve(list.size());
            into.sums.reserve(list.size() + 1);
            for (const auto& [key, w] : list) {
                into.keys.push_back(key);
                into.sums.push_back(cappedAdd(into.sums.back(), w));
            }
        };
        auto made = [&](Pending& p) {
            KeyedGroups g;
            sorted(p.numbers, g.numbers);
            sorted(p.wordTexts, g.wordTexts);
            sorted(p.numberTexts, g.numberTexts);
            return g;
        };
        Pending all, zero;
        std::map<std::int64_t, Pending> byCost;
        for (std::uint32_t g2 : s.groups) {
            SideKey key = innerGroups_[g2].read.key[k];
            if (!textual_) key.text = int(kNoText);
            const TallyGroup& t2 = groups_[inner_][g2];
            push(all, key, t2.weight);
            push(zero, key, t2.zero);
            if (costBound_)
                for (const auto& [c, n] : t2.costs)
                    if (c <= *costBound_) push(byCost[c], key, n);
        }
        auto keys = std::make_unique<ShapeKeys>();
        keys->all = made(all);
        keys->zero = made(zero);
        for (auto& [c, p] : byCost) keys->byCost.emplace_back(c, made(p));
        s.keys[k] = std::move(keys);
        return *s.keys[k];
    }

    // The weight of the keyed groups y that hold with the other side's key
    // x (x r y).
    ResultCount relatedWeight(const KeyedGroups& g, const SideKey& x, Relation r) const {
        using Kind = SideKey::Kind;
        if (x.kind == Kind::None) return 0;
        ResultCount n = 0;
        if (x.kind == Kind::Numbers) n = g.numbers.related(x.number, r);
        if (!textual_) return n;
        const auto text = std::uint32_t(x.text);
        n = query::checkedAdd(n, g.wordTexts.related(text, r));
        if (x.kind == Kind::Words) n = query::checkedAdd(n, g.numberTexts.related(text, r));
        return n;
    }

    Meeting relatedOf(Shape& s, int k, const Read& other) {
        const ShapeKeys& keys = keysOf(s, k);
        const SideKey& x = other.key[1 - k];
        // x stands on the left of the comparison where the inner group
        // reads the right side.
        const Relation r = k == 1 ? relation_ : mirrored(relation_);
        Meeting out;
        out.weight = relatedWeight(keys.all, x, r);
        out.zero = relatedWeight(keys.zero, x, r);
        for (const auto& [c, g] : keys.byCost)
            if (const ResultCount n = relatedWeight(g, x, r); n != 0) out.costs.emplace_back(c, n);
        return out;
    }

    // The verdict for the shapes of g1 and s2 where the inner group's own
    // triples hold together or not (some group of s2 does so).
    bool verdictWhere(std::uint32_t g1, std::uint32_t s2, bool meets) {
        const Shape& s = innerShapes_[s2];
        return shapeVerdict(g1, s2, meets, [&] {
            for (std::uint32_t g2 : s.groups)
                if (innerGroups_[g2].meetsAlone == meets) return g2;
            throw InternalError("ComparedGroupTally: no group of the kind");
        });
    }

    static constexpr std::uint32_t kNoText = std::uint32_t(-1);

    const std::vector<std::vector<TallyGroup>>& groups_;
    const std::vector<std::size_t>& order_;
    std::size_t outer_, inner_;
    std::string names_[2];  // the left side's, the right side's
    bool byClass_ = false;
    bool textual_ = false;
    Relation relation_ = Relation::Equal;
    std::optional<filter::ExpCondition> condition_;  // where a side is an expression of its name
    bool outOfShape_ = false;                        // some value read leaves the shape counted
    filter::ResultBinder& binder_;
    std::size_t& examined_;
    filter::ConditionValues values_;
    std::optional<std::int64_t> costBound_;
    const query::CostCounts* othersWithin_ = nullptr;
    std::vector<LeafGroup> outerGroups_, innerGroups_;
    std::vector<std::int64_t> numberPool_;      // Read::numbers of every group
    std::vector<std::uint64_t> classPool_;      // Read::first of every group
    std::vector<std::int64_t> readNumbers_[2];  // readTriples, for the time of one
    std::vector<std::uint64_t> readClasses_[2];
    std::vector<Shape> outerShapes_, innerShapes_;
    std::vector<Read> constants_;       // the other leaves that bind, in the binding order
    std::vector<std::uint32_t> stamp_;  // by inner group: the round that last counted it
    std::uint32_t round_ = 0;
    std::unordered_map<std::uint64_t, bool> verdicts_;            // by pair of shapes and whether they meet
    std::unordered_map<std::uint64_t, Meeting> constantMeeting_;  // by inner shape and name read in it
    bool listing_ = false;                                        // prepared by prepareListing
    const query::CostCounts noCosts_;
    std::vector<std::uint32_t> meeting_;  // acceptedInner, for the time of one shape
};

// The choices of a product's leaves in the order of
// ResultSet::forEachChoice, where only the two leaves outer < inner have
// several groups (groupOfEntry: by leaf, each entry's group, or -1 where
// the entry is refused alone): for each entry of the outer leaf, the
// entries of the inner one in the groups byValue accepts with its group,
// each other leaf's entries all. Each choice visited is still to be checked
// whole; the work grows with the choices visited and the outer entries.
void listGroupedChoices(ComparedGroupTally& byValue, const std::vector<const query::ResultSet*>& leaves, std::size_t outer,
                        std::size_t inner, const std::vector<std::vector<std::uint32_t>>& groupOfEntry,
                        filter::ResultBinder& binder,
                        const std::function<bool(const query::ResultSet::Choice&, std::int64_t)>& visit) {
    constexpr std::uint32_t kRefused = std::uint32_t(-1);
    // The inner leaf's entries by group, ascending within each.
    const std::vector<std::uint32_t>& innerGroups = groupOfEntry[inner];
    std::uint32_t groupCount = 0;
    for (std::uint32_t g : innerGroups)
        if (g != kRefused) groupCount = std::max(groupCount, g + 1);
    std::vector<std::uint32_t> firstOf(std::size_t(groupCount) + 1, 0), members(innerGroups.size());
    for (std::uint32_t g : innerGroups)
        if (g != kRefused) ++firstOf[g + 1];
    for (std::size_t g = 0; g < groupCount; ++g) firstOf[g + 1] += firstOf[g];
    {
        std::vector<std::uint32_t> at(firstOf.begin(), firstOf.end() - 1);
        for (std::uint32_t i = 0; i < innerGroups.size(); ++i)
            if (innerGroups[i] != kRefused) members[at[innerGroups[i]]++] = i;
    }
    std::vector<std::uint32_t> accepted, related;
    std::uint32_t relatedOf = kRefused;
    query::ResultSet::Choice picked(leaves.size());
    auto relatedTo = [&](std::uint32_t g1) {
        if (g1 == relatedOf) return;
        relatedOf = g1;
        accepted.clear();
        {
            // The verdicts are taken as the tally takes them.
            const filter::ValuesOnlyBinding valuesOnly(binder);
            byValue.acceptedInner(g1, accepted);
        }
        related.clear();
        for (std::uint32_t g2 : accepted) related.insert(related.end(), &members[firstOf[g2]], &members[firstOf[g2 + 1]]);
        std::sort(related.begin(), related.end());
    };
    // Recursion over the product's leaves, whose number the query bounds.
    auto walk = [&](auto& self, std::size_t leaf, std::int64_t cost) -> bool {
        if (leaf == leaves.size()) return visit(picked, cost);
        const EntryList& entries = leaves[leaf]->entries();
        if (leaf == inner) {
            for (std::uint32_t i : related) {
                picked[leaf] = &entries[i];
                if (!self(self, leaf + 1, cost + entries[i].cost)) return false;
            }
            return true;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::uint32_t g = groupOfEntry[leaf][i];
            if (g == kRefused) continue;
            if (leaf == outer) {
                relatedTo(g);
                if (related.empty()) continue;
            }
            picked[leaf] = &entries[i];
            if (!self(self, leaf + 1, cost + entries[i].cost)) return false;
        }
        return true;
    };
    walk(walk, 0, 0);
}

// The combinations of one group of each leaf of a product (its groups, as
// ChoiceConditions::tally makes them), tallied under the conditions that
// `binder` checks: the leaves whose groups the conditions tell apart
// (`read`), and what every other leaf's entries, all of them, weigh. Where
// the walk may stop at the first choice accepted (`stops`), only whether
// some choice (of cost 0, for `zeroOnly`) is accepted is read.
class GroupCombinations {
public:
    using Tally = ChoiceConditions::Tally;

    GroupCombinations(const std::vector<std::vector<TallyGroup>>& groups, const std::vector<std::size_t>& order,
                      filter::ResultBinder& binder, std::size_t& examined, std::optional<std::int64_t> costBound, bool stops,
                      bool zeroOnly)
        : groups_(groups),
          order_(order),
          binder_(binder),
          examined_(examined),
          costBound_(costBound),
          stops_(stops),
          zeroOnly_(zeroOnly) {
        std::vector<const query::CostCounts*> otherCosts;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i].size() > 1) {
                read_.push_back(i);
                continue;
            }
            others_ = cappedMultiply(others_, groups[i][0].weight);
            othersZero_ = cappedMultiply(othersZero_, groups[i][0].zero);
            otherCosts.push_back(&groups[i][0].costs);
        }
        if (zeroOnly && othersZero_ == 0) none_ = true;
        eligible_.resize(read_.size());
        for (std::size_t r = 0; r < read_.size(); ++r) {
            for (std::uint32_t g = 0; g < groups[read_[r]].size(); ++g)
                if (!zeroOnly || groups[read_[r]][g].zero != 0) eligible_[r].push_back(g);
            if (eligible_[r].empty()) none_ = true;
        }
        // How many choices of the other leaves' entries cost each cost or less.
        if (costBound) {
            othersWithin_ = combinedWithin(otherCosts, *costBound);
            for (std::size_t i = 1; i < othersWithin_.size(); ++i)
                othersWithin_[i].second = cappedAdd(othersWithin_[i].second, othersWithin_[i - 1].second);
        }
    }

    const std::vector<std::size_t>& read() const { return read_; }
    // No combination can be accepted (or none of cost 0 where that alone is read).
    bool none() const { return none_; }

    // Under a lone comparison of two names, two leaves read: the pairs of
    // their groups counted by the values it reads (ComparedGroupTally).
    // Nothing where that does not apply.
    std::optional<Tally> byValue(const LoneComparison& lone) {
        if (read_.size() != 2 || !sumsFit()) return std::nullopt;
        ComparedGroupTally pairs(groups_, order_, read_[0], read_[1], lone, binder_, examined_);
        const std::optional<ComparedGroupTally::Sums> sums = pairs.run(others_, othersZero_, costBound_, othersWithin_);
        if (!sums) return std::nullopt;
        return Tally{sums->accepted, sums->within, sums->costZero};
    }

    // Every combination of the read leaves' groups checked in turn, in the
    // order of a walk over the entries.
    Tally walk() {
        Tally t;
        const std::size_t k = groups_.size();
        std::vector<std::size_t> at(read_.size(), 0);
        std::vector<std::uint32_t> picked(k, 0);
        std::vector<const query::CostCounts*> pickedCosts(read_.size());
        for (;;) {
            for (std::size_t r = 0; r < read_.size(); ++r) picked[read_[r]] = eligible_[r][at[r]];
            filter::Association whole;
            for (std::size_t i : order_) {
                const filter::Association& part = groups_[i][picked[i]].part;
                whole.insert(whole.end(), part.begin(), part.end());
            }
            ++examined_;
            if (binder_.accepts(std::move(whole))) {
                // Each count below the total it adds to: too large only where
                // that total is.
                ResultCount n = uncapped(others_), zero = uncapped(othersZero_);
                for (std::size_t r = 0; r < read_.size(); ++r) {
                    const TallyGroup& g = groups_[read_[r]][picked[read_[r]]];
                    n = query::checkedMultiply(n, uncapped(g.weight));
                    zero = query::checkedMultiply(zero, uncapped(g.zero));
                    pickedCosts[r] = &g.costs;
                }
                t.accepted = query::checkedAdd(t.accepted, n);
                t.costZero = query::checkedAdd(t.costZero, zero);
                if (costBound_ && !othersWithin_.empty())
                    for (const auto& [cost, m] : combinedWithin(pickedCosts, *costBound_)) {
                        auto fits = std::upper_bound(othersWithin_.begin(), othersWithin_.end(), *costBound_ - cost,
                                                     [](std::int64_t x, const auto& c) { return x < c.first; });
                        if (fits == othersWithin_.begin()) continue;
                        t.within =
                            query::checkedAdd(t.within, query::checkedMultiply(uncapped(m), uncapped(std::prev(fits)->second)));
                    }
                if (stops_ && (!zeroOnly_ || zero != 0)) return t;
            }
            std::size_t r = read_.size();
            for (;;) {
                if (r == 0) return t;
                --r;
                if (++at[r] < eligible_[r].size()) break;
                at[r] = 0;
            }
        }
    }

private:
    // Where the walk may stop at the first choice accepted, the sums by
    // value are taken only where no sum can reach the largest count: every
    // one is at most the count of every choice.
    bool sumsFit() const {
        if (!stops_) return true;
        ResultCount every = others_;
        for (std::size_t i : read_) {
            ResultCount leaf = 0;
            for (const TallyGroup& g : groups_[i]) leaf = cappedAdd(leaf, g.weight);
            every = cappedMultiply(every, leaf);
        }
        return every != ~ResultCount(0);
    }

    const std::vector<std::vector<TallyGroup>>& groups_;
    const std::vector<std::size_t>& order_;
    filter::ResultBinder& binder_;
    std::size_t& examined_;
    std::optional<std::int64_t> costBound_;
    bool stops_, zeroOnly_;
    std::vector<std::size_t> read_;
    ResultCount others_ = 1, othersZero_ = 1;
    std::vector<std::vector<std::uint32_t>> eligible_;
    query::CostCounts othersWithin_;
    bool none_ = false;
};

// The tally of a product whose conditions are a lone comparison of two
// names that cannot fail, where three or more leaves' groups are told apart.
// The comparison reads only the first triple of each name, which the first
// leaf (in binding order) that binds the name holds; the check then wants
// each name bound by what is left, which only the names and node numbers of
// the other triples decide. So the groups of each leaf are split by those
// (their shape): within one choice of a shape for every leaf, only the one
// or two leaves that hold the triples read are told apart by their values,
// and every other leaf's groups of that shape count as one. Each choice of
// shapes is then tallied as a product of at most two leaves read (by value,
// see ComparedGroupTally). Nothing where the shapes are too many, or a
// choice of shapes cannot be tallied so.
std::optional<ChoiceConditions::Tally> tallyByShapes(const std::vector<std::vector<TallyGroup>>& groups,
                                                     const std::vector<std::size_t>& read, const std::vector<std::size_t>& order,
                                                     const LoneComparison& lone, filter::ResultBinder& binder,
                                                     std::size_t& examined, std::optional<std::int64_t> costBound, bool stops,
                                                     bool zeroOnly) {
    // Beyond this many choices of shapes, the split gains nothing over the
    // walk over the groups.
    constexpr std::size_t kShapeChoicesMost = 1024;
    using Tally = ChoiceConditions::Tally;
    auto nameOf = [&](const filter::AssocTriple& t) { return t.name == lone.names[0] ? 0 : t.name == lone.names[1] ? 1 : -1; };
    // Which of the two names a part binds (bits 1, 2).
    auto namesBound = [&](const filter::Association& a) {
        int bits = 0;
        for (const filter::AssocTriple& t : a)
            if (const int k = nameOf(t); k >= 0) bits |= 1 << k;
        return bits;
    };
    // Each read leaf's groups by shape, shapes in the order of their first groups.
    const std::size_t k = groups.size();
    std::vector<std::vector<std::vector<std::uint32_t>>> shapes(k);
    std::size_t choices = 1;
    std::string key;
    for (std::size_t i : read) {
        std::unordered_map<std::string, std::uint32_t> numbered;
        for (std::uint32_t g = 0; g < groups[i].size(); ++g) {
            key.clear();
            bool others = false;
            for (const filter::AssocTriple& t : groups[i][g].part) {
                const int n = nameOf(t);
                if (n < 0) {
                    others = true;
                    continue;
                }
                key += char('0' + n);
                appendNumber(key, std::uint64_t(t.number));
            }
            key += others ? 'O' : '-';
            auto [at, fresh] = numbered.try_emplace(key, std::uint32_t(shapes[i].size()));
            if (fresh) shapes[i].emplace_back();
            shapes[i][at->second].push_back(g);
        }
        choices *= shapes[i].size();
        if (choices > kShapeChoicesMost) return std::nullopt;
    }
    std::vector<bool> isRead(k, false);
    for (std::size_t i : read) isRead[i] = true;
    Tally t;
    std::vector<std::size_t> at(read.size(), 0);
    std::vector<std::vector<TallyGroup>> narrowed(k);
    for (std::size_t i = 0; i < k; ++i)
        if (!isRead[i]) narrowed[i] = groups[i];
    for (;;) {
        std::vector<std::uint32_t> shapeOf(k, 0);
        for (std::size_t r = 0; r < read.size(); ++r) shapeOf[read[r]] = std::uint32_t(at[r]);
        // The leaves that hold the first triple of each name.
        std::vector<bool> holdsRead(k, false);
        int seen = 0;
        for (std::size_t i : order) {
            const filter::Association& part = isRead[i] ? groups[i][shapes[i][shapeOf[i]].front()].part : groups[i][0].part;
            const int bits = namesBound(part) & ~seen;
            if (bits != 0) holdsRead[i] = true;
            seen |= bits;
        }
        for (std::size_t i : read) {
            const std::vector<std::uint32_t>& members = shapes[i][shapeOf[i]];
            std::vector<TallyGroup>& gs = narrowed[i];
            gs.clear();
            if (holdsRead[i]) {
                for (std::uint32_t g : members) gs.push_back(groups[i][g]);
                continue;
            }
            TallyGroup& merged = gs.emplace_back();
            merged.part = groups[i][members.front()].part;
            std::vector<std::pair<std::int64_t, ResultCount>> costs;
            for (std::uint32_t g : members) {
                merged.weight = cappedAdd(merged.weight, groups[i][g].weight);
                merged.zero = cappedAdd(merged.zero, groups[i][g].zero);
                costs.insert(costs.end(), groups[i][g].costs.begin(), groups[i][g].costs.end());
            }
            if (costBound) merged.costs = mergedCosts(std::move(costs));
        }
        GroupCombinations combinations(narrowed, order, binder, examined, costBound, stops, zeroOnly);
        if (!combinations.none()) {
            std::optional<Tally> part;
            if (combinations.read().size() <= 1)
                part = combinations.walk();
            else
                part = combinations.byValue(lone);
            if (!part) return std::nullopt;
            t.accepted = query::checkedAdd(t.accepted, part->accepted);
            t.within = query::checkedAdd(t.within, part->within);
            t.costZero = query::checkedAdd(t.costZero, part->costZero);
            if (stops && (zeroOnly ? t.costZero != 0 : t.accepted != 0)) return t;
        }
        std::size_t r = read.size();
        for (;;) {
            if (r == 0) return t;
            --r;
            if (++at[r] < shapes[read[r]].size()) break;
            at[r] = 0;
        }
    }
}

}  // namespace

namespace {

thread_local std::uint64_t tiedEntriesGroupedSoFar = 0;   // see ChoiceConditions::tiedEntriesGrouped
thread_local std::uint64_t entriesCheckedAloneSoFar = 0;  // see ChoiceConditions::entriesCheckedAlone

// While ChoiceConditions::forEachGroupedChoice runs tally() for a listing:
// the visit, and whether tally() listed the choices (else the caller walks
// them another way).
struct GroupedListing {
    const std::function<bool(const query::ResultSet::Choice&, std::int64_t)>* visit = nullptr;
    bool listed = false;
};
thread_local GroupedListing* groupedListing = nullptr;

// The matches of a leaf entry that stands for its ties, grouped by what a
// lone comparison of two names reads of them (comparedKey): for each key,
// how many matches bind it and what one of them binds. A match binds what
// the trees that stand for themselves in it bind, each alone under the
// product's root, one after another as the walk of the bindings meets them
// (by query node number); so the keys of an expansion follow from those of
// its parts: the alternatives' keys merged, and a join's keys those of its
// parts put together, each later part's keys first read again after what
// the parts before it bind (a name bound before keeps only the node numbers
// of its later triples, so the later parts' keys mostly fall together).
// The work grows with the keys, not with the matches.
class TiedComparedKeys {
public:
    struct Keyed {
        std::string key;
        filter::Association part;  // what one of its matches binds
        ResultCount matches = 0;   // capped
    };
    using KeyList = std::vector<Keyed>;

    // `ownNames`: names that conditions of one leaf alone read
    // (LocalConditions, `own` those conditions of every leaf), keyed so
    // that the matches of one key pass or fail them alike. Where they are
    // all patterns, each pattern keeps or drops the values of each triple
    // of its name by themselves, and the check then wants each name bound:
    // a triple is keyed by its node number and whether some value of it
    // passes its name's patterns, so that matches that differ only in
    // values the patterns all keep (or all drop) share a key. Elsewhere
    // their triples are keyed whole.
    TiedComparedKeys(const query::TiedMatches& ties, filter::ResultBinder& binder, const std::string& rootName,
                     const LoneComparison& lone, const query::VariableList& variables,
                     std::unordered_set<std::string> ownNames = {}, const filter::RuleConditions& own = {})
        : ties_(ties), binder_(binder), lone_(lone), ownNames_(std::move(ownNames)) {
        root_.value = ELNode{rootName, {}};
        for (const auto& [numberText, name] : variables) bound_.insert(query::readLabelNumber(numberText));
        if (!ownNames_.empty() && own.expressionConditions.empty() && !own.regexConditions.empty()) {
            std::vector<std::string> declared;
            for (const std::string& name : variables.distinctNames()) declared.push_back(filter::associationName(name));
            ownPatterns_.emplace(own, filter::Polarity::Positive, std::move(declared));
        }
    }

    // The keys of the matches t stands for; null where they cannot be told
    // so (a tree that stands for several without its expansion, a failure
    // in place of a match, parts whose bindings interleave, or keys that
    // multiply past kMostKeys). `boundBefore`: the names of the comparison
    // (bits 1 and 2, see namesBound) that every entry of the leaves before
    // t's in the binding order binds: the comparison reads those there, so
    // the matches keep of them, as of a name bound in an earlier part, only
    // the node numbers, and matches that differ only in their values share
    // a key.
    const KeyList* keysOf(const Tree* t, std::uint8_t boundBefore = 0) {
        if (boundBefore != boundBefore_) {
            made_.clear();
            boundBefore_ = boundBefore;
        }
        const Made* m = madeOf(t);
        return m ? &m->keys : nullptr;
    }
    // Drops the keys made so far: what one entry's are made from is mostly
    // its own.
    void forget() { made_.clear(); }

private:
    // The most keys a join of two parts may make past what its parts hold.
    static constexpr std::size_t kMostKeys = std::size_t(1) << 16;

    struct Made {
        KeyList keys;
        // The node numbers its matches bind, lowest and highest (binds
        // false: none).
        bool binds = false;
        std::int64_t lowest = 0, highest = 0;
    };

    // Recursion over the query's size: expansions nest as its nodes do.
    std::optional<Made> make(const Tree* t) {
        if (query::isDeferredFailure(t)) return std::nullopt;
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) return single(t);
        if (x->kind == query::TiedMatches::Kind::Alternatives) {
            Made out;
            std::unordered_map<std::string, std::size_t> at;
            for (const Tree* p : x->parts) {
                const Made* m = madeOf(p);
                if (!m) return std::nullopt;
                for (const Keyed& k : m->keys) add(out.keys, at, k.key, k.part, k.matches);
                widen(out, *m);
            }
            return out;
        }
        // A root that binds holds what its match leaves unmatched below it:
        // more than any one part decides.
        if (const std::optional<std::int64_t> number = queryNumber(t); number && bound_.count(*number)) return std::nullopt;
        Made out;
        out.keys.push_back(Keyed{comparedKeyOf({}), {}, 1});
        for (const Tree* p : x->parts) {
            const Made* m = madeOf(p);
            if (!m) return std::nullopt;
            // The walk of the bindings meets the parts' nodes in the order
            // of their numbers.
            if (m->binds && out.binds && m->lowest <= out.highest) return std::nullopt;
            // The later part's keys read after each set of names bound
            // before, merged where they fall together.
            std::unordered_map<std::uint8_t, KeyList> after;
            KeyList next;
            std::unordered_map<std::string, std::size_t> at;
            for (const Keyed& k : out.keys) {
                const std::uint8_t before = namesBound(k.part);
                auto [it, fresh] = after.try_emplace(before);
                if (fresh) {
                    std::unordered_map<std::string, std::size_t> laterAt;
                    filter::Association joined;
                    for (const Keyed& later : m->keys) {
                        joined = bindingsOfName(before);
                        joined.insert(joined.end(), later.part.begin(), later.part.end());
                        add(it->second, laterAt, comparedKeyOf(joined), later.part, later.matches);
                    }
                }
                if (next.size() + it->second.size() > kMostKeys + out.keys.size() + m->keys.size()) return std::nullopt;
                for (const Keyed& later : it->second) {
                    filter::Association joined = k.part;
                    joined.insert(joined.end(), later.part.begin(), later.part.end());
                    std::string key = comparedKeyOf(joined);
                    add(next, at, key, joined, cappedMultiply(k.matches, later.matches));
                }
            }
            out.keys = std::move(next);
            widen(out, *m);
        }
        return out;
    }

    const Made* madeOf(const Tree* t) {
        if (auto it = made_.find(t); it != made_.end()) return it->second ? &*it->second : nullptr;
        std::optional<Made> made = make(t);
        auto& slot = made_[t];
        slot = std::move(made);
        return slot ? &*slot : nullptr;
    }

    // A tree that stands for itself: what it binds alone under the root.
    std::optional<Made> single(const Tree* t) {
        if (query::tieCount(t) != 1) return std::nullopt;
        Made out;
        filter::Association part = partBindingsUnder(binder_, root_, t);
        for (const filter::AssocTriple& triple : part) {
            out.lowest = out.binds ? std::min(out.lowest, triple.number) : triple.number;
            out.highest = out.binds ? std::max(out.highest, triple.number) : triple.number;
            out.binds = true;
        }
        std::string key = comparedKeyOf(part);
        out.keys.push_back(Keyed{std::move(key), std::move(part), 1});
        return out;
    }

    static void widen(Made& out, const Made& part) {
        if (!part.binds) return;
        out.lowest = out.binds ? std::min(out.lowest, part.lowest) : part.lowest;
        out.highest = out.binds ? std::max(out.highest, part.highest) : part.highest;
        out.binds = true;
    }

    static void add(KeyList& keys, std::unordered_map<std::string, std::size_t>& at, const std::string& key,
                    const filter::Association& part, ResultCount matches) {
        auto [it, fresh] = at.try_emplace(key, keys.size());
        if (fresh) {
            keys.push_back(Keyed{key, part, matches});
            return;
        }
        keys[it->second].matches = cappedAdd(keys[it->second].matches, matches);
    }

    std::string comparedKeyOf(const filter::Association& a) {
        std::string key;
        if (boundBefore_ == 0) {
            comparedKey(a, lone_, key);
        } else {
            // Read after the stand-ins of what the earlier leaves bind.
            filter::Association read = bindingsOfName(boundBefore_);
            read.insert(read.end(), a.begin(), a.end());
            comparedKey(read, lone_, key);
        }
        if (!ownNames_.empty())
            for (const filter::AssocTriple& t : a) {
                if (!ownNames_.count(t.name)) continue;
                if (!ownPatterns_) {
                    appendConditionKey(key, t);
                    continue;
                }
                appendText(key, passesPatterns(t) ? 'P' : 'D', t.name);
                appendNumber(key, std::uint64_t(t.number));
            }
        return key;
    }

    // Whether some value of the triple passes the patterns of its name.
    bool passesPatterns(const filter::AssocTriple& t) {
        passKey_.assign(1, std::uintptr_t(t.number));
        for (const Tree* s : t.subtrees) passKey_.push_back(reinterpret_cast<std::uintptr_t>(s));
        auto [at, fresh] = passes_.try_emplace(passKey_, false);
        if (fresh) at->second = !ownPatterns_->verify(filter::Association{t})->empty();
        return at->second;
    }

    // Which of the two names (bits 1, 2) and whether another name (bit 4)
    // the association binds.
    std::uint8_t namesBound(const filter::Association& a) const {
        std::uint8_t bits = 0;
        for (const filter::AssocTriple& triple : a)
            bits |= triple.name == lone_.names[0] ? 1 : triple.name == lone_.names[1] ? 2 : 4;
        return bits;
    }

    // An association that binds the names of `bits` once each, with
    // node numbers below any a later part holds: what a later part's key
    // reads of the parts before it.
    filter::Association bindingsOfName(std::uint8_t bits) const {
        filter::Association a;
        const std::int64_t low = std::numeric_limits<std::int64_t>::min();
        if (bits & 1) a.push_back(filter::AssocTriple{lone_.names[0], low, {}});
        if (bits & 2) a.push_back(filter::AssocTriple{lone_.names[1], low + 1, {}});
        if (bits & 4) a.push_back(filter::AssocTriple{std::string(), low + 2, {}});
        return a;
    }

    const query::TiedMatches& ties_;
    filter::ResultBinder& binder_;
    const LoneComparison& lone_;
    std::unordered_set<std::string> ownNames_;
    std::optional<filter::ConditionChecker> ownPatterns_;  // where the leaves' own conditions are patterns alone
    // By a triple's node number and subtrees: whether it passes them.
    using PassKey = std::vector<std::uintptr_t>;
    struct PassKeyHash {
        std::size_t operator()(const PassKey& k) const {
            std::uint64_t h = 0x9E3779B97F4A7C15ull;
            for (std::uintptr_t x : k) h = (h ^ std::uint64_t(x)) * 0x100000001B3ull;
            return std::size_t(h ^ (h >> 29));
        }
    };
    std::unordered_map<PassKey, bool, PassKeyHash> passes_;
    PassKey passKey_;
    std::unordered_set<std::int64_t> bound_;  // the query numbers of the variables
    Tree root_;
    std::uint8_t boundBefore_ = 0;  // see keysOf; what made_ was made under
    std::unordered_map<const Tree*, std::optional<Made>> made_;
};

}  // namespace

bool ChoiceConditions::forEachGroupedChoice(const std::function<bool(const query::ResultSet::Choice&, std::int64_t)>& visit) {
    GroupedListing listing{&visit, false};
    groupedListing = &listing;
    // The visits' parts, bound as they come (listedBindings).
    ListedParts parts{this, std::vector<const EmbeddingEntry*>(leaves_.size(), nullptr),
                      std::vector<filter::Association>(leaves_.size())};
    struct Restore {
        ListedParts* previous;
        ~Restore() { listedParts = previous; }
    } restore{std::exchange(listedParts, &parts)};
    // tally() takes it over at once; nothing is left set if it throws.
    const std::optional<Tally> t = tally(std::nullopt, false, TallyNeed::Counts);
    groupedListing = nullptr;
    return t && listing.listed;
}

std::uint64_t ChoiceConditions::tiedEntriesGrouped() { return tiedEntriesGroupedSoFar; }

std::uint64_t ChoiceConditions::entriesCheckedAlone() { return entriesCheckedAloneSoFar; }

std::optional<ChoiceConditions::Tally> ChoiceConditions::tally(std::optional<std::int64_t> costBound, bool weighed,
                                                               TallyNeed need) {
    // A listing's visits (forEachGroupedChoice) are made here, once the
    // groups are read.
    GroupedListing* const listing = std::exchange(groupedListing, nullptr);
    // Nothing here reads the bound subtrees but the conditions: each is
    // bound as a stand-in that holds what they read, not built whole.
    filter::ValuesOnlyBinding valuesOnly(*binder_);
    for (const LeafBindings& l : leaves_)
        for (const EmbeddingEntry& e : l.leaf->entries())
            if (e.cost < 0) return std::nullopt;
    groupsMade_ = 0;
    // Under a lone comparison of two names, the groups of two leaves are
    // paired by the values it reads (below); where they are not, the groups
    // of names are counted apart. Conditions that each read names only one
    // leaf binds, beside such a comparison, are checked on that leaf's
    // entries alone: those they refuse stand in no group.
    std::optional<LoneComparison> lone;
    std::vector<std::unique_ptr<filter::ResultBinder>> ownChecks;
    std::unordered_set<std::string> ownNames;  // the names those conditions read
    filter::RuleConditions own;                // those conditions, every leaf's
    // (Whatever is needed, a lone comparison is tallied by value where no
    // entry stands for its ties: the walk over the groups' pairs would
    // stop at the first accepted one, but may check every pair first.)
    // A leaf whose own patterns read a compared name: its parts narrowed by
    // them, as the check narrows them before the comparison reads them.
    std::vector<std::optional<filter::ConditionChecker>> narrowing;
    if (neverFail_ && (need == TallyNeed::Counts || !tiedExpansions_)) {
        lone = loneComparison(conditions_);
        if (!lone)
            if (std::optional<LocalConditions> local = localConditions(conditions_, variables_, firsts_, order_)) {
                // Ties keyed read the parts unnarrowed. A listing pairs
                // the narrowed groups as the count does, and each choice it
                // visits is then checked whole.
                const bool narrows = std::any_of(local->narrowByLeaf.begin(), local->narrowByLeaf.end(),
                                                 [](const filter::RuleConditions& n) { return !n.empty(); });
                if (narrows && tiedExpansions_) return std::nullopt;
                lone = std::move(local->comparison);
                ownChecks.resize(leaves_.size());
                if (narrows) narrowing.resize(leaves_.size());
                for (std::size_t i = 0; i < leaves_.size(); ++i)
                    if (!local->byLeaf[i].empty()) {
                        if (!local->narrowByLeaf[i].empty()) {
                            std::vector<std::string> declared;
                            for (const std::string& name : variables_.distinctNames())
                                declared.push_back(filter::associationName(name));
                            narrowing[i].emplace(local->narrowByLeaf[i], filter::Polarity::Positive, std::move(declared));
                        }
                        ownChecks[i] = resultBinder(variables_, source_, local->byLeaf[i], filter::ResultTrees::None);
                        for (std::string& name : filter::conditionVariables(local->byLeaf[i])) ownNames.insert(std::move(name));
                        own.regexConditions.insert(own.regexConditions.end(), local->byLeaf[i].regexConditions.begin(),
                                                   local->byLeaf[i].regexConditions.end());
                        own.expressionConditions.insert(own.expressionConditions.end(),
                                                        local->byLeaf[i].expressionConditions.begin(),
                                                        local->byLeaf[i].expressionConditions.end());
                    }
            }
    }
    // Entries that stand for their ties are told apart by the keys of
    // their matches, under a lone comparison only; a leaf's own conditions
    // are checked on one match of each key, which holds their names whole.
    std::optional<TiedComparedKeys> tiedKeys;
    if (tiedExpansions_) {
        if (!lone || !weighed) return std::nullopt;
        tiedKeys.emplace(*tiedExpansions_, *binder_, aloneRootName_, *lone, variables_, std::move(ownNames), own);
    }
    if (listing && (tiedExpansions_ || !lone)) return std::nullopt;
    if (!lone)
        if (std::optional<Tally> t = componentTally(costBound, weighed)) return t;
    // Each leaf's groups, numbered in the order of their first entries; a
    // leaf that binds nothing in a joined entry is one group.
    using Group = TallyGroup;
    const std::size_t k = leaves_.size();
    std::vector<bool> binds(k, false);
    for (std::size_t i : order_) binds[i] = true;
    std::vector<std::vector<Group>> groups(k);
    std::string key;
    // Where ties are keyed, the leaves that bind are grouped in the binding
    // order, so that a leaf's tied entries are keyed after the names of the
    // comparison that every group of the leaves before it binds (keysOf).
    std::vector<std::size_t> grouping(k);
    std::iota(grouping.begin(), grouping.end(), std::size_t(0));
    if (tiedKeys) {
        grouping = order_;
        for (std::size_t i = 0; i < k; ++i)
            if (!binds[i]) grouping.push_back(i);
    }
    std::uint8_t boundBefore = 0;
    // For a listing: by leaf, each entry's group (kUnbound where a leaf's
    // own conditions refuse it).
    std::vector<std::vector<std::uint32_t>> groupOfEntry(listing ? k : 0);
    for (std::size_t i : grouping) {
        std::vector<Group>& gs = groups[i];
        std::unordered_map<std::string, std::uint32_t> numbered;
        std::vector<std::vector<std::pair<std::int64_t, ResultCount>>> costs;
        auto addMatches = [&](std::uint32_t g, filter::Association part, std::int64_t cost, ResultCount w) {
            if (g == gs.size()) {
                gs.emplace_back().part = std::move(part);
                costs.emplace_back();
            }
            gs[g].weight = cappedAdd(gs[g].weight, w);
            if (cost == 0) gs[g].zero = cappedAdd(gs[g].zero, w);
            if (costBound) costs[g].emplace_back(cost, w);
        };
        for (const EmbeddingEntry& e : leaves_[i].leaf->entries()) {
            if (tiedKeys && binds[i]) {
                if (!tiedExpansions_->find(e.tree)) {
                    if (query::tieCount(e.tree) != 1) return std::nullopt;
                } else {
                    const TiedComparedKeys::KeyList* keys = tiedKeys->keysOf(e.tree, boundBefore);
                    if (!keys) return std::nullopt;
                    for (const TiedComparedKeys::Keyed& k : *keys) {
                        if (!ownChecks.empty() && ownChecks[i]) {
                            ++entriesCheckedAloneSoFar;
                            if (!ownChecks[i]->accepts(k.part)) continue;
                        }
                        addMatches(numbered.try_emplace(k.key, std::uint32_t(gs.size())).first->second, k.part, e.cost,
                                   k.matches);
                    }
                    tiedKeys->forget();
                    ++tiedEntriesGroupedSoFar;
                    continue;
                }
            }
            std::uint32_t g = 0;
            filter::Association part;
            if (binds[i]) {
                part = partOf(e);
                if (!ownChecks.empty() && ownChecks[i]) {
                    ++entriesCheckedAloneSoFar;
                    if (!ownChecks[i]->accepts(part)) {
                        if (listing) groupOfEntry[i].push_back(kUnbound);
                        continue;
                    }
                    // Accepted there, so every name its patterns read keeps a value.
                    if (!narrowing.empty() && narrowing[i]) {
                        std::optional<filter::Association> narrowed = narrowing[i]->verify(std::move(part));
                        if (!narrowed) throw InternalError("ChoiceConditions::tally: a part accepted fails its patterns");
                        part = std::move(*narrowed);
                    }
                }
                if (lone) {
                    comparedKey(part, *lone, key);
                } else if (keptByName_.empty()) {
                    verdictKey(part, namesRead_, key);
                } else {
                    key.clear();
                    for (const std::unique_ptr<filter::ResultBinder>& kept : keptByName_) key += kept->accepts(part) ? '1' : '0';
                }
                g = numbered.try_emplace(key, std::uint32_t(gs.size())).first->second;
            }
            if (listing) groupOfEntry[i].push_back(g);
            addMatches(g, std::move(part), e.cost, weighed ? query::tieCount(e.tree) : 1);
        }
        // A leaf whose own conditions refuse every entry: no choice is accepted.
        if (gs.empty()) {
            if (listing) listing->listed = true;
            return Tally{};
        }
        if (costBound)
            for (std::size_t g = 0; g < gs.size(); ++g) gs[g].costs = mergedCosts(std::move(costs[g]));
        // The groups stay while every later leaf is grouped and paired: the
        // room their growth left goes.
        gs.shrink_to_fit();
        groupsMade_ += gs.size();
        if (tiedKeys && binds[i]) {
            std::uint8_t everyGroup = 3;
            for (const Group& g : gs) {
                std::uint8_t bits = 0;
                for (const filter::AssocTriple& t : g.part)
                    bits |= t.name == lone->names[0] ? 1 : t.name == lone->names[1] ? 2 : 0;
                everyGroup &= bits;
            }
            boundBefore |= everyGroup;
        }
    }
    // The leaves whose groups the conditions tell apart, the first
    // outermost as in the walk over the entries; every other leaf stands in
    // every combination with all its entries.
    const bool stops = neverFail_ && need != TallyNeed::Counts;
    const bool zeroOnly = stops && need == TallyNeed::AnyCostZero;
    GroupCombinations combinations(groups, order_, *binder_, examined_, costBound, stops, zeroOnly);
    if (combinations.none()) return Tally{};
    const std::vector<std::size_t>& read = combinations.read();
    if (listing) {
        if (read.size() != 2) return std::nullopt;
        ComparedGroupTally byValue(groups, order_, read[0], read[1], *lone, *binder_, examined_);
        if (!byValue.prepareListing()) return std::nullopt;
        // The visits print: what they bind is bound whole.
        valuesOnly.end();
        std::vector<const query::ResultSet*> leafSets;
        for (const LeafBindings& l : leaves_) leafSets.push_back(l.leaf);
        listGroupedChoices(byValue, leafSets, read[0], read[1], groupOfEntry, *binder_, *listing->visit);
        listing->listed = true;
        return Tally{};
    }
    if (lone) {
        if (std::optional<Tally> t = combinations.byValue(*lone)) return t;
        if (tiedKeys) return std::nullopt;
        if (std::optional<Tally> c = componentTally(costBound, weighed)) return c;
        if (read.size() > 2)
            if (std::optional<Tally> t =
                    tallyByShapes(groups, read, order_, *lone, *binder_, examined_, costBound, stops, zeroOnly))
                return t;
    }
    return combinations.walk();
}

void forEachJoinedInPlace(const query::ResultSet& product, std::string_view rootName,
                          const std::function<bool(const EmbeddingEntry&)>& visit) {
    const std::vector<std::size_t> order = product.joinedOrder();
    std::vector<const Tree*> kids(order.size());
    Tree root;
    root.value = ELNode{std::string(rootName), {}};
    root.kids = kids.data();
    root.kidCount = xml::childCount(kids.size());
    product.forEachChoice([&](const query::ResultSet::Choice& picked, std::int64_t cost) {
        for (std::size_t i = 0; i < order.size(); ++i) kids[i] = picked[order[i]]->tree;
        return visit(query::wholeQueryEntry(cost, &root));
    });
}

namespace {

// The verdicts of leaf entries whose matches are checked one by one
// (AcceptedLeafMatches): for each leaf, whether each such entry keeps some
// match.
using CheckedEntries = std::vector<std::unordered_map<const Tree*, bool>>;

// acceptedLeaves, the entries of `checked` kept by their verdicts there.
query::ResultSetPtr acceptedLeavesChecked(const ProductListing& p, const std::vector<filter::RuleConditions>& byLeaf,
                                          const CheckedEntries* checked) {
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables);
    if (!binding) throw InternalError("acceptedLeaves: the leaves do not bind one by one");
    std::vector<query::ResultSetPtr> kept;
    kept.reserve(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (byLeaf[i].empty()) {
            kept.push_back(query::ResultSet::plain(leaves[i]->entries()));
            continue;
        }
        // A condition needs its variables bound: one over a leaf that binds
        // nothing accepts no entry.
        if (!binding->binds[i]) return nullptr;
        std::unique_ptr<filter::ResultBinder> binder = resultBinder(p.variables, p.source, byLeaf[i], filter::ResultTrees::None);
        LeafEntryVerdicts verdicts(p, *binder);
        EntryList passed;
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            if (checked && !(*checked)[i].empty())
                if (auto verdict = (*checked)[i].find(e.tree); verdict != (*checked)[i].end()) {
                    if (verdict->second) passed.push_back(e);
                    continue;
                }
            if (verdicts.accepts(e)) passed.push_back(e);
        }
        if (passed.empty()) return nullptr;
        kept.push_back(query::ResultSet::plain(std::move(passed)));
    }
    return p.product->withLeaves(kept);
}

}  // namespace

query::ResultSetPtr acceptedLeaves(const ProductListing& p, const std::vector<filter::RuleConditions>& byLeaf) {
    return acceptedLeavesChecked(p, byLeaf, nullptr);
}

bool fillPrintedPart(const EmbeddingEntry& bound, bool tied, ELNode& root, bool& haveRoot, PrintedPart& part) {
    const Tree* t = query::restoreAttributes(bound.tree);
    const auto* el = std::get_if<ELNode>(&t->value);
    const auto* bare = std::get_if<ELNode>(&bound.tree->value);
    if (!el || !bare) return false;
    if (!haveRoot) {
        root = *bare;
        haveRoot = true;
    } else if (bare->name != root.name || bare->attributes != root.attributes) {
        return false;
    }
    part.attributes = xml::AttList(el->attributes.begin() + std::ptrdiff_t(bare->attributes.size()), el->attributes.end());
    part.kids.assign(t->children().begin(), t->children().end());
    // Each match of a tied entry stands under the root as the first one
    // does: one child, no attribute.
    return !tied || (part.attributes.empty() && part.kids.size() == 1);
}

namespace {

// printedParts, the tied entries of `checked` (each leaf's) printed match by
// match as AcceptedLeafMatches prepared them.
std::optional<PrintedParts> printedPartsChecked(const ProductListing& p, const std::vector<filter::RuleConditions>* byLeaf,
                                                const CheckedEntries* checked) {
    if (!p.conditions.empty() && !byLeaf) return std::nullopt;
    std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables);
    if (!binding) return std::nullopt;
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    PrintedParts out;
    out.order = binding->order;
    bool haveRoot = false;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const query::ResultSet* l = leaves[i];
        std::unique_ptr<filter::ResultBinder> binder =
            resultBinder(leafVariables(p, *binding, i), p.source, byLeaf ? (*byLeaf)[i] : p.conditions, p.trees);
        // An entry checked match by match is bound without the conditions:
        // its first match may be one they refuse.
        std::unique_ptr<filter::ResultBinder> plainBinder;
        std::vector<PrintedPart>& parts = out.leaves.emplace_back();
        parts.reserve(l->entries().size());
        for (const EmbeddingEntry& e : l->entries()) {
            const bool checkedEntry = checked && (*checked)[i].count(e.tree) != 0;
            if (checkedEntry && !plainBinder) plainBinder = resultBinder(leafVariables(p, *binding, i), p.source, {}, p.trees);
            std::optional<EmbeddingEntry> bound = (checkedEntry ? *plainBinder : *binder).examine(leafAlone(p, e));
            if (!bound || !bound->tree) return std::nullopt;
            const bool tied = p.tied && p.tied->ties.find(e.tree);
            PrintedPart part;
            if (!fillPrintedPart(*bound, tied, out.root, haveRoot, part)) return std::nullopt;
            if (tied) {
                if (p.conditions.empty()) {
                    if (!prepareTiedEntry(*p.tied, *binder, e)) return std::nullopt;
                } else if (!checkedEntry) {
                    // Prepared by streamedTiedProduct; the trees that bind what
                    // the leaf's conditions read printed with the entry's
                    // bindings, those of every match it stands for.
                    std::optional<std::vector<query::NodeBinding>> bindings = binder->printedBindings(leafAlone(p, e).tree);
                    if (!bindings || !bindTiedLeafEntry(*p.tied, e.tree, *bindings)) return std::nullopt;
                }
                part.tied = e.tree;
            }
            parts.push_back(std::move(part));
        }
    }
    return out;
}

}  // namespace

std::optional<PrintedParts> printedParts(const ProductListing& p, const std::vector<filter::RuleConditions>* byLeaf) {
    return printedPartsChecked(p, byLeaf, nullptr);
}

std::optional<bool> streamedTiedProduct(ProductListing& p) {
    if (!p.tied || p.conditions.empty() || p.variables.empty() || !filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    // A name the query lacks ends the run where the first entry is examined.
    if (!variablesUndeclared(p.conditions, p.variables).empty()) return std::nullopt;
    // Each accepted entry's bindings are put together from its leaves'.
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding) return std::nullopt;
    TiedMatchList& list = *p.tied;
    list.numbersRead = queryNumbersRead(p.conditions, p.variables);
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    const std::optional<std::vector<filter::RuleConditions>> byLeaf = conditionsByLeaf(p);
    // Under conditions that each read one leaf, a tied entry whose matches
    // do not bind alike what its leaf's conditions read is checked match by
    // match (AcceptedLeafMatches), its ties narrowed to those they accept.
    std::vector<std::unique_ptr<filter::ResultBinder>> checkers(leaves.size());
    std::vector<std::unique_ptr<AcceptedLeafMatches>> accepted(leaves.size());
    CheckedEntries checked(leaves.size());
    bool anyTied = false, anyChecked = false;
    const xml::XMLNode aloneRoot = ELNode{combinedRootName(query::ResultSet::rootName(p.product->root())), {}};
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        std::unique_ptr<filter::ResultBinder> binder;
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            if (!list.ties.find(e.tree)) continue;
            anyTied = true;
            if (!binder) binder = resultBinder(leafVariables(p, *binding, i), p.source, {}, p.trees);
            if (byLeaf && !(*byLeaf)[i].empty() && !accepted[i]) {
                checkers[i] = resultBinder(p.variables, p.source, (*byLeaf)[i], filter::ResultTrees::None);
                accepted[i] = std::make_unique<AcceptedLeafMatches>(list, *checkers[i], aloneRoot);
            }
            if (accepted[i] && accepted[i]->readInAlternatives(e.tree)) {
                if (!prepareCheckedLeafEntry(list, *binder, e)) return std::nullopt;
                checked[i].emplace(e.tree, false);
                anyChecked = true;
            } else if (!prepareTiedLeafEntry(list, *binder, e)) {
                // Its matches bind apart what the conditions read: where they
                // compare two leaves, their units are paired instead, else
                // each match is checked as the listing reaches it.
                if (byLeaf) return std::nullopt;
                if (std::optional<bool> any = comparedTiedProduct(p)) return any;
                return checkedTiedProduct(p);
            }
        }
    }
    if (!anyTied) return std::nullopt;
    // Conditions that each read one leaf keep the entries they accept alone,
    // each entry's verdict that of every match it stands for, or for an
    // entry checked match by match, whether it keeps some match.
    if (byLeaf) {
        for (std::size_t i = 0; i < leaves.size(); ++i)
            for (auto& [entry, keeps] : checked[i]) {
                const std::optional<bool> verdict = accepted[i]->narrow(entry);
                if (!verdict) return std::nullopt;
                keeps = *verdict;
            }
        query::ResultSetPtr kept = acceptedLeavesChecked(p, *byLeaf, &checked);
        if (!kept) return false;
        p.product = std::move(kept);
        // Printed from the leaves' printed parts, each tied entry's matches
        // made as they are printed, where the parts allow it.
        if ((p.parts = printedPartsChecked(p, &*byLeaf, &checked))) {
            for (const std::unique_ptr<AcceptedLeafMatches>& a : accepted)
                if (a) a->apply();
            return p.listing != MatchListing::CostZeroTrees || p.product->countWithin(0) != 0;
        }
        // The entries checked match by match have no other listing.
        if (anyChecked) return std::nullopt;
        p.tied->boundParts.clear();
    }
    std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(p);
    if (!byChoice) return std::nullopt;
    const bool costZeroListed = p.listing == MatchListing::CostZeroTrees;
    bool any = false;
    auto examine = [&](const query::ResultSet::Choice& picked, std::int64_t cost) {
        if (costZeroListed && cost != 0) return true;
        any = byChoice->accepts(picked);
        return !any;
    };
    if (forEachComparedChoice(p, examine)) return any;
    // Else checked once for each combination of what the leaves' entries
    // bind that the conditions tell apart (none can fail here).
    using Need = ChoiceConditions::TallyNeed;
    if (std::optional<ChoiceConditions::Tally> t =
            byChoice->tally(std::nullopt, false, costZeroListed ? Need::AnyCostZero : Need::AnyAccepted))
        return costZeroListed ? t->costZero != 0 : t->accepted != 0;
    p.product->forEachChoice(examine);
    return any;
}

std::optional<bool> someNameReadNeverPasses(const query::ResultSet& product, const query::TiedMatches& ties,
                                            const query::VariableList& variables, const query::DocumentSource& source,
                                            const filter::RuleConditions& conditions) {
    // Patterns alone keep or drop each bound value by itself, and a name
    // they read must keep one; an expression reads values together.
    if (variables.empty() || !conditions.expressionConditions.empty() || conditions.regexConditions.empty() ||
        !filter::conditionsNeverFail(conditions) || !variablesUndeclared(conditions, variables).empty())
        return std::nullopt;
    if (!leafBinding(product, variables, SharedNames::Allowed)) return std::nullopt;
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    // A failure is only ever an entry's whole tree: where one stands in a
    // leaf, the entries are examined as the list would examine them.
    for (const query::ResultSet* l : leaves)
        for (const EmbeddingEntry& e : l->entries())
            if (query::isDeferredFailure(e.tree)) return std::nullopt;
    Tree root;
    root.value = ELNode{combinedRootName(query::ResultSet::rootName(product.root())), {}};
    for (const std::string& name : filter::conditionVariables(conditions)) {
        filter::RuleConditions own;
        for (const filter::RegexCondition& r : conditions.regexConditions)
            if (r.variable == name) own.regexConditions.push_back(r);
        const query::QueryNumberSet numbers = queryNumbersOf({name}, variables);
        const std::unique_ptr<filter::ResultBinder> binder = resultBinder(variables, source, own, filter::ResultTrees::None);
        // Every tree that stands for itself in some match of some leaf,
        // each read once; a node made over several matches' parts that
        // binds the name leaves the question to the entries.
        std::unordered_set<const Tree*> seen;
        std::vector<const Tree*> open;
        for (const query::ResultSet* l : leaves)
            for (const EmbeddingEntry& e : l->entries()) open.push_back(e.tree);
        bool passes = false;
        while (!passes && !open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            if (!seen.insert(t).second) continue;
            if (const query::TiedMatches::Expansion* x = ties.find(t)) {
                if (const std::optional<std::int64_t> n = queryNumber(t); n && numbers.contains(*n)) return std::nullopt;
                open.insert(open.end(), x->parts.begin(), x->parts.end());
                continue;
            }
            if (!holdsQueryNumber(t, numbers)) continue;
            passes = binder->accepts(partBindingsUnder(*binder, root, t));
        }
        if (!passes) return true;
    }
    return false;
}

namespace {

// Where a tied entry's matches hold what the conditions read (trees that
// stand for themselves and bind a variable they read): in no set of
// alternatives, in the parts of one set that are each such a tree, in the
// parts of several such sets that every match holds one part of each of
// (tied `|` alternatives joined), or otherwise (nothing: another shape).
// Recursion follows the expansions, which nest as the query's nodes do.
class ReadSetFinder {
public:
    ReadSetFinder(const query::TiedMatches& ties, const query::QueryNumberSet& numbersRead)
        : ties_(ties), numbersRead_(numbersRead) {}

    struct Found {
        bool reads = false;                  // some match holds a tree read
        const Tree* alternatives = nullptr;  // the one set whose parts are those trees (the first one)
        bool several = false;                // several such sets, a part of each in every match
    };
    std::optional<Found> of(const Tree* t) {
        if (auto it = found_.find(t); it != found_.end()) return it->second;
        std::optional<Found> f = find(t);
        found_.emplace(t, f);
        return f;
    }

private:
    bool reads(const Tree* t) {
        auto [at, fresh] = reads_.try_emplace(t, false);
        if (fresh) at->second = holdsQueryNumber(t, numbersRead_);
        return at->second;
    }

    std::optional<Found> find(const Tree* t) {
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) return Found{reads(t), nullptr};
        Found out;
        if (x->kind == query::TiedMatches::Kind::Alternatives) {
            bool any = false, all = true;
            for (const Tree* part : x->parts) {
                const std::optional<Found> f = of(part);
                if (!f) return std::nullopt;
                any = any || f->reads;
                all = all && f->reads && !ties_.find(part);
            }
            if (!any) return out;
            if (!all) return std::nullopt;
            return Found{true, t};
        }
        // A join's matches hold one match of each part: the parts that
        // read do so alike in every match, or each through its sets of
        // alternatives (the matches then hold one part of each set).
        for (const Tree* part : x->parts) {
            const std::optional<Found> f = of(part);
            if (!f) return std::nullopt;
            if (!f->reads) continue;
            if (out.reads && (out.alternatives || f->alternatives)) {
                if (!out.alternatives || !f->alternatives) return std::nullopt;
                out.several = true;
                continue;
            }
            out = *f;
        }
        return out;
    }

public:
    // The sets of alternatives a tree found to read through several holds,
    // in the order its matches hold their parts.
    std::vector<const Tree*> setsOf(const Tree* t) {
        std::vector<const Tree*> sets;
        std::vector<const Tree*> open{t};
        while (!open.empty()) {
            const Tree* at = open.back();
            open.pop_back();
            const std::optional<Found> f = of(at);
            if (!f || !f->reads) continue;
            if (f->alternatives == at) {
                sets.push_back(at);
                continue;
            }
            if (const query::TiedMatches::Expansion* x = ties_.find(at))
                open.insert(open.end(), x->parts.rbegin(), x->parts.rend());
        }
        return sets;
    }

private:
    const query::TiedMatches& ties_;
    const query::QueryNumberSet& numbersRead_;
    std::unordered_map<const Tree*, bool> reads_;
    std::unordered_map<const Tree*, std::optional<Found>> found_;
};

// The conditions of `all` that read only the given names (or none).
filter::RuleConditions conditionsOver(const filter::RuleConditions& all, const std::unordered_set<std::string>& names) {
    filter::RuleConditions kept;
    for (const filter::RegexCondition& c : all.regexConditions)
        if (names.count(c.variable)) kept.regexConditions.push_back(c);
    for (const filter::ExpressionCondition& c : all.expressionConditions) {
        bool inside = true;
        for (const std::string& name : filter::expressionVariables(c.text)) inside = inside && names.count(name) != 0;
        if (inside) kept.expressionConditions.push_back(c);
    }
    return kept;
}

}  // namespace

std::uint32_t ComparedUnits::Side::unitOf(std::uint32_t entry, const Tree* part) const {
    if (auto it = unitOfPart.find(part); it != unitOfPart.end())
        for (const auto& [e, unit] : it->second)
            if (e == entry) return unit;
    throw InternalError("ComparedUnits::unitOf: a part of no unit of the entry");
}

std::optional<bool> comparedTiedProduct(ProductListing& p) {
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables);
    if (!binding || binding->firsts.empty()) return std::nullopt;
    // Each name binds within one leaf, each node one name, and every leaf
    // with variables binds them in a joined entry.
    const std::optional<ConditionsByLeaf> byLeaf = conditionsByLeaf(p.conditions, *binding, p.variables, NameLeaves::BindingLeaf);
    if (!byLeaf) return std::nullopt;
    const ComparedConditions* split = &byLeaf->split;
    const std::unordered_map<std::string, std::size_t>& leafOf = byLeaf->leafOf;
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    TiedMatchList& list = *p.tied;
    // Prepared anew: a preparation that stopped may have left an entry's
    // root prepared without its parts.
    list.printed.clear();
    list.roots.clear();
    list.partsRead.clear();
    list.boundParts.clear();
    auto compared = std::make_shared<ComparedUnits>();
    compared->outer.leaf = std::min(split->leftSlot, split->rightSlot);
    compared->inner.leaf = std::max(split->leftSlot, split->rightSlot);
    ReadSetFinder finder(list.ties, list.numbersRead);
    bool anyReadSet = false;
    // By side (outer, inner) and entry: the sets of an entry whose matches
    // hold a part of each of several, in the order of its units.
    std::vector<std::vector<const Tree*>> setsByEntry[2];
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        ComparedUnits::Side* side = i == compared->outer.leaf   ? &compared->outer
                                    : i == compared->inner.leaf ? &compared->inner
                                                                : nullptr;
        const EntryList& entries = leaves[i]->entries();
        if (side && entries.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        std::unique_ptr<filter::ResultBinder> binder;
        for (std::size_t j = 0; j < entries.size(); ++j) {
            const EmbeddingEntry& e = entries[j];
            const Tree* readSet = nullptr;
            std::vector<const Tree*> readSets;
            if (list.ties.find(e.tree)) {
                const std::optional<ReadSetFinder::Found> found = finder.of(e.tree);
                if (!found || (found->alternatives && !side)) return std::nullopt;
                readSet = found->alternatives;
                if (readSet) readSets = found->several ? finder.setsOf(e.tree) : std::vector<const Tree*>{readSet};
                if (!binder) binder = resultBinder(leafVariables(p, *binding, i), p.source, {}, p.trees);
                if (!(readSet ? prepareCheckedLeafEntry(list, *binder, e) : prepareTiedLeafEntry(list, *binder, e)))
                    return std::nullopt;
            }
            if (!side) continue;
            side->firstUnit.push_back(std::uint32_t(side->units.size()));
            side->readSet.push_back(readSet);
            side->several.push_back(readSets.size() > 1);
            setsByEntry[side == &compared->inner].push_back(readSets.size() > 1 ? readSets : std::vector<const Tree*>{});
            if (!readSet) {
                side->units.push_back({std::uint32_t(j), nullptr});
                continue;
            }
            anyReadSet = true;
            // The trees read, in the order the matches hold them: the parts
            // of each set in turn.
            for (const Tree* set : readSets)
                for (const Tree* part : list.ties.find(set)->parts) {
                    std::vector<std::pair<std::uint32_t, std::uint32_t>>& at = side->unitOfPart[part];
                    // A set that holds a part twice (or two sets one part) is
                    // not narrowed by parts.
                    if (!at.empty() && at.back().first == j) return std::nullopt;
                    at.emplace_back(std::uint32_t(j), std::uint32_t(side->units.size()));
                    side->units.push_back({std::uint32_t(j), part});
                }
            if (side->units.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        }
        if (side) side->firstUnit.push_back(std::uint32_t(side->units.size()));
    }
    if (!anyReadSet) return std::nullopt;
    // A value of each side bound through several sets: the conditions read
    // several values of each, which the units' pairs do not tell.
    auto anySeveral = [](const ComparedUnits::Side& side) {
        return std::find(side.several.begin(), side.several.end(), true) != side.several.end();
    };
    if (anySeveral(compared->outer) && anySeveral(compared->inner)) return std::nullopt;
    std::unordered_set<std::string> pairedNames;
    for (const auto& [name, leaf] : leafOf)
        if (leaf == compared->outer.leaf || leaf == compared->inner.leaf) pairedNames.insert(name);
    auto ownNames = [&](const ComparedUnits::Side& side) {
        std::unordered_set<std::string> own;
        for (const auto& [name, leaf] : leafOf)
            if (leaf == side.leaf) own.insert(name);
        return own;
    };
    // A unit of a side whose matches hold a part of each of several sets
    // binds only what its own set binds: the conditions that read that
    // leaf alone are asked of its units apart (unitsAcceptedAlone), each
    // unit against those over what its set binds, and the rest left to the
    // check of each whole match. A comparison that reads two names of that
    // leaf may read two sets, which no unit binds at once.
    filter::RuleConditions unitConditions = conditionsOver(p.conditions, pairedNames);
    for (const ComparedUnits::Side* side : {&compared->outer, &compared->inner}) {
        if (!anySeveral(*side)) continue;
        const std::unordered_set<std::string> own = ownNames(*side);
        std::erase_if(unitConditions.regexConditions,
                      [&](const filter::RegexCondition& c) { return own.count(c.variable) != 0; });
        bool twoRead = false;
        std::erase_if(unitConditions.expressionConditions, [&](const filter::ExpressionCondition& c) {
            std::unordered_set<std::string> read;
            bool other = false;
            for (const std::string& name : filter::expressionVariables(c.text)) {
                if (own.count(name))
                    read.insert(name);
                else
                    other = true;
            }
            twoRead = twoRead || (other && read.size() > 1);
            return !other && !read.empty();
        });
        if (twoRead) return std::nullopt;
    }
    // In a listing of exact matches whose leaves cost nothing below 0, a
    // unit of an entry that costs more is in no match listed.
    bool costAboveZeroDropped = p.listing == MatchListing::CostZeroTrees;
    for (const query::ResultSet* l : leaves)
        for (const EmbeddingEntry& e : l->entries()) costAboveZeroDropped = costAboveZeroDropped && e.cost >= 0;
    // The units' pairs that may relate, as forEachComparedChoice finds them
    // over a product whose two leaves hold the units that may be in a match
    // accepted (a part under its entry's root, where it binds as in the
    // entry's matches) and whose other leaves hold one entry each, without
    // their conditions.
    std::vector<query::ResultSetPtr> unitLeaves;
    std::vector<std::uint32_t> pairedUnits[2];  // by side and unit of its leaf there: the side's unit
    bool noneKept = false;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const EntryList& entries = leaves[i]->entries();
        ComparedUnits::Side* side = i == compared->outer.leaf   ? &compared->outer
                                    : i == compared->inner.leaf ? &compared->inner
                                                                : nullptr;
        if (!side) {
            unitLeaves.push_back(query::ResultSet::plain(EntryList{entries.front()}));
            continue;
        }
        EntryList units;
        units.reserve(side->units.size());
        for (const ComparedUnits::Unit& u : side->units) {
            units.push_back(entries[u.entry]);
            if (u.part) units.back().tree = xml::makeTree(entries[u.entry].tree->value, {u.part});
        }
        const bool several = anySeveral(*side);
        std::vector<bool> keep(units.size(), true);
        if (several)
            keep = unitsAcceptedAlone(p, *side, units, setsByEntry[side == &compared->inner],
                                      conditionsReadingOnly(p.conditions, ownNames(*side)));
        if (costAboveZeroDropped)
            for (std::size_t u = 0; u < units.size(); ++u) keep[u] = keep[u] && units[u].cost == 0;
        if (several) dropUnitsOfSeveralSets(*side, keep, units);
        EntryList paired;
        std::vector<std::uint32_t>& pairedUnit = pairedUnits[side == &compared->inner];
        for (std::size_t u = 0; u < units.size(); ++u)
            if (keep[u]) {
                paired.push_back(std::move(units[u]));
                pairedUnit.push_back(std::uint32_t(u));
            }
        noneKept = noneKept || paired.empty();
        unitLeaves.push_back(query::ResultSet::plain(std::move(paired)));
    }
    ProductListing units;
    // (Where one side keeps no unit, nothing relates and nothing is paired.)
    if (!noneKept) units.product = p.product->withLeaves(unitLeaves);
    units.variables = p.variables;
    units.document = p.document;
    units.source = p.source;
    units.conditions = std::move(unitConditions);
    units.listing = MatchListing::Trees;
    units.trees = filter::ResultTrees::None;
    const query::ResultSet* outerUnits = unitLeaves[compared->outer.leaf].get();
    const query::ResultSet* innerUnits = unitLeaves[compared->inner.leaf].get();
    compared->relatedFirst.assign(1, 0);
    auto pair = [&](const query::ResultSet::Choice& picked, std::int64_t) {
        const std::uint32_t o = pairedUnits[0][std::size_t(picked[compared->outer.leaf] - outerUnits->entries().data())];
        const std::uint32_t in = pairedUnits[1][std::size_t(picked[compared->inner.leaf] - innerUnits->entries().data())];
        while (compared->relatedFirst.size() <= o) compared->relatedFirst.push_back(std::uint32_t(compared->related.size()));
        compared->related.push_back(in);
        return true;
    };
    if (!noneKept && !forEachComparedChoice(units, pair)) return std::nullopt;
    while (compared->relatedFirst.size() <= compared->outer.units.size())
        compared->relatedFirst.push_back(std::uint32_t(compared->related.size()));
    if (compared->related.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    list.compared = std::move(compared);
    // Whether some entry is printed: the first one accepted.
    bool any = false;
    ComparedUnitsWalk(p).run([&](std::int64_t, const std::vector<query::NodeBinding>&) {
        any = true;
        return false;
    });
    return any;
}

// The walk: for each leaf in turn its entries, and each tied entry's
// matches; the outer leaf's units with no related unit passed over, the
// inner leaf's entries and parts narrowed to those related to the outer
// match's unit. Recursion over the product's leaves, whose number the query
// bounds.
struct ComparedUnitsWalk::Walk {
    const ProductListing& p;
    const TiedMatchList& list;
    const ComparedUnits& compared;
    std::vector<const query::ResultSet*> leaves;
    std::vector<std::size_t> bindingOrder;
    std::unique_ptr<filter::ResultBinder> binder;
    Tree aloneRoot;
    std::vector<const Tree*> lastRead;  // by leaf: the tree read of the match last made
    // What each unit (two compared leaves) or entry (other leaves) binds
    // alone, once read.
    std::vector<std::optional<filter::Association>> outerBound, innerBound;
    std::vector<std::vector<std::optional<filter::Association>>> entryBound;
    std::vector<const filter::Association*> bound;  // by leaf, of the choice being walked
    // What a match of an entry of several read sets binds, by leaf (made
    // for each match walked).
    std::vector<filter::Association> runBound;
    // The inner units related to the outer match being walked, ascending;
    // `merged` holds them for a match of several parts.
    std::span<const std::uint32_t> innerUnits;
    std::vector<std::uint32_t> merged;
    const Visit* visit = nullptr;
    bool stopped = false;
    // By side (outer, inner) and entry of several sets, made when the entry
    // is first walked: the sets some of whose parts have no unit (their
    // matches cannot be accepted), each with the parts that have one, and
    // whether some set has none.
    struct NarrowedSets {
        std::vector<std::pair<const Tree*, std::vector<const Tree*>>> sets;
        bool empty = false;
    };
    std::unordered_map<std::uint32_t, NarrowedSets> narrowedSets[2];
    ReadSetFinder finder;

    Walk(const ProductListing& product)
        : p(product),
          list(*product.tied),
          compared(*product.tied->compared),
          leaves(product.product->leaves()),
          finder(list.ties, list.numbersRead) {
        const std::optional<LeafBinding> b = leafBinding(*p.product, p.variables);
        if (!b) throw InternalError("ComparedUnitsWalk: the leaves do not bind one by one");
        for (std::size_t i : b->order)
            if (b->binds[i]) bindingOrder.push_back(i);
        binder = resultBinder(p.variables, p.source, p.conditions, filter::ResultTrees::None);
        aloneRoot.value = ELNode{combinedRootName(query::ResultSet::rootName(p.product->root())), {}};
        lastRead.assign(leaves.size(), nullptr);
        outerBound.resize(compared.outer.units.size());
        innerBound.resize(compared.inner.units.size());
        entryBound.resize(leaves.size());
        bound.assign(leaves.size(), nullptr);
        runBound.resize(leaves.size());
    }

    const filter::Association& boundOf(std::optional<filter::Association>& slot, const Tree* t) {
        if (!slot) slot = partBindingsUnder(*binder, aloneRoot, t);
        return *slot;
    }

    // What the trees read of a match bind, under the product's root in
    // the order the match holds them.
    const filter::Association& boundOfRun(std::size_t leaf, const query::TiedMatchCursor::Run& run) {
        aloneRoot.kids = run.data();
        aloneRoot.kidCount = xml::childCount(run.size());
        EmbeddingEntry alone;
        alone.position = 1;
        alone.tree = &aloneRoot;
        runBound[leaf] = binder->partBindings(alone);
        aloneRoot.kids = nullptr;
        aloneRoot.kidCount = 0;
        return runBound[leaf];
    }

    bool reads(const Tree* t) const { return list.partsRead.count(t) != 0; }

    const NarrowedSets& narrowedSetsOf(const ComparedUnits::Side& side, std::uint32_t j) {
        auto [at, fresh] = narrowedSets[&side == &compared.inner].try_emplace(j);
        NarrowedSets& narrowed = at->second;
        if (!fresh) return narrowed;
        for (const Tree* set : finder.setsOf(leaves[side.leaf]->entries()[j].tree)) {
            const auto parts = list.ties.find(set)->parts;
            std::vector<const Tree*> kept;
            for (const Tree* part : parts)
                if (auto it = side.unitOfPart.find(part); it != side.unitOfPart.end())
                    if (std::any_of(it->second.begin(), it->second.end(), [j](const auto& unit) { return unit.first == j; }))
                        kept.push_back(part);
            if (kept.size() == parts.size()) continue;
            narrowed.empty = narrowed.empty || kept.empty();
            narrowed.sets.emplace_back(set, std::move(kept));
        }
        return narrowed;
    }
};

struct TiedProductWalk::Printing {
    explicit Printing(const TiedMatchList& l) : list(l) {}
    const TiedMatchList& list;
    ReboundParts rebound;
    const std::vector<query::NodeBinding>* bindings = nullptr;  // while a match is made for printing
};

TiedProductWalk::TiedProductWalk() = default;
TiedProductWalk::~TiedProductWalk() = default;

void TiedProductWalk::makeCursors(const TiedMatchList& list, std::size_t leaves, std::vector<const Tree*>* lastRead) {
    printing_ = std::make_unique<Printing>(list);
    picked_.assign(leaves, nullptr);
    keptMatch_.assign(leaves, nullptr);
    cursors_.resize(leaves);
    Printing& w = *printing_;
    for (std::size_t i = 0; i < leaves; ++i)
        cursors_[i] = std::make_unique<query::TiedMatchCursor>(
            list.ties,
            [&w, lastRead, i](const Tree* single) {
                if (!w.list.partsRead.count(single)) return w.list.printed.at(single);
                if (lastRead) (*lastRead)[i] = single;
                // A match walked over is not printed: only what it reads counts.
                if (!w.bindings) return single;
                return w.rebound.get(single, *w.bindings);
            },
            [&w](const Tree* several) -> const xml::XMLNode& { return w.list.roots.at(several); });
}

bool TiedProductWalk::tied(std::size_t leaf) const { return printing_->list.ties.find(picked_[leaf]->tree) != nullptr; }

const Tree* TiedProductWalk::match(std::size_t leaf, const std::vector<query::NodeBinding>& bindings) {
    if (keptMatch_[leaf]) return keptMatch_[leaf];
    printing_->bindings = &bindings;
    const Tree* m = cursors_[leaf]->again();
    printing_->bindings = nullptr;
    return m;
}

const Tree* TiedProductWalk::rebound(const Tree* part, const std::vector<query::NodeBinding>& bindings) {
    return printing_->rebound.get(part, bindings);
}

ComparedUnitsWalk::ComparedUnitsWalk(const ProductListing& p) : walk_(std::make_unique<Walk>(p)) {
    makeCursors(walk_->list, walk_->leaves.size(), &walk_->lastRead);
}

ComparedUnitsWalk::~ComparedUnitsWalk() = default;

void ComparedUnitsWalk::run(const Visit& visit) {
    Walk& w = *walk_;
    w.visit = &visit;
    w.stopped = false;
    const std::size_t k = w.leaves.size();
    const ComparedUnits& c = w.compared;
    const bool costZeroListed = w.p.listing == MatchListing::CostZeroTrees;
    filter::Association whole;
    std::function<void(std::size_t, std::int64_t)> leaf;
    auto finish = [&](std::int64_t cost) {
        if (costZeroListed && cost != 0) return;
        whole.clear();
        for (std::size_t i : w.bindingOrder) whole.insert(whole.end(), w.bound[i]->begin(), w.bound[i]->end());
        const std::optional<std::vector<query::NodeBinding>> bindings = w.binder->printedBindingsOf(whole);
        if (bindings && !visit(cost, *bindings)) w.stopped = true;
    };
    // Each match of the entry (its read set narrowed to the parts of the
    // side's `units` where given), with what the leaf binds in it.
    auto matches = [&](std::size_t i, const EmbeddingEntry& e, std::int64_t cost, const Tree* readSet,
                       const ComparedUnits::Side* side, const std::vector<std::uint32_t>* units,
                       const std::function<const filter::Association&()>& boundNow) {
        picked_[i] = &e;
        if (!w.list.ties.find(e.tree)) {
            w.bound[i] = &boundNow();
            leaf(i + 1, cost + e.cost);
            return;
        }
        query::TiedMatchCursor& cursor = *cursors_[i];
        if (readSet) {
            std::vector<const Tree*> parts;
            parts.reserve(units->size());
            for (const std::uint32_t u : *units) parts.push_back(side->units[u].part);
            cursor.narrow(readSet, parts);
        }
        for (const Tree* m = cursor.start(e.tree); m && !w.stopped; m = cursor.next()) {
            w.bound[i] = &boundNow();
            leaf(i + 1, cost + e.cost);
        }
        if (readSet) cursor.widen(readSet);
    };
    // Each match of entry j of the side, whose matches hold a part of each
    // of several read sets, where one of those parts' units relates (the
    // matches none relates passed over in blocks), with the trees it reads.
    using Run = query::TiedMatchCursor::Run;
    auto severalMatches = [&](std::size_t i, std::uint32_t j, const ComparedUnits::Side& side,
                              const std::function<bool(std::uint32_t)>& relates,
                              const std::function<void(const Run&)>& visitMatch) {
        const EmbeddingEntry& e = w.leaves[i]->entries()[j];
        picked_[i] = &e;
        query::TiedMatchCursor& cursor = *cursors_[i];
        // Only the parts that have a unit may be in a match accepted.
        const Walk::NarrowedSets& narrowed = w.narrowedSetsOf(side, j);
        if (narrowed.empty) return;
        for (const auto& [set, parts] : narrowed.sets) cursor.narrow(set, parts);
        auto reads = [&w](const Tree* t) { return w.reads(t); };
        auto refused = [&](const Run& run) {
            for (const Tree* t : run)
                if (relates(side.unitOf(j, t))) return false;
            return true;
        };
        for (const Tree* m = cursor.start(e.tree); m && !w.stopped;) {
            const Run run = cursor.readIn(reads);
            if (refused(run)) {
                m = cursor.nextNotRefusedTreeByTree(reads, refused);
                continue;
            }
            visitMatch(run);
            m = cursor.next();
        }
        for (const auto& [set, parts] : narrowed.sets) cursor.widen(set);
    };
    leaf = [&](std::size_t i, std::int64_t cost) {
        if (i == k) {
            finish(cost);
            return;
        }
        const EntryList& entries = w.leaves[i]->entries();
        if (i == c.outer.leaf) {
            auto relates = [&](std::uint32_t u) { return c.relatedFirst[u] != c.relatedFirst[u + 1]; };
            auto relatedTo = [&](std::uint32_t u) {
                return std::span<const std::uint32_t>(c.related.data() + c.relatedFirst[u],
                                                      c.related.data() + c.relatedFirst[u + 1]);
            };
            for (std::uint32_t j = 0; j < entries.size() && !w.stopped; ++j) {
                const Tree* readSet = c.outer.readSet[j];
                if (c.outer.several[j]) {
                    severalMatches(i, j, c.outer, relates, [&](const Run& run) {
                        // The inner units related to some part of the match.
                        w.merged.clear();
                        for (const Tree* t : run) {
                            const std::span<const std::uint32_t> r = relatedTo(c.outer.unitOf(j, t));
                            w.merged.insert(w.merged.end(), r.begin(), r.end());
                        }
                        std::sort(w.merged.begin(), w.merged.end());
                        w.merged.erase(std::unique(w.merged.begin(), w.merged.end()), w.merged.end());
                        w.innerUnits = w.merged;
                        w.bound[i] = &w.boundOfRun(i, run);
                        leaf(i + 1, cost + entries[j].cost);
                    });
                    continue;
                }
                auto boundNow = [&]() -> const filter::Association& {
                    const std::uint32_t u = readSet ? c.outer.unitOf(j, w.lastRead[i]) : c.outer.firstUnit[j];
                    w.innerUnits = relatedTo(u);
                    const ComparedUnits::Unit& unit = c.outer.units[u];
                    return w.boundOf(w.outerBound[u], unit.part ? unit.part : entries[j].tree);
                };
                if (!readSet) {
                    if (relates(c.outer.firstUnit[j])) matches(i, entries[j], cost, nullptr, nullptr, nullptr, boundNow);
                    continue;
                }
                std::vector<std::uint32_t> units;
                for (std::uint32_t u = c.outer.firstUnit[j]; u < c.outer.firstUnit[j + 1]; ++u)
                    if (relates(u)) units.push_back(u);
                if (!units.empty()) matches(i, entries[j], cost, readSet, &c.outer, &units, boundNow);
            }
            return;
        }
        if (i == c.inner.leaf) {
            const std::span<const std::uint32_t> related = w.innerUnits;
            for (std::size_t r = 0; r < related.size() && !w.stopped;) {
                const std::uint32_t j = c.inner.units[related[r]].entry;
                const Tree* readSet = c.inner.readSet[j];
                std::vector<std::uint32_t> units;
                for (; r < related.size() && c.inner.units[related[r]].entry == j; ++r) units.push_back(related[r]);
                if (c.inner.several[j]) {
                    auto relates = [&](std::uint32_t u) { return std::binary_search(units.begin(), units.end(), u); };
                    severalMatches(i, j, c.inner, relates, [&](const Run& run) {
                        w.bound[i] = &w.boundOfRun(i, run);
                        leaf(i + 1, cost + entries[j].cost);
                    });
                    w.innerUnits = related;
                    continue;
                }
                auto boundNow = [&]() -> const filter::Association& {
                    const std::uint32_t u = readSet ? c.inner.unitOf(j, w.lastRead[i]) : c.inner.firstUnit[j];
                    const ComparedUnits::Unit& unit = c.inner.units[u];
                    return w.boundOf(w.innerBound[u], unit.part ? unit.part : entries[j].tree);
                };
                matches(i, entries[j], cost, readSet, &c.inner, &units, boundNow);
                w.innerUnits = related;
            }
            return;
        }
        std::vector<std::optional<filter::Association>>& slots = w.entryBound[i];
        if (slots.empty()) slots.resize(entries.size());
        for (std::size_t j = 0; j < entries.size() && !w.stopped; ++j) {
            auto boundNow = [&]() -> const filter::Association& { return w.boundOf(slots[j], entries[j].tree); };
            matches(i, entries[j], cost, nullptr, nullptr, nullptr, boundNow);
        }
    };
    leaf(0, 0);
}

std::optional<bool> checkedTiedProduct(ProductListing& p) {
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding || !joinsWhole(*p.product)) return std::nullopt;
    TiedMatchList& list = *p.tied;
    list.clearPrepared();
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    bool anyTied = false;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        std::unique_ptr<filter::ResultBinder> binder;
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            if (query::isDeferredFailure(e.tree)) return std::nullopt;
            if (!list.ties.find(e.tree)) continue;
            anyTied = true;
            if (!binder) binder = resultBinder(leafVariables(p, *binding, i), p.source, {}, p.trees);
            if (!prepareCheckedLeafEntry(list, *binder, e)) return std::nullopt;
        }
    }
    if (!anyTied) return std::nullopt;
    // A node made over several matches' parts that binds what the
    // conditions read holds every part in its value: its matches do not
    // bind by their runs.
    for (const auto& [several, root] : list.roots)
        if (const std::optional<std::int64_t> n = queryNumber(several); n && list.numbersRead.contains(*n)) return std::nullopt;
    if (!narrowedByOwnConditions(p)) return false;
    list.checkEach = resultBinder(p.variables, p.source, p.conditions, filter::ResultTrees::None);
    // Whether some entry is printed: the first one accepted.
    bool any = false;
    CheckedTiedWalk(p).run([&](std::int64_t, const std::vector<query::NodeBinding>&) {
        any = true;
        return false;
    });
    return any;
}

namespace {

thread_local std::uint64_t checkedWalkReached = 0;  // see CheckedTiedWalk::reached
thread_local std::uint64_t lastWalksReplayed = 0;   // see CheckedTiedWalk::replayed
// See CheckedTiedWalk::verdictBindings and boundVerdictBytes.
thread_local std::uint64_t verdictBindingsKept = 0, verdictBindingsShared = 0, verdictsFound = 0;
thread_local std::size_t verdictBytesKept = std::size_t(16) << 20;

// Keys of runs and of choices of runs, hashed as words.
using WordKey = std::vector<std::uint64_t>;
struct WordKeyHash {
    std::size_t operator()(const WordKey& k) const {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ k.size();
        for (std::uint64_t x : k) h = (h ^ x) * 0x100000001B3ull;
        return std::size_t(h ^ (h >> 29));
    }
};

}  // namespace

// The walk: recursion over the product's leaves, whose number the query
// bounds; each leaf's entries in turn, and each tied entry's matches.
struct CheckedTiedWalk::Walk {
    using Run = query::TiedMatchCursor::Run;
    static constexpr std::uint32_t kUnbound = std::uint32_t(-1);
    // Bounds on what is kept to tell runs and their choices apart: past
    // them, a verdict is checked anew each time, and nothing is passed over.
    // The verdicts are bounded in number and by the bytes they hold
    // (verdictBytes, up to verdictBytesKept), each distinct printed binding
    // counted once.
    static constexpr std::size_t kVerdictsKept = std::size_t(1) << 18;
    static constexpr std::size_t kBarrenKept = std::size_t(1) << 20;

    // What a leaf's entries and runs bind, each numbered once by what it is;
    // all those that bind nothing share one number.
    struct LeafValues {
        std::vector<std::uint32_t> numberOfEntry;  // entries that stand for themselves, by entry
        WordRunTable<const Tree*, std::uint32_t> numberOfRun;
        std::vector<filter::Association> values;  // by number
        std::uint32_t empty = kUnbound;           // the number of the empty binding, once met
        // The number of a binding just pushed on `values`.
        std::uint32_t numberOfLast() {
            if (!values.back().empty()) return std::uint32_t(values.size() - 1);
            if (empty == kUnbound) {
                empty = std::uint32_t(values.size() - 1);
            } else {
                values.pop_back();
            }
            return empty;
        }
    };

    const ProductListing& p;
    const TiedMatchList& list;
    filter::ResultBinder& binder;
    std::vector<const query::ResultSet*> leaves;
    std::vector<std::size_t> bindingOrder;
    std::vector<bool> binds;  // by leaf
    // By leaf: whether no variable stands at a node of its query (each of
    // its entries and runs then binds nothing).
    std::vector<bool> bindsNothing;
    Tree aloneRoot;
    std::vector<LeafValues> values;     // by leaf
    std::vector<std::uint32_t> number;  // by leaf, of the choice being walked
    // Verdicts by the numbers of the binding leaves (in bindingOrder): the
    // place in keptSets of the printed bindings of an accepted choice,
    // kRefused for a refused one.
    using Bindings = std::vector<query::NodeBinding>;
    static constexpr std::uint32_t kRefused = std::uint32_t(-1);
    NumberKeyTable verdicts;
    KeptBindingSets keptSets;
    std::vector<std::uint32_t> verdictKey;  // of the choice walked
    std::size_t verdictBytes() const { return verdicts.bytes() + keptSets.bytes(); }
    // The bindings last visited and the place of their kept set (kRefused
    // for the bindings of a verdict not kept): what a visit reads.
    Bindings shown;
    std::uint32_t shownPlace = kRefused;
    // The choices up to some leaf (that leaf, the cost so far, the numbers)
    // below which nothing is accepted: by leaf, keyed by the cost (two
    // words) and the numbers up to that leaf's; kBarrenKept in all.
    std::vector<NumberKeyTable> barren;
    std::size_t barrenKept = 0;
    // The least cost of the entries of each leaf on, where no entry's cost
    // is negative (nothing otherwise): a choice that cannot reach cost 0
    // lists nothing of an exact statement.
    std::optional<std::vector<std::int64_t>> leastCostFrom;
    std::vector<std::uint32_t> key;
    filter::Association whole;
    const Visit* visit = nullptr;
    bool stopped = false;

    // Where the conditions are one comparison `A = B` of two names, the
    // last leaf last in the binding order: the comparison reads the first
    // triple of each name in a choice's bindings (of whichever leaf binds
    // it first) and, where it fails, drops the two, so that a choice is
    // accepted only where those triples' values share a class under `=`
    // (equalClass), or where each name has a second triple left. The last
    // leaf's entries that stand for themselves are grouped once by what
    // that needs of them, and so are the parts of each set of alternatives
    // that holds all a tied entry's matches read (one part each); under a
    // choice of the other leaves, only the entries and parts that may then
    // be accepted are walked, the others refused without a check.
    struct EqualJoin {
        // Declared so that std::optional can make one before Walk is
        // complete (its members' initializers are read only then).
        EqualJoin() {}
        std::string left, right;
        filter::ConditionValues values;
        // What a binding holds of each name: the classes of its first
        // triple's values (sorted) and how many triples it has.
        struct Side {
            std::vector<std::uint64_t> first;
            std::size_t triples = 0;
        };
        struct Classes {
            Side left, right;
        };
        std::vector<std::optional<Classes>> ofNumber;  // by number of the last leaf
        // Bindings of the last leaf by their place (ascending): by a class
        // of the first triple of each name, holding two triples or more of
        // it, holding each name, accepted with no other leaf binding either
        // name.
        struct Groups {
            std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byLeft, byRight;
            std::vector<std::uint32_t> severalLeft, severalRight, holdLeft, holdRight, holdBoth, alone;
        };
        Groups entries;                   // the entries that stand for themselves, by entry
        std::vector<std::uint32_t> tied;  // the tied entries, walked under every choice
        // By tied entry (in the order of `tied`): the set of alternatives
        // one part of which is all each of its matches reads, or nullptr
        // (its matches stepped through); unknown until first walked.
        std::vector<std::optional<const Tree*>> setOfTied;
        std::unordered_map<const Tree*, Groups> partsOfSet;  // by part of the set
        Classes prefix;                                      // of the choice of the other leaves being walked
        bool all = false;                                    // every entry of the last leaf may be accepted under it
        std::vector<std::uint32_t> related;                  // else, those that may be
        std::vector<std::uint32_t> relatedParts;
        std::vector<const Tree*> narrowedTo;
        // Where one leaf before the last in the binding order is the only
        // one of them that binds either name, a choice of it alone makes
        // what the last leaf's entries are read under: that leaf. Each set
        // of alternatives one part of which is all a match of its tied
        // entry reads keeps the parts that may meet some entry of the last
        // leaf (in the set's order), found once; the other parts' matches
        // are not walked.
        std::optional<std::size_t> soleEarlier;
        // What the last leaf's entries and the parts of its tied entries'
        // sets hold, as far as whether any may be accepted after a choice
        // of the others reads it (see mayMeetLast); `any` where some tied
        // entry is of another shape.
        struct LastLeaf {
            LastLeaf() {}                                   // (see EqualJoin())
            std::unordered_set<std::uint64_t> left, right;  // the classes of each name's first triple
            bool severalLeft = false, severalRight = false, holdLeft = false, holdRight = false, holdBoth = false, alone = false,
                 any = false;
        };
        std::optional<LastLeaf> lastLeaf;
        struct MeetingParts {
            MeetingParts() {}    // (see EqualJoin())
            bool plain = false;  // each part reads, and is in the set once
            bool all = false;    // every part may meet
            std::vector<const Tree*> parts;
        };
        std::unordered_map<const Tree*, MeetingParts> meetingParts;  // by set
        // A tied entry of the last leaf whose matches read through several
        // sets or nested ones (setOfTied finds none), where the choice of
        // the others binds only one of the two names: every match is
        // refused unless the one tree of it that binds the other name meets
        // the prefix. Its trees binding that name, keyed by their classes,
        // and the sets above them, so that the entry is walked narrowed to
        // those that meet (or not at all).
        struct KeyedTrees {
            KeyedTrees() {}  // (see EqualJoin())
            struct Set {
                const Tree* tree = nullptr;
                std::int32_t parent = -1;  // the set that holds it, or -1
                std::uint32_t part = 0;    // which part of the parent holds it
            };
            std::vector<std::int32_t> setOf;    // by tree (in the order of the matches): its innermost set, or -1
            std::vector<std::uint32_t> partOf;  // by tree: which part of that set holds it
            std::vector<Set> sets;
            std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byClass;  // trees by a class of their value
            bool usable = false;
        };
        // By tied entry and by the name sought (0: left, 1: right).
        std::unordered_map<std::uint64_t, KeyedTrees> keyedTrees;
        // By tied entry, for the choices that bind neither name: the sets
        // narrowed to the trees of each name that meet some of the other.
        struct BothSought {
            BothSought() {}  // (see EqualJoin())
            bool usable = false, none = false;
            std::vector<std::pair<const Tree*, std::vector<const Tree*>>> narrowing;
        };
        std::unordered_map<std::uint32_t, BothSought> bothSought;
        std::vector<std::uint32_t> meetingTrees;  // of the entry walked (none: it is passed over)
        std::vector<std::pair<const Tree*, std::vector<const Tree*>>> narrowing;
    };
    std::optional<EqualJoin> join;
    std::unique_ptr<ReadSetFinder> finder;

    explicit Walk(const ProductListing& product)
        : p(product), list(*product.tied), binder(*product.tied->checkEach), leaves(product.product->leaves()) {
        const std::optional<LeafBinding> b = leafBinding(*p.product, p.variables, SharedNames::Allowed);
        if (!b) throw InternalError("CheckedTiedWalk: the leaves do not bind one by one");
        binds = b->binds;
        bindsNothing.assign(leaves.size(), true);
        for (const auto& [numberText, name] : p.variables) {
            const std::int64_t n = query::readLabelNumber(numberText);
            const auto after = std::upper_bound(b->firsts.begin(), b->firsts.end(), n);
            if (after != b->firsts.begin()) bindsNothing[std::size_t(after - b->firsts.begin()) - 1] = false;
        }
        for (std::size_t i : b->order)
            if (b->binds[i]) bindingOrder.push_back(i);
        verdicts = NumberKeyTable(bindingOrder.size());
        aloneRoot.value = ELNode{combinedRootName(query::ResultSet::rootName(p.product->root())), {}};
        values.resize(leaves.size());
        number.assign(leaves.size(), 0);
        std::vector<std::int64_t> least(leaves.size() + 1, 0);
        bool negative = false;
        for (std::size_t i = leaves.size(); i-- > 0;) {
            std::int64_t low = std::numeric_limits<std::int64_t>::max();
            for (const EmbeddingEntry& e : leaves[i]->entries()) {
                negative = negative || e.cost < 0;
                low = std::min(low, e.cost);
            }
            least[i] = query::checkedAdd(least[i + 1], leaves[i]->entries().empty() ? 0 : low);
        }
        if (!negative) leastCostFrom = std::move(least);
        readEqualJoin(*b);
        recordsLastWalks = repeatsLastLeaf();
    }

    bool reads(const Tree* t) const { return list.partsRead.count(t) != 0; }

    // What an association holds of `name`, added to `side` (whose first
    // triple, if it has one, stays).
    void readSide(const filter::Association& a, const std::string& name, EqualJoin::Side& side) {
        for (const filter::AssocTriple& t : a) {
            if (t.name != name) continue;
            if (side.triples++ != 0) continue;
            for (const Tree* s : t.subtrees) side.first.push_back(equalClass(join->values, join->values.idOf(s)));
            std::sort(side.first.begin(), side.first.end());
            side.first.erase(std::unique(side.first.begin(), side.first.end()), side.first.end());
        }
    }

    const EqualJoin::Classes& classesOfNumber(std::uint32_t n) {
        EqualJoin& j = *join;
        if (n >= j.ofNumber.size()) j.ofNumber.resize(std::max<std::size_t>(n + 1, 2 * j.ofNumber.size()));
        std::optional<EqualJoin::Classes>& c = j.ofNumber[n];
        if (!c) {
            c.emplace();
            const filter::Association& a = values[leaves.size() - 1].values[n];
            readSide(a, j.left, c->left);
            readSide(a, j.right, c->right);
        }
        return *c;
    }

    // Whether the comparison may accept a binding of the last leaf (its
    // classes m) after a choice of the others that binds `pre`.
    static bool mayAccept(const EqualJoin::Classes& pre, const EqualJoin::Classes& m) {
        const std::size_t left = pre.left.triples + m.left.triples, right = pre.right.triples + m.right.triples;
        if (left == 0 || right == 0) return false;
        if (left >= 2 && right >= 2) return true;
        return meet(pre.left.triples ? pre.left.first : m.left.first, pre.right.triples ? pre.right.first : m.right.first);
    }

    static void group(EqualJoin::Groups& g, const EqualJoin::Classes& k, std::uint32_t at) {
        for (std::uint64_t x : k.left.first) g.byLeft[x].push_back(at);
        for (std::uint64_t x : k.right.first) g.byRight[x].push_back(at);
        if (k.left.triples >= 2) g.severalLeft.push_back(at);
        if (k.right.triples >= 2) g.severalRight.push_back(at);
        if (k.left.triples) g.holdLeft.push_back(at);
        if (k.right.triples) g.holdRight.push_back(at);
        if (k.left.triples && k.right.triples) g.holdBoth.push_back(at);
        if (mayAccept(EqualJoin::Classes{}, k)) g.alone.push_back(at);
    }

    // Adds to `out` the places of the group's bindings that may be accepted
    // after the prefix (which alone is not accepted), each at least once,
    // in no order.
    void collect(const EqualJoin::Groups& g, std::vector<std::uint32_t>& out) const {
        const EqualJoin::Side& l = join->prefix.left;
        const EqualJoin::Side& r = join->prefix.right;
        auto add = [&](const std::vector<std::uint32_t>& places) { out.insert(out.end(), places.begin(), places.end()); };
        auto addBy = [&](const std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>& by,
                         const std::vector<std::uint64_t>& classes) {
            for (std::uint64_t x : classes)
                if (auto it = by.find(x); it != by.end()) add(it->second);
        };
        if (l.triples && r.triples) {
            add(l.triples >= 2 ? g.holdRight : r.triples >= 2 ? g.holdLeft : g.holdBoth);
        } else if (l.triples) {
            addBy(g.byRight, l.first);
            add(g.severalRight);
        } else if (r.triples) {
            addBy(g.byLeft, r.first);
            add(g.severalLeft);
        } else {
            add(g.alone);
        }
    }

    // Sets up `join` where the conditions are one comparison `A = B` of two
    // names and the last leaf binds last: its entries that stand for
    // themselves bound and grouped.
    void readEqualJoin(const LeafBinding& b) {
        const filter::RuleConditions& c = p.conditions;
        const std::size_t last = leaves.size() - 1;
        if (leaves.size() < 2 || !binds[last] || bindingOrder.empty() || bindingOrder.back() != last ||
            !c.regexConditions.empty() || c.expressionConditions.size() != 1)
            return;
        const std::string& text = c.expressionConditions.front().text;
        const std::vector<std::string> names = filter::expressionVariables(text);
        if (names.size() != 2) return;
        filter::ExpCondition condition(text, names);
        const std::optional<filter::ExpComparison> shape = condition.comparison();
        if (!shape || !shape->textual || shape->op != filter::ExpTokenKind::TokenEq || shape->left.size() != 1 ||
            shape->right.size() != 1)
            return;
        const std::string& left = names[shape->left.front()];
        const std::string& right = names[shape->right.front()];
        if (left == right) return;
        join.emplace();
        EqualJoin& g = *join;
        g.left = left;
        g.right = right;
        const EntryList& entries = leaves[last]->entries();
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto at = std::uint32_t(e);
            if (list.ties.find(entries[e].tree)) {
                g.tied.push_back(at);
                continue;
            }
            group(g.entries, classesOfNumber(entryNumber(last, e)), at);
        }
        g.setOfTied.resize(g.tied.size());
        // The leaves that bind either name: those whose query numbers hold
        // one of its variables.
        const query::VariableList compared = p.variables.narrowed([&](const std::string& variable) {
            const std::string name = filter::associationName(variable);
            return name == left || name == right;
        });
        std::vector<bool> bindsCompared(leaves.size(), false);
        for (const auto& [numberText, name] : compared) {
            const std::int64_t n = query::readLabelNumber(numberText);
            const auto after = std::upper_bound(b.firsts.begin(), b.firsts.end(), n);
            if (after != b.firsts.begin()) bindsCompared[std::size_t(after - b.firsts.begin()) - 1] = true;
        }
        std::size_t earlier = 0, binding = 0;
        for (std::size_t i : bindingOrder)
            if (i != last && bindsCompared[i]) {
                earlier = i;
                ++binding;
            }
        if (binding == 1) g.soleEarlier = earlier;
    }

    // Adds what a group of the last leaf's bindings holds to `last`.
    static void summarize(const EqualJoin::Groups& g, EqualJoin::LastLeaf& last) {
        for (const auto& [x, places] : g.byLeft) last.left.insert(x);
        for (const auto& [x, places] : g.byRight) last.right.insert(x);
        last.severalLeft = last.severalLeft || !g.severalLeft.empty();
        last.severalRight = last.severalRight || !g.severalRight.empty();
        last.holdLeft = last.holdLeft || !g.holdLeft.empty();
        last.holdRight = last.holdRight || !g.holdRight.empty();
        last.holdBoth = last.holdBoth || !g.holdBoth.empty();
        last.alone = last.alone || !g.alone.empty();
    }

    // Whether some binding of the last leaf (an entry that stands for
    // itself, or a part of a tied entry's set) may be accepted after a
    // choice of the other leaves that binds `pre` (collect's cases).
    bool mayMeetLast(const EqualJoin::Classes& pre) {
        EqualJoin& g = *join;
        if (!g.lastLeaf) {
            g.lastLeaf.emplace();
            EqualJoin::LastLeaf& last = *g.lastLeaf;
            summarize(g.entries, last);
            for (const std::uint32_t j : g.tied) {
                const Tree* set = setOfTied(j);
                if (!set) {
                    last.any = true;
                    break;
                }
                summarize(g.partsOfSet.at(set), last);
            }
        }
        const EqualJoin::LastLeaf& last = *g.lastLeaf;
        if (last.any) return true;
        const EqualJoin::Side& l = pre.left;
        const EqualJoin::Side& r = pre.right;
        auto anyOf = [](const std::unordered_set<std::uint64_t>& held, const std::vector<std::uint64_t>& classes) {
            return std::any_of(classes.begin(), classes.end(), [&](std::uint64_t x) { return held.contains(x); });
        };
        if (l.triples && r.triples) {
            if (meet(l.first, r.first) || (l.triples >= 2 && r.triples >= 2)) return true;
            return l.triples >= 2 ? last.holdRight : r.triples >= 2 ? last.holdLeft : last.holdBoth;
        }
        if (l.triples) return last.severalRight || anyOf(last.right, l.first);
        if (r.triples) return last.severalLeft || anyOf(last.left, r.first);
        return last.alone;
    }

    // For a tied entry of the sole earlier leaf: the set of alternatives
    // one part of which is all each of its matches reads (each part read
    // and held once), its parts that may meet some entry of the last leaf
    // found on first sight; nullptr for another shape.
    const Tree* earlierSet(std::size_t leaf, const Tree* entry) {
        EqualJoin& g = *join;
        if (!finder) finder = std::make_unique<ReadSetFinder>(list.ties, list.numbersRead);
        const std::optional<ReadSetFinder::Found> found = finder->of(entry);
        if (!found || !found->alternatives || found->several) return nullptr;
        const Tree* set = found->alternatives;
        auto [at, fresh] = g.meetingParts.try_emplace(set);
        EqualJoin::MeetingParts& m = at->second;
        if (fresh) {
            const std::span<const Tree* const> parts = list.ties.find(set)->parts;
            std::unordered_set<const Tree*> seen;
            m.plain = std::all_of(parts.begin(), parts.end(),
                                  [&](const Tree* part) { return reads(part) && seen.insert(part).second; });
            if (m.plain) {
                for (const Tree* part : parts) {
                    const filter::Association& a = values[leaf].values[*runNumber(leaf, Run{part}, true)];
                    EqualJoin::Classes c;
                    readSide(a, g.left, c.left);
                    readSide(a, g.right, c.right);
                    if (mayMeetLast(c)) m.parts.push_back(part);
                }
                m.all = m.parts.size() == parts.size();
            }
        }
        return m.plain ? set : nullptr;
    }

    // Reads what the choice of the other leaves being walked binds of the
    // two names, and the last leaf's entries that may be accepted under it.
    void readPrefix() {
        EqualJoin& g = *join;
        g.prefix = EqualJoin::Classes{};
        for (std::size_t i : bindingOrder) {
            if (i + 1 == leaves.size()) continue;
            const filter::Association& a = values[i].values[number[i]];
            readSide(a, g.left, g.prefix.left);
            readSide(a, g.right, g.prefix.right);
        }
        const EqualJoin::Side& l = g.prefix.left;
        const EqualJoin::Side& r = g.prefix.right;
        g.all = l.triples && r.triples && (meet(l.first, r.first) || (l.triples >= 2 && r.triples >= 2));
        g.related.clear();
        if (g.all) return;
        g.related = g.tied;
        collect(g.entries, g.related);
        std::sort(g.related.begin(), g.related.end());
        g.related.erase(std::unique(g.related.begin(), g.related.end()), g.related.end());
    }

    // The set of alternatives one part of which is all each match of the
    // last leaf's tied entry j reads (a part that stands for itself and
    // reads, each part once), its parts grouped on first sight; nullptr
    // for another shape.
    const Tree* setOfTied(std::uint32_t j) {
        EqualJoin& g = *join;
        const std::size_t k = std::size_t(std::lower_bound(g.tied.begin(), g.tied.end(), j) - g.tied.begin());
        std::optional<const Tree*>& known = g.setOfTied.at(k);
        if (known) return *known;
        known = nullptr;
        const std::size_t last = leaves.size() - 1;
        if (!finder) finder = std::make_unique<ReadSetFinder>(list.ties, list.numbersRead);
        const std::optional<ReadSetFinder::Found> found = finder->of(leaves[last]->entries()[j].tree);
        if (!found || !found->alternatives || found->several) return nullptr;
        const Tree* set = found->alternatives;
        if (!g.partsOfSet.contains(set)) {
            const std::span<const Tree* const> parts = list.ties.find(set)->parts;
            std::unordered_set<const Tree*> seen;
            for (const Tree* part : parts)
                if (!reads(part) || !seen.insert(part).second) return nullptr;
            EqualJoin::Groups& groups = g.partsOfSet[set];
            for (std::size_t at = 0; at < parts.size(); ++at) {
                const Run run{parts[at]};
                group(groups, classesOfNumber(*runNumber(last, run, true)), std::uint32_t(at));
            }
        }
        known = set;
        return set;
    }

    // The parts of a set grouped by setOfTied that may be accepted under
    // the choice of the other leaves being walked, in the set's order.
    const std::vector<const Tree*>& relatedParts(const Tree* set) {
        EqualJoin& g = *join;
        g.relatedParts.clear();
        collect(g.partsOfSet.at(set), g.relatedParts);
        std::sort(g.relatedParts.begin(), g.relatedParts.end());
        g.relatedParts.erase(std::unique(g.relatedParts.begin(), g.relatedParts.end()), g.relatedParts.end());
        const std::span<const Tree* const> parts = list.ties.find(set)->parts;
        g.narrowedTo.clear();
        for (std::uint32_t at : g.relatedParts) g.narrowedTo.push_back(parts[at]);
        return g.narrowedTo;
    }

    // Whether some match t stands for holds a tree that binds the name
    // (left or right, as `rightName`); kept by tree.
    bool holdsName(const Tree* t, bool rightName, std::unordered_map<const Tree*, bool>& held) {
        if (auto it = held.find(t); it != held.end()) return it->second;
        bool h = false;
        if (const query::TiedMatches::Expansion* x = list.ties.find(t)) {
            // Recursion over the nesting of ties, which the query bounds.
            for (const Tree* part : x->parts) h = holdsName(part, rightName, held) || h;
        } else if (reads(t)) {
            const EqualJoin::Classes& c = classesOfNumber(*runNumber(leaves.size() - 1, Run{t}, true));
            h = (rightName ? c.right : c.left).triples != 0;
        }
        held.emplace(t, h);
        return h;
    }

    // Gathers into `k` the trees below t that bind the name, with the sets
    // above them (t in part `part` of set `set`): false where some match
    // could hold two of them or one binds it twice, or where a set or such
    // a tree is met twice. Recursion over the nesting of ties.
    bool gatherKeyed(const Tree* t, bool rightName, std::int32_t set, std::uint32_t part, EqualJoin::KeyedTrees& k,
                     std::unordered_map<const Tree*, bool>& held, std::unordered_set<const Tree*>& met) {
        if (!holdsName(t, rightName, held)) return true;
        if (!met.insert(t).second) return false;
        const query::TiedMatches::Expansion* x = list.ties.find(t);
        if (!x) {
            const EqualJoin::Classes& c = classesOfNumber(*runNumber(leaves.size() - 1, Run{t}, true));
            const EqualJoin::Side& side = rightName ? c.right : c.left;
            if (side.triples != 1 || k.setOf.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
            const auto at = std::uint32_t(k.setOf.size());
            k.setOf.push_back(set);
            k.partOf.push_back(part);
            for (std::uint64_t cls : side.first) k.byClass[cls].push_back(at);
            return true;
        }
        switch (x->kind) {
            case query::TiedMatches::Kind::Wrapped: return gatherKeyed(x->parts.front(), rightName, set, part, k, held, met);
            case query::TiedMatches::Kind::Joined: {
                // A match holds one match of every part: one part at most may
                // hold such trees.
                bool one = false;
                for (const Tree* p : x->parts) {
                    if (!holdsName(p, rightName, held)) continue;
                    if (one) return false;
                    one = true;
                    if (!gatherKeyed(p, rightName, set, part, k, held, met)) return false;
                }
                return true;
            }
            case query::TiedMatches::Kind::Alternatives: {
                if (k.sets.size() >= std::size_t(std::numeric_limits<std::int32_t>::max())) return false;
                const auto here = std::int32_t(k.sets.size());
                k.sets.push_back(EqualJoin::KeyedTrees::Set{t, set, part});
                for (std::size_t i = 0; i < x->parts.size(); ++i)
                    if (!gatherKeyed(x->parts[i], rightName, here, std::uint32_t(i), k, held, met)) return false;
                return true;
            }
        }
        return false;
    }

    // The keyed trees of the last leaf's tied entry j for the name (see
    // KeyedTrees), made on first sight.
    const EqualJoin::KeyedTrees& keyedTrees(std::uint32_t j, bool rightName) {
        auto [at, fresh] = join->keyedTrees.try_emplace((std::uint64_t(j) << 1) | std::uint64_t(rightName));
        EqualJoin::KeyedTrees& k = at->second;
        if (fresh) {
            std::unordered_map<const Tree*, bool> held;
            std::unordered_set<const Tree*> met;
            k.usable = gatherKeyed(leaves.back()->entries()[j].tree, rightName, -1, 0, k, held, met);
            if (!k.usable) k = EqualJoin::KeyedTrees{};
        }
        return k;
    }

    // Adds to `out`, by set of the entry's keyed trees k, the places of
    // the parts that lead to the given trees (ascending): the sets to
    // narrow so that its matches are those of the trees.
    static void addWayUp(const query::TiedMatches& ties, const EqualJoin::KeyedTrees& k, const std::vector<std::uint32_t>& trees,
                         std::unordered_map<const Tree*, std::vector<std::uint32_t>>& out) {
        for (std::uint32_t t : trees) {
            std::int32_t set = k.setOf[t];
            std::uint32_t part = k.partOf[t];
            while (set >= 0) {
                const EqualJoin::KeyedTrees::Set& s = k.sets[std::size_t(set)];
                std::vector<std::uint32_t>& parts = out[s.tree];
                // Kept for an earlier tree: so is the way above it.
                if (!parts.empty() && parts.back() == part) break;
                parts.push_back(part);
                part = s.part;
                set = s.parent;
            }
        }
        (void)ties;
    }

    // The keyed trees of k with a class among those of `other` (ascending).
    static std::vector<std::uint32_t> treesMeeting(const EqualJoin::KeyedTrees& k, const EqualJoin::KeyedTrees& other) {
        std::vector<std::uint32_t> out;
        for (const auto& [cls, trees] : k.byClass)
            if (other.byClass.contains(cls)) out.insert(out.end(), trees.begin(), trees.end());
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // For the last leaf's tied entry j under the choice of the others being
    // walked, where the entry's trees binding each name the choice does
    // not bind are keyed: the sets to narrow (`narrowing`) so that its
    // matches are those whose trees of those names may meet, the choice's
    // value where it binds one name, each other where it binds neither (no
    // `meetingTrees` where none may); false where the entry is walked whole.
    bool narrowToMeeting(std::uint32_t j) {
        EqualJoin& g = *join;
        const EqualJoin::Side& l = g.prefix.left;
        const EqualJoin::Side& r = g.prefix.right;
        if (l.triples != 0 && r.triples != 0) return false;
        std::unordered_map<const Tree*, std::vector<std::uint32_t>> ways;
        if (l.triples == 0 && r.triples == 0) {
            // The same for every such choice: made once.
            auto [at, fresh] = g.bothSought.try_emplace(j);
            EqualJoin::BothSought& both = at->second;
            if (fresh) {
                const EqualJoin::KeyedTrees& kl = keyedTrees(j, false);
                const EqualJoin::KeyedTrees& kr = keyedTrees(j, true);
                both.usable = kl.usable && kr.usable;
                if (both.usable) {
                    const std::vector<std::uint32_t> left = treesMeeting(kl, kr), right = treesMeeting(kr, kl);
                    both.none = left.empty() || right.empty();
                    addWayUp(list.ties, kl, left, ways);
                    addWayUp(list.ties, kr, right, ways);
                    both.narrowing = narrowingOf(ways);
                }
            }
            if (!both.usable) return false;
            g.meetingTrees.assign(both.none ? 0 : 1, 0);
            g.narrowing = both.narrowing;
            return true;
        }
        const bool rightName = l.triples != 0;  // the name sought in the entry
        const EqualJoin::KeyedTrees& k = keyedTrees(j, rightName);
        if (!k.usable) return false;
        g.meetingTrees.clear();
        for (std::uint64_t cls : (rightName ? l : r).first)
            if (auto it = k.byClass.find(cls); it != k.byClass.end())
                g.meetingTrees.insert(g.meetingTrees.end(), it->second.begin(), it->second.end());
        std::sort(g.meetingTrees.begin(), g.meetingTrees.end());
        g.meetingTrees.erase(std::unique(g.meetingTrees.begin(), g.meetingTrees.end()), g.meetingTrees.end());
        addWayUp(list.ties, k, g.meetingTrees, ways);
        g.narrowing = narrowingOf(ways);
        return true;
    }

    // The parts of each set by place (a set's places met from several
    // names' trees merged, in the set's order).
    std::vector<std::pair<const Tree*, std::vector<const Tree*>>> narrowingOf(
        std::unordered_map<const Tree*, std::vector<std::uint32_t>>& ways) const {
        std::vector<std::pair<const Tree*, std::vector<const Tree*>>> out;
        out.reserve(ways.size());
        for (auto& [set, places] : ways) {
            std::sort(places.begin(), places.end());
            places.erase(std::unique(places.begin(), places.end()), places.end());
            const std::span<const Tree* const> parts = list.ties.find(set)->parts;
            std::vector<const Tree*> kept;
            kept.reserve(places.size());
            for (std::uint32_t at : places) kept.push_back(parts[at]);
            out.emplace_back(set, std::move(kept));
        }
        return out;
    }

    // Whether a number of the last leaf may be accepted under the choice
    // of the other leaves being walked (false: refused).
    bool mayRelate(std::uint32_t n) { return join->all || mayAccept(join->prefix, classesOfNumber(n)); }

    // The number of what the trees read of a match bind, under the
    // product's root in the order the match holds them; bound on first
    // sight. Nothing where `fresh` is false and the run was not met yet.
    std::optional<std::uint32_t> runNumber(std::size_t leaf, const Run& run, bool fresh) {
        if (!binds[leaf]) return 0;
        LeafValues& v = values[leaf];
        if (const std::uint32_t* n = v.numberOfRun.find(run)) return *n;
        if (!fresh) return std::nullopt;
        aloneRoot.kids = run.data();
        aloneRoot.kidCount = xml::childCount(run.size());
        EmbeddingEntry alone;
        alone.position = 1;
        alone.tree = &aloneRoot;
        v.values.push_back(binder.partBindings(alone));
        aloneRoot.kids = nullptr;
        aloneRoot.kidCount = 0;
        const std::uint32_t n = v.numberOfLast();
        v.numberOfRun.add(run, n);
        return n;
    }

    // The number of what an entry that stands for itself binds.
    std::uint32_t entryNumber(std::size_t leaf, std::size_t j) {
        if (!binds[leaf]) return 0;
        LeafValues& v = values[leaf];
        if (v.numberOfEntry.empty()) v.numberOfEntry.assign(leaves[leaf]->entries().size(), kUnbound);
        if (v.numberOfEntry[j] == kUnbound) {
            v.values.push_back(partBindingsUnder(binder, aloneRoot, leaves[leaf]->entries()[j].tree));
            v.numberOfEntry[j] = v.numberOfLast();
        }
        return v.numberOfEntry[j];
    }

    // The key of the choices up to `leaf` (its number n) among that leaf's
    // in `barren`: the cost where it decides what is listed (elsewhere
    // whether something below is accepted follows from the numbers alone),
    // then the numbers.
    std::span<const std::uint32_t> prefixKey(std::size_t leaf, std::int64_t cost, std::uint32_t n) {
        const std::uint64_t listedCost = p.listing == MatchListing::CostZeroTrees ? std::uint64_t(cost) : 0;
        key.clear();
        key.push_back(std::uint32_t(listedCost >> 32));
        key.push_back(std::uint32_t(listedCost));
        for (std::size_t i = 0; i < leaf; ++i) key.push_back(number[i]);
        key.push_back(n);
        return key;
    }

    // The table of barren choices up to `leaf`, made on first use.
    NumberKeyTable& barrenAt(std::size_t leaf) {
        if (barren.empty()) barren.reserve(leaves.size());
        while (barren.size() <= leaf) barren.emplace_back(barren.size() + 3);
        return barren[leaf];
    }

    // Whether nothing is accepted with the choices up to `leaf` (its
    // number n), at that cost, as far as is known.
    bool knownBarren(std::size_t leaf, std::int64_t cost, std::uint32_t n) {
        if (leaf + 1 == leaves.size()) {
            const std::uint32_t was = number[leaf];
            number[leaf] = n;
            const std::uint32_t* v = keptVerdict();
            number[leaf] = was;
            return v && *v == kRefused;
        }
        return leaf < barren.size() && barren[leaf].find(prefixKey(leaf, cost, n)) != nullptr;
    }

    // Records that nothing is accepted with the choices up to `leaf` (its
    // number n) at that cost, while the bound allows.
    void addBarren(std::size_t leaf, std::int64_t cost, std::uint32_t n) {
        if (barrenKept >= kBarrenKept) return;
        NumberKeyTable& t = barrenAt(leaf);
        const std::span<const std::uint32_t> k = prefixKey(leaf, cost, n);
        if (t.find(k)) return;
        t.add(k, 0);
        ++barrenKept;
    }

    // The kept verdict on the choice walked (nullptr where none is kept):
    // the place of its bindings, or kRefused. Its key left in verdictKey.
    const std::uint32_t* keptVerdict() {
        verdictKey.clear();
        for (std::size_t i : bindingOrder) verdictKey.push_back(number[i]);
        return verdicts.find(verdictKey);
    }

    // The bindings of the set kept at `place`, in `shown`.
    const Bindings& shownAt(std::uint32_t place) {
        if (shownPlace != place) {
            keptSets.copyTo(place, shown);
            shownPlace = place;
        }
        return shown;
    }

    // The verdict on the choice walked (every leaf's number set): the
    // printed bindings of an accepted choice (in `shown`, until the next
    // verdict), nullptr for a refused one. The place of the verdict's kept
    // bindings is left in shownPlace, kRefused where the verdict is not
    // kept (past the bound).
    const Bindings* verdict() {
        if (const std::uint32_t* kept = keptVerdict()) {
            ++verdictsFound;
            return *kept == kRefused ? nullptr : &shownAt(*kept);
        }
        whole.clear();
        for (std::size_t i : bindingOrder) {
            const filter::Association& part = values[i].values[number[i]];
            whole.insert(whole.end(), part.begin(), part.end());
        }
        std::optional<Bindings> v = binder.printedBindingsOf(whole);
        std::uint32_t place = kRefused;
        if (verdicts.size() < kVerdictsKept && verdictBytes() < verdictBytesKept && (!v || keptSets.hasRoomFor(*v))) {
            if (v) {
                const std::size_t distinctBefore = keptSets.distinct();
                const std::uint64_t sharedBefore = keptSets.shared();
                place = keptSets.keep(*v);
                verdictBindingsKept += keptSets.distinct() - distinctBefore;
                verdictBindingsShared += keptSets.shared() - sharedBefore;
            }
            verdicts.add(verdictKey, place);
        }
        if (!v) return nullptr;
        shown = std::move(*v);
        shownPlace = place;
        return &shown;
    }

    // The last leaf's walk under a choice of the others follows from what
    // that choice binds (and its cost, where the cost decides what is
    // listed): where a leaf before the last binds nothing, each of its
    // choices walks the last leaf again under the same choices of the
    // binding leaves. The first such walk is recorded: each entry reached,
    // and each choice accepted with the verdict that accepted it and, of a
    // tied entry, the match as printed (its nodes remade for each match
    // copied). The walks after it under the same choice visit the record:
    // no match is made, read, bound or looked up again.
    struct LastLeafWalk {
        // A step: an entry reached (kEntry, with kTied, over its place
        // shifted by kEntryShift), else an accepted choice's verdict (the
        // place of its kept bindings, shifted as well), followed under a
        // tied entry by the match printed.
        static constexpr std::uint64_t kEntry = 2, kTied = 4;
        static constexpr unsigned kEntryShift = 3;
        static std::uint64_t verdictStep(std::uint32_t place) { return std::uint64_t(place) << kEntryShift; }
        static std::uint32_t placeOfVerdict(std::uint64_t step) { return std::uint32_t(step >> kEntryShift); }
        std::vector<std::uint64_t> steps;
        std::uint64_t reached = 0;  // the entries and matches the walk reached
        bool listed = false;
        static std::uint64_t word(const void* at) { return std::uint64_t(reinterpret_cast<std::uintptr_t>(at)); }
    };
    // The nodes of the matches recorded.
    std::deque<Tree> keptNodes;
    std::deque<std::vector<const Tree*>> keptKids;

    // A copy of a match the cursor made, its remade nodes copied (the rest
    // is shared): recursion over the remade nodes, as deep as the query.
    const Tree* keptMatch(const query::TiedMatchCursor& cursor, const Tree* t) {
        if (!cursor.remade(t)) return t;
        std::vector<const Tree*> kids;
        kids.reserve(t->kidCount);
        for (const Tree* c : t->children()) kids.push_back(keptMatch(cursor, c));
        lastWalkWords += 8 + kids.size();
        Tree& copy = keptNodes.emplace_back();
        copy.value = t->value;
        const std::vector<const Tree*>& held = keptKids.emplace_back(std::move(kids));
        copy.kids = held.data();
        copy.kidCount = t->kidCount;
        return &copy;
    }

    // The walks recorded, by lastWalkKey; none unless repeatsLastLeaf.
    // Bounded in words: past the bound, nothing more is recorded.
    static constexpr std::size_t kLastWalkWords = std::size_t(1) << 18;
    std::unordered_map<WordKey, LastLeafWalk, WordKeyHash> lastWalks;
    std::size_t lastWalkWords = 0;
    bool recordsLastWalks = false;
    WordKey lastKey;

    // Whether some leaf before the last binds nothing and has several
    // choices (each of them numbered alike, the last leaf's walk repeats
    // under each), where some entry of the last leaf ties (an entry that
    // stands for itself is walked about as fast as it is replayed).
    bool repeatsLastLeaf() const {
        const EntryList& last = leaves.back()->entries();
        if (std::none_of(last.begin(), last.end(), [&](const EmbeddingEntry& e) { return list.ties.find(e.tree); })) return false;
        for (std::size_t i = 0; i + 1 < leaves.size(); ++i) {
            if (binds[i] && !bindsNothing[i]) continue;
            const EntryList& entries = leaves[i]->entries();
            if (entries.size() >= 2 ||
                std::any_of(entries.begin(), entries.end(), [&](const EmbeddingEntry& e) { return list.ties.find(e.tree); }))
                return true;
        }
        return false;
    }

    // The key of the last leaf's walk after the choices of the others (see
    // LastLeafWalk), the cost so far given.
    const WordKey& lastWalkKey(std::int64_t before) {
        lastKey.clear();
        lastKey.push_back(p.listing == MatchListing::CostZeroTrees ? std::uint64_t(before) : 0);
        for (std::size_t i = 0; i + 1 < leaves.size(); ++i) lastKey.push_back(number[i]);
        return lastKey;
    }
};

CheckedTiedWalk::CheckedTiedWalk(const ProductListing& p) : walk_(std::make_unique<Walk>(p)) {
    makeCursors(walk_->list, walk_->leaves.size());
}

CheckedTiedWalk::~CheckedTiedWalk() = default;

std::uint64_t CheckedTiedWalk::reached() { return checkedWalkReached; }

std::uint64_t CheckedTiedWalk::replayed() { return lastWalksReplayed; }

CheckedTiedWalk::VerdictBindings CheckedTiedWalk::verdictBindings() {
    return {verdictBindingsKept, verdictBindingsShared, verdictsFound};
}

std::size_t CheckedTiedWalk::boundVerdictBytes(std::size_t bytes) { return std::exchange(verdictBytesKept, bytes); }

void CheckedTiedWalk::run(const Visit& visit) {
    Walk& w = *walk_;
    w.visit = &visit;
    w.stopped = false;
    const std::size_t k = w.leaves.size();
    const bool costZeroListed = w.p.listing == MatchListing::CostZeroTrees;
    using Run = query::TiedMatchCursor::Run;
    using LastLeafWalk = Walk::LastLeafWalk;
    // The last leaf's numbers refused under the choices of the other leaves
    // being walked (those stamped with the current pass over the last
    // leaf): the verdict on a number there follows from the number alone,
    // kept here whatever the size of the verdicts kept across choices.
    std::vector<std::uint64_t> refusedLast;
    std::uint64_t lastPass = 0;
    auto knownBarren = [&](std::size_t i, std::int64_t cost, std::uint32_t n) {
        if (i + 1 == k && n < refusedLast.size() && refusedLast[n] == lastPass) return true;
        return w.knownBarren(i, cost, n);
    };
    // The place of the bindings of the verdict that accepted the last
    // leaf's choice last reached, where it is kept (kRefused otherwise).
    std::uint32_t acceptedLast = Walk::kRefused;
    // Whether something below the choices up to leaf i (its number n set)
    // is accepted, at the cost so far; the accepted ones visited.
    std::function<bool(std::size_t, std::int64_t)> below;
    // The choices up to leaf i, its number n: whether something is accepted.
    auto reach = [&](std::size_t i, std::int64_t cost, std::uint32_t n) {
        w.number[i] = n;
        if (i + 1 < k) {
            const bool listed = below(i + 1, cost);
            if (!listed && !w.stopped) w.addBarren(i, cost, n);
            return listed;
        }
        const std::vector<query::NodeBinding>* bindings = w.verdict();
        if (!bindings) {
            if (n >= refusedLast.size()) refusedLast.resize(std::max<std::size_t>(n + 1, 2 * refusedLast.size()), 0);
            refusedLast[n] = lastPass;
            return false;
        }
        acceptedLast = w.shownPlace;
        if (!visit(cost, *bindings)) w.stopped = true;
        return true;
    };
    // The last leaf's walk visited from its record (see Walk::LastLeafWalk).
    auto replay = [&](const LastLeafWalk& r, std::int64_t before) {
        ++lastWalksReplayed;
        checkedWalkReached += r.reached;
        const EntryList& entries = w.leaves[k - 1]->entries();
        std::int64_t cost = 0;
        bool tiedEntry = false;
        for (std::size_t at = 0; at < r.steps.size() && !w.stopped; ++at) {
            const std::uint64_t step = r.steps[at];
            if (step & LastLeafWalk::kEntry) {
                const EmbeddingEntry& e = entries[step >> LastLeafWalk::kEntryShift];
                cost = query::checkedAdd(before, e.cost);
                picked_[k - 1] = &e;
                tiedEntry = (step & LastLeafWalk::kTied) != 0;
                continue;
            }
            const std::vector<query::NodeBinding>& bindings = w.shownAt(LastLeafWalk::placeOfVerdict(step));
            if (tiedEntry) keptMatch_[k - 1] = reinterpret_cast<const Tree*>(std::uintptr_t(r.steps[++at]));
            if (!visit(cost, bindings)) w.stopped = true;
        }
        keptMatch_[k - 1] = nullptr;
        return r.listed;
    };
    below = [&](std::size_t i, std::int64_t before) {
        // The last leaf's walk recorded (see Walk::LastLeafWalk), or visited
        // from its record.
        std::optional<LastLeafWalk> made;
        const std::uint64_t reachedBefore = checkedWalkReached;
        if (i + 1 == k && w.recordsLastWalks) {
            if (auto it = w.lastWalks.find(w.lastWalkKey(before)); it != w.lastWalks.end()) return replay(it->second, before);
            made.emplace();
        }
        // Records a step; a record past the bound is given up, and nothing
        // more is recorded.
        auto record = [&](std::uint64_t step) {
            if (!made) return;
            made->steps.push_back(step);
            if (w.lastWalkWords + made->steps.size() > Walk::kLastWalkWords) {
                made.reset();
                w.recordsLastWalks = false;
            }
        };
        // An accepted choice recorded by its kept verdict (a record that
        // would need one not kept is given up), and the match printed.
        auto recordAccepted = [&](const query::TiedMatchCursor* cursor) {
            if (!made) return;
            if (acceptedLast == Walk::kRefused) {
                made.reset();
                w.recordsLastWalks = false;
                return;
            }
            record(LastLeafWalk::verdictStep(acceptedLast));
            if (cursor) record(LastLeafWalk::word(w.keptMatch(*cursor, match(i, w.shownAt(acceptedLast)))));
        };
        // Under a comparison `A = B`, the last leaf's entries unrelated to
        // the choice of the others are refused without being walked.
        bool joined = false;
        if (i + 1 == k) {
            ++lastPass;
            if (w.join) {
                w.readPrefix();
                joined = !w.join->all;
            }
        }
        bool listed = false;
        // A leaf that binds nothing, where the cost decides nothing: every
        // choice of it leaves the same choices below accepted, so that the
        // first one refused ends the leaf (the others are not stepped
        // through under each choice of the leaves before it).
        const bool alike = !costZeroListed && (!w.binds[i] || w.bindsNothing[i]);
        bool refusedAll = false;
        const EntryList& entries = w.leaves[i]->entries();
        // Copied: a leaf's walk may read the prefix of another choice.
        const std::vector<std::uint32_t> related = joined ? w.join->related : std::vector<std::uint32_t>{};
        const std::size_t walked = joined ? related.size() : entries.size();
        for (std::size_t at = 0; at < walked && !w.stopped && !refusedAll; ++at) {
            const std::size_t j = joined ? related[at] : at;
            const EmbeddingEntry& e = entries[j];
            const std::int64_t cost = query::checkedAdd(before, e.cost);
            const bool tiedEntry = w.list.ties.find(e.tree) != nullptr;
            record((std::uint64_t(j) << LastLeafWalk::kEntryShift) | LastLeafWalk::kEntry |
                   (tiedEntry ? LastLeafWalk::kTied : 0));
            if (costZeroListed && (i + 1 == k ? cost != 0 : w.leastCostFrom && cost + (*w.leastCostFrom)[i + 1] > 0)) continue;
            picked_[i] = &e;
            if (!tiedEntry) {
                ++checkedWalkReached;
                const std::uint32_t n = w.entryNumber(i, j);
                if (!knownBarren(i, cost, n) && reach(i, cost, n)) {
                    listed = true;
                    recordAccepted(nullptr);
                } else {
                    refusedAll = alike;
                }
                continue;
            }
            query::TiedMatchCursor& cursor = *cursors_[i];
            // Where all each match reads is one part of a set of
            // alternatives, the matches of the parts unrelated to the choice
            // of the others are passed over without being walked.
            // So are, in the sole earlier leaf that binds a compared name,
            // the matches of the parts that meet no entry of the last leaf.
            const Tree* narrowed = nullptr;
            bool keyed = false;
            if (joined) {
                narrowed = w.setOfTied(std::uint32_t(j));
                if (narrowed) {
                    const std::vector<const Tree*>& parts = w.relatedParts(narrowed);
                    if (parts.empty()) continue;
                    cursor.narrow(narrowed, parts);
                } else if (w.narrowToMeeting(std::uint32_t(j))) {
                    // Only the matches whose tree of the name sought meets
                    // the choice of the others may be accepted.
                    if (w.join->meetingTrees.empty()) continue;
                    for (const auto& [set, parts] : w.join->narrowing) cursor.narrow(set, parts);
                    keyed = true;
                }
            } else if (w.join && w.join->soleEarlier == i) {
                narrowed = w.earlierSet(i, e.tree);
                if (narrowed) {
                    const Walk::EqualJoin::MeetingParts& meeting = w.join->meetingParts.at(narrowed);
                    if (meeting.parts.empty()) continue;
                    if (meeting.all)
                        narrowed = nullptr;
                    else
                        cursor.narrow(narrowed, meeting.parts);
                }
            }
            auto reads = [&w](const Tree* t) { return w.reads(t); };
            auto refused = [&](const Run& run) {
                const std::optional<std::uint32_t> n = w.runNumber(i, run, false);
                // (Not mayRelate: the cursor reads a refusal of a run as
                // one of the runs that extend it.)
                return n && knownBarren(i, cost, *n);
            };
            for (const Tree* m = cursor.start(e.tree); m && !w.stopped;) {
                ++checkedWalkReached;
                const std::uint32_t n = *w.runNumber(i, cursor.readIn(reads), true);
                if (joined && !w.mayRelate(n)) {
                    // Refused as a checked verdict would be, so that the
                    // matches holding the same run are passed over.
                    if (n >= refusedLast.size()) refusedLast.resize(std::max<std::size_t>(n + 1, 2 * refusedLast.size()), 0);
                    refusedLast[n] = lastPass;
                    m = cursor.nextNotRefused(reads, refused);
                    continue;
                }
                if (knownBarren(i, cost, n) || !reach(i, cost, n)) {
                    if (alike) {
                        refusedAll = true;
                        break;
                    }
                    m = cursor.nextNotRefused(reads, refused);
                    continue;
                }
                listed = true;
                recordAccepted(&cursor);
                m = cursor.next();
            }
            if (narrowed) cursor.widen(narrowed);
            if (keyed)
                for (const auto& [set, parts] : w.join->narrowing) cursor.widen(set);
        }
        if (made && !w.stopped) {
            made->reached = checkedWalkReached - reachedBefore;
            made->listed = listed;
            w.lastWalkWords += made->steps.size() + 16;
            w.lastWalks.emplace(w.lastWalkKey(before), std::move(*made));
        }
        return listed;
    };
    below(0, 0);
}

ResultDocument plainDocument(const ResultDocument& doc) {
    if (!doc.product) return doc;
    const ProductListing& p = *doc.product;
    EntryList adjusted;
    const query::ResultSetPtr product = p.tied ? expandedLeaves(*p.product, p.tied->ties) : p.product;
    for (const EmbeddingEntry& e : product->materialize()) adjusted.push_back(labelCombinedRoot(e));
    SearchResult accepted{acceptedMatches(adjusted, p.variables, p.source, p.conditions, p.trees), nullptr};
    return matchListDocument(std::move(accepted), p.listing);
}

}  // namespace axf::app

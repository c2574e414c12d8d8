// Internal: for this folder and its tests. The pieces of a rule's result
// document that its evaluation (RuleEvaluation.cpp), its making
// (ResultDocument.cpp, ProductListing.cpp) and its printing
// (ResultPrinter.cpp) share, and the steps tests drive one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/RuleEvaluation.h"
#include "filter/Rule.h"
#include "filter/VariableBinding.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"
#include "xml/XML.h"

namespace axf::app {

struct TiedMatchList;
class TreeCheckedMatches;

// A leaf entry as it stands in every printed entry that holds it: the
// attributes it gives the joined root and the children it puts under it.
struct PrintedPart {
    xml::AttList attributes;
    std::vector<const xml::Tree*> kids;
    // A leaf entry that stands for several tied matches (ProductListing::tied):
    // its one child is each of them in turn.
    const xml::Tree* tied = nullptr;
    // Where its ties bind apart what its leaf's conditions read: each match
    // is checked by them (PrintedParts::checks) as the listing reaches it,
    // and printed with its own bindings where they accept it.
    bool checked = false;
};

// The printed parts of every entry of every leaf list, when each printed
// entry is its joined root over the printed parts of its entries: no
// conditions, or conditions that each leaf entry passes alone
// (conditionsByLeaf), and every leaf tree joined as itself. The parts come from the
// same steps as a whole entry's tree (root label, binding, attributes), each
// taken once per leaf entry. Null otherwise.
// Fills `part` from a bound leaf entry: its root's attributes past the bare
// root's, and its children. False where the root is no element, differs
// from the first part's (kept in `root`; `haveRoot` set by the first), or,
// for a `tied` entry, has attributes or other than one child.
bool fillPrintedPart(const EmbeddingEntry& bound, bool tied, xml::ELNode& root, bool& haveRoot, PrintedPart& part);

struct PrintedParts {
    xml::ELNode root;
    std::vector<std::vector<PrintedPart>> leaves;
    std::vector<std::size_t> order;  // the leaves in the order their parts stand under the root
    // By leaf, for the parts checked match by match: the binder that checks
    // the leaf's conditions (null for a leaf without such parts), and where
    // they are patterns over one name, the verdicts of the trees that bind
    // it, by which the matches are checked instead.
    std::vector<std::shared_ptr<filter::ResultBinder>> checks;
    std::vector<std::shared_ptr<TreeCheckedMatches>> byTree;
};

// A positive rule's match list kept as a product of whole-query lists, its
// entries made, examined and printed one at a time.
struct ProductListing {
    query::ResultSetPtr product;
    query::VariableList variables;
    std::shared_ptr<const index::IndexedDocument> document;
    query::DocumentSource source{nullptr};
    filter::RuleConditions conditions;
    MatchListing listing = MatchListing::Trees;
    filter::ResultTrees trees = filter::ResultTrees::All;
    // Made before the first byte is printed, where the entries allow it.
    std::optional<PrintedParts> parts;
    // Where leaf entries stand for their ties: how they expand, and the
    // printed trees of their matches (printed parts only).
    std::shared_ptr<TiedMatchList> tied;
};

// Whether every leaf tree of the product joins as itself, so that no entry's
// tree is a failure.
bool joinsWhole(const query::ResultSet& product);

// How each leaf of a product binds its variables in a joined entry. The
// binding walks the entry's tree and the variables, both by query node
// number, side by side, and the joined root holds the leaves' trees in
// joinedOrder(): a leaf whose numbers are below those of a leaf before it
// there binds nothing, and every other leaf binds as it binds alone under
// the root. The leaves stand in the order of their queries, leaf i holding
// the matches of a query numbered from firsts[i] up to firsts[i + 1].
struct LeafBinding {
    std::vector<std::size_t> order;
    std::vector<std::int64_t> firsts;  // empty without variables
    std::vector<bool> binds;
};

// Appends to `key` what conditions read of one triple: its name, node
// number and subtrees, a text or an element without children or attributes
// by its label's first component alone (all that its tested text and its
// value read), any other subtree by its address. Two triples with equal
// keys pass and fail the same conditions.
void appendConditionKey(std::string& key, const filter::AssocTriple& t);

// Whether a variable name may stand at nodes of two leaves. The walk binds
// by node number, so each leaf still binds as it binds alone; but what the
// conditions keep of one leaf's values then depends on the other leaves'
// (a condition over the name reads them all), so only a caller that checks
// the conditions on a whole entry's bindings put together allows it.
enum class SharedNames : std::uint8_t { Refused, Allowed };

// Null when a leaf's binding depends on the other leaves' entries: a name
// stands at two nodes (unless allowed), a leaf tree does not join as itself,
// or the leaves' numbers cannot be told apart.
std::optional<LeafBinding> leafBinding(const query::ResultSet& product, const query::VariableList& variables,
                                       SharedNames names = SharedNames::Refused);

// Whether the conditions read a name that no entry of the product binds:
// the query declares it only in leaves that bind nothing in a joined entry
// (their numbers lie below those of a leaf standing before them in the
// joined tree), so every entry is refused. False where an entry could end
// the run first (a name the query lacks, a failure in a leaf).
bool readsNameNoEntryBinds(const query::ResultSet& product, const query::VariableList& variables,
                           const filter::RuleConditions& conditions);

// A leaf entry alone under the product's root, as the binder examines it:
// its tree read whatever the cost of the entries that hold it.
EmbeddingEntry leafAlone(const ProductListing& p, const EmbeddingEntry& e);

// leafAlone for each entry of a leaf in turn, for a binder that keeps
// nothing of the root it puts over the entry's tree (one that rebuilds no
// tree, or partBindings). That root is one label for every entry: past the first entry it
// stands here, in place of two arena nodes an entry that would stay for the
// whole run. Where leafAlone gives another shape, it is made for each entry.
class LeafAloneProbe {
public:
    explicit LeafAloneProbe(const ProductListing& p) : p_(p) {}
    LeafAloneProbe(const LeafAloneProbe&) = delete;
    LeafAloneProbe& operator=(const LeafAloneProbe&) = delete;

    // The entry alone; valid until the next call.
    const EmbeddingEntry& of(const EmbeddingEntry& e);

private:
    const ProductListing& p_;
    const xml::Tree* kid_[1] = {nullptr};
    std::optional<xml::Tree> probe_;  // the root over kid_
    EmbeddingEntry root_;             // leafAlone of the first entry
    EmbeddingEntry alone_;
};

// What `binder` binds of the tree t alone, put for the time of the binding
// as the one child of `root` (a root element made for this, at position 1,
// as leafAlone puts a leaf entry); the binder keeps nothing of the root.
filter::Association partBindingsUnder(filter::ResultBinder& binder, xml::Tree& root, const xml::Tree* t);

// The product's conditions split by leaf: each leaf's list holds the
// conditions over its variables, when checking every leaf entry alone
// against its own conditions accepts exactly the entries of the product
// whose parts are all accepted, with the same bound values: every condition
// reads the variables of one leaf, the leaves bind part by part, and no
// condition can fail. Null otherwise. With SharedNames::Allowed, a name may
// stand at nodes of two leaves where no condition reads it (a caller that
// binds each leaf entry apart by node number, as a negated rule's removal
// does).
std::optional<std::vector<filter::RuleConditions>> conditionsByLeaf(const ProductListing& p,
                                                                    SharedNames names = SharedNames::Refused);

// The product over the leaf entries its conditions (split by leaf) accept;
// null when a leaf keeps none.
query::ResultSetPtr acceptedLeaves(const ProductListing& p, const std::vector<filter::RuleConditions>& byLeaf);

// The conditions over the product's entries checked from what their leaf
// entries bind, where the leaves bind part by part: each leaf entry is
// bound once, when an entry that holds it is first checked, and an entry is
// accepted as examining it whole would accept it, its failures raised at the
// same entry. No entry's tree is made.
class ChoiceConditions {
public:
    // Null when a leaf's binding depends on the other leaves' entries.
    static std::unique_ptr<ChoiceConditions> over(const ProductListing& p);
    bool accepts(const query::ResultSet::Choice& picked);
    // The entry's bindings as ResultBinder::printedBindings gives them for
    // its joined tree, or nothing where the conditions refuse it.
    std::optional<std::vector<query::NodeBinding>> printedBindings(const query::ResultSet::Choice& picked);

    // The entries the conditions accept, counted without visiting them: the
    // entries of each leaf are grouped by what the conditions read of their
    // bindings (the same subtrees, or texts and childless elements of the
    // same value; under patterns alone, the names that keep a triple), and
    // the conditions are checked once for each combination of one group of
    // each leaf that has two or more; an accepted combination weighs the
    // choices of its groups' entries and of every other leaf's entries,
    // counted from their costs (within the bound).
    // Where ties are counted (`weighed`), a choice weighs the matches its
    // entries stand for. The combinations are checked in the order in which
    // a walk over the entries first meets them, so that a condition that
    // fails fails at the same one. Null where an entry has a negative cost.
    struct Tally {
        query::ResultCount accepted = 0;
        query::ResultCount within = 0;  // of a cost within the bound
        query::ResultCount costZero = 0;
    };
    // What the caller reads of the tally: every count, or only whether some
    // entry (of cost 0) is accepted. Where no condition can fail, the walk
    // then stops at the first such entry, and for AnyCostZero checks only
    // the combinations that have entries of cost 0: the counts are partial.
    enum class TallyNeed : std::uint8_t { Counts, AnyAccepted, AnyCostZero };
    std::optional<Tally> tally(std::optional<std::int64_t> costBound, bool weighed, TallyNeed need);
    // componentTally, null past that many checks (see ChoiceComponents.cpp).
    std::optional<Tally> boundedComponentTally(std::optional<std::int64_t> costBound, bool weighed, TallyNeed need,
                                               std::size_t checks);
    // Visits, in the order of ResultSet::forEachChoice, the choices whose
    // groups tally() accepts under a lone `A = B` of two leaves' names,
    // each still to be checked whole; false, having visited nothing, where
    // that does not apply.
    bool forEachGroupedChoice(const std::function<bool(const query::ResultSet::Choice&, std::int64_t)>& visit);
    // From here on, tally() takes each leaf entry that stands for its ties
    // (expanded in `ties`, read while the search's TieCountScope lives) as
    // the groups of its matches by what a lone comparison of two names
    // reads of them, each weighing its matches, in time with those groups
    // rather than with the matches. The tally is then null for any other
    // conditions, and where an entry's matches cannot be grouped so.
    void groupTiesBy(const query::TiedMatches& ties) { tiedExpansions_ = &ties; }
    // How many tied entries so far (on this thread) tally() grouped so
    // (for tests).
    static std::uint64_t tiedEntriesGrouped();
    // How many leaf entries so far (on this thread) tally() checked against
    // the conditions that read only their leaf's names, beside a lone
    // comparison of two names (for tests).
    static std::uint64_t entriesCheckedAlone();
    // How many prefixes so far (on this thread) the count under two or
    // more expressions extended by a leaf's group (for tests).
    static std::uint64_t prefixesExtended();
    // How many entries (accepts, printedBindings) or combinations (tally)
    // the conditions were asked about, kept verdicts included.
    std::size_t examined() const { return examined_; }
    // How many groups of leaf entries the last tally made, every leaf's.
    std::size_t groupsMade() const { return groupsMade_; }

private:
    // Leaf entries that bind the same values share a number; the verdict
    // on each run of numbers is kept (up to a bound on the verdicts kept),
    // so that an entry whose leaf entries bind values met together before
    // is told apart without a check. The runs are kept in rows, one for
    // each run of numbers of the leaves but the last binding one.
    using Key = std::vector<std::uint32_t>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct LeafBindings {
        const query::ResultSet* leaf = nullptr;
        std::vector<std::uint32_t> numberOf;      // by entry, once bound (kUnbound before)
        std::vector<filter::Association> values;  // by number
        std::unordered_map<Key, std::uint32_t, KeyHash> numbered;
    };
    enum class Verdict : std::uint8_t { Unknown, Accepted, Refused };
    static constexpr std::uint32_t kUnbound = std::uint32_t(-1);
    static constexpr std::size_t kVerdictsKept = std::size_t(1) << 22;

    // tally() where the conditions read names in groups that share no
    // condition (see ChoiceComponents.cpp): each group of leaves that such
    // names tie together counted apart, and within one group the entries of
    // a leaf whose bindings, with those of the leaves before it, already
    // satisfy the group's conditions counted with every entry of the later
    // leaves, unchecked. No condition can fail. Null where it gains nothing
    // (one group of names that no leaf but the last binds whole) or does not
    // apply (a name no leaf binds, patterns alone).
    std::optional<Tally> componentTally(std::optional<std::int64_t> costBound, bool weighed);
    std::uint32_t numberOf(LeafBindings& l, const EmbeddingEntry& e);
    // What the leaf entry binds alone under the product's root (leafAlone).
    filter::Association partOf(const EmbeddingEntry& e);
    // The kept verdict of the entry's run (numbers in key_), or null where
    // none can be kept.
    Verdict* keptVerdict();
    // What the entry binds, its leaf entries' bindings put together.
    filter::Association bindings();
    filter::Association listedBindings(const query::ResultSet::Choice& picked);  // bindings() while listing grouped choices

    std::string aloneRootName_;  // the root a leaf entry is bound under (leafAlone)
    std::unique_ptr<filter::ResultBinder> binder_;
    std::vector<std::size_t> order_;  // the leaves that bind, as they stand under the joined root
    std::vector<LeafBindings> leaves_;
    Key key_;
    std::unordered_map<Key, std::size_t, KeyHash> rowOf_;
    std::vector<std::vector<Verdict>> rows_;
    Key lastPrefix_;
    std::size_t lastRow_ = 0;
    bool haveLastRow_ = false;
    std::size_t verdictsKept_ = 0;
    std::unordered_set<std::string> namesRead_;  // the names the conditions read
    // Where the conditions are patterns alone and cannot fail: for each name
    // they read, a binder whose conditions are that name's patterns. Each
    // pattern keeps or drops each triple by its own subtrees, so an entry is
    // accepted when each name keeps a triple in one of its leaf entries.
    std::vector<std::unique_ptr<filter::ResultBinder>> keptByName_;
    bool neverFail_ = false;  // no condition can fail
    // What componentTally builds its binders from.
    filter::RuleConditions conditions_;
    query::VariableList variables_;
    query::DocumentSource source_{nullptr};
    std::vector<std::int64_t> firsts_;  // the first query node number of each leaf (LeafBinding::firsts)
    std::size_t examined_ = 0;
    std::size_t groupsMade_ = 0;
    const query::TiedMatches* tiedExpansions_ = nullptr;  // see groupTiesBy
};

// Every entry of a product whose leaf trees all join as themselves
// (joinsWhole), in order, its joined root named `rootName`; the root is
// made once, in place, and given each entry's leaf trees in turn, so
// nothing is made per entry: a visitor must not keep the tree. Stops when
// visit returns false.
void forEachJoinedInPlace(const query::ResultSet& product, std::string_view rootName,
                          const std::function<bool(const EmbeddingEntry&)>& visit);

// The printed parts of the product's entries (see PrintedParts), when its
// entries allow them; with conditions, only when they are split by leaf
// (`byLeaf`) and every leaf entry passes them.
std::optional<PrintedParts> printedParts(const ProductListing& p, const std::vector<filter::RuleConditions>* byLeaf = nullptr);

// A combined root labelled "and", "or" or "xor" gets the label "and^1^0" etc.
// A failure tree is returned as it is.
EmbeddingEntry labelCombinedRoot(const EmbeddingEntry& entry);
// The label labelCombinedRoot gives a combined root named `name`.
std::string combinedRootName(std::string_view name);

// The tree "Empty Result": the document of a rule that found nothing.
const xml::Tree* emptyResult();
bool isEmptyResult(const xml::Tree* t);

// The document listing the results as `listing` says (only those of cost 0
// for MatchListing::CostZeroTrees), or the empty result.
ResultDocument matchListDocument(SearchResult results, MatchListing listing);

// The results whose bindings satisfy the conditions, in their order, each
// rebuilt as acceptedMatches (VariablesStep.h) rebuilds it, written over the
// results examined before it, the list then cut to them: a long listing
// makes no second list of its size.
void keepAcceptedMatches(EntryList& results, const query::VariableList& queryVariables, const query::DocumentSource& document,
                         const filter::RuleConditions& conditions, filter::ResultTrees trees);

// The result document of a rule's accepted results.
ResultDocument buildQueryResult(SearchResult results, filter::StatementKind kind, filter::Polarity polarity, MatchListing listing,
                                filter::CountBound count);

// The same document with a match list kept as a product made into a built
// list (any other document as it is): what the product's printing streams.
ResultDocument plainDocument(const ResultDocument& doc);

// Whether the conditions of a rule can be checked on an entry that stands
// for its ties: none can fail, and every variable they read is one of the
// query's (the ties of each query then merge only where they bind alike what
// the conditions read; see EvalContext::namesRead).
bool conditionsReadMergedTies(const filter::Rule& rule, const query::VariableList& variables);

// Whether keeping apart the ties that bind what the conditions of a rule
// read (EvalContext::namesRead) makes the search's entries multiply: some
// node of a whole query joins two of its children (it is not a `?` list of
// alternatives, which keeps one of them in each match, nor, under
// conditions that read several names, a `|` list; a `|` list joins its
// equally cheap alternatives) below each of which lies a node that binds a
// variable the conditions read. Each of its matches is then an entry per
// pair of those bindings, as many as the matches themselves where the two
// children have ties; with every tie merged, one entry stands for them all.
// The roots of a group of whole queries are not counted: their operands are
// joined as a product (see productResult).
bool readBindingsMultiply(const filter::Rule& rule);

// How many entries so far (on this thread) a negated rule's removal walked
// part by part: a tree whose ties join parts that bind alone, each group of
// conditions checked where its parts are chosen (for tests).
std::uint64_t entriesRemovedPartByPart();
std::uint64_t choicesPassedOverSettled();  // the sweeps of one side of a split product cut short (for tests)

// How many entries so far (on this thread) that walk passed over without
// examining them, where examining them could change nothing (for tests).
std::uint64_t entriesPassedOverUnchanged();
// Those among them whose trees that bind were examined earlier than just
// before, with removals made since that reached nothing they read.
std::uint64_t entriesPassedOverAsExaminedEarlier();
// How many negated products so far (on this thread) were walked part by
// part with more part matches than the walk takes otherwise, as the only
// other way built them whole (for tests).
std::uint64_t productsWalkedByWideParts();
// Within its lifetime (on this thread), that walk takes at most `most`
// part matches where other ways of removing the product remain, so that
// small documents reach the wider walk (for tests).
class FewPartMatchesScope {
public:
    explicit FewPartMatchesScope(std::size_t most);
    ~FewPartMatchesScope();
    FewPartMatchesScope(const FewPartMatchesScope&) = delete;
    FewPartMatchesScope& operator=(const FewPartMatchesScope&) = delete;

private:
    std::optional<std::size_t> before_;
};

// How many times so far (on this thread) a negated rule under conditions
// searched its query with each parent match's ties one entry (for tests).
std::uint64_t tiedSearchesOfNegatedRules();
// How many of those rules were settled as refusing every entry, a name
// read held by no match of their tied entries (for tests).
std::uint64_t negatedRulesSettledByUnheldName();
// How many of those listed no tie and served as the search of every match.
std::uint64_t tiedSearchesTakenWhole();

// How many times so far (on this thread) that part-by-part walk looked for
// the next accepted match of a part, and how many times it checked a group
// of conditions on the triples of a choice of matches (for tests).
std::uint64_t partMatchesLookedAt();
std::uint64_t conditionGroupsChecked();
// How many times so far (on this thread) that walk looked up a part's
// next match by the bounds two comparisons of one pair of names set at once.
std::uint64_t partsLookedUpByRange();
// How many times so far (on this thread) that walk looked up a part's next
// match by the set of names it binds, the groups reading nothing else of it.
std::uint64_t partsLookedUpByNamesBound();
// How many times so far (on this thread) that walk looked up a part's next
// match by the values of the first triple of a name compared by `=`.
std::uint64_t partsLookedUpByFirstValues();
// How many times so far (on this thread) that walk looked up a part's next
// match, before the last part its `=` group reads, by what the parts so far
// bind of the two names, some choices being refused whatever follows.
std::uint64_t partsLookedUpBySettledPairs();

// How many rules so far (on this thread) a name their conditions read and
// their query lacks ended as soon as a search with each parent match's ties
// one entry found a match, before the rule's own search (for tests).
std::uint64_t rulesEndedAtUndeclaredName();

// How many counts so far (on this thread) of an `or` or `xor` of whole
// queries under conditions were made from the queries searched with every
// tie merged, each tied entry counted by what the conditions accept of its
// matches (for tests).
std::uint64_t choiceCountsFromMergedTies();

// How many such counts so far (on this thread) abandoned the search with
// every tie merged at its limit of recorded ties (mergedChoiceTieBudget) and
// were counted with the ties that bind a read name kept apart (for tests).
std::uint64_t mergedChoiceSearchesAbandoned();

// How many of those so far (on this thread) abandoned in turn the search
// with the ties kept apart at its bound (keptApartSearchBudget) and were
// counted from the merged search let record what it needs (for tests).
std::uint64_t keptApartChoiceSearchesAbandoned();

// The names the conditions read that none of the query's variables bears.
std::vector<std::string> variablesUndeclared(const filter::RuleConditions& conditions, const query::VariableList& variables);

}  // namespace axf::app

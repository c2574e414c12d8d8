/*
 * Judges each unit of one side of a comparison by the conditions that can be decided on that unit,
 * and then compacts the side by its flags. Conditions and the names they read become bits of
 * 64-bit words, so that finding which conditions belong to one set of alternatives takes a few
 * mask operations. A condition whose names are spread over several sets, or bound by more than
 * one, is not tried here, so a true flag means "not refused yet" rather than accepted. Units,
 * their entries and their flags are parallel lists, cut into one run for each entry by firstUnit.
 */
#include "app/UnitsAcceptedAlone.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/ProductListing.h"
#include "app/RuleEvaluationInternal.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"

namespace axf::app {

using xml::Tree;

// Keeps a condition when all it reads lies within the names; one that also reads a name outside
// them is dropped whole.
filter::RuleConditions conditionsReadingOnly(const filter::RuleConditions& all, const std::unordered_set<std::string>& names) {
    filter::RuleConditions kept;
    for (const filter::RegexCondition& c : all.regexConditions)
        if (names.count(c.variable)) kept.regexConditions.push_back(c);
    for (const filter::ExpressionCondition& c : all.expressionConditions) {
        const std::vector<std::string> read = filter::expressionVariables(c.text);
        // An expression that reads no variable starts as false here and is therefore never kept.
        bool inside = !read.empty();
        for (const std::string& name : read) inside = inside && names.count(name) != 0;
        if (inside) kept.expressionConditions.push_back(c);
    }
    return kept;
}

namespace {

// The conditions of a side, each as the mask of the names it reads (its
// regex conditions first, then its expression conditions), and a check of
// a unit against those of a mask of them, made once for each mask met.
class MaskedConditions {
public:
    static constexpr std::size_t kMostConditions = 64;

    // The numbers are looked up last, since names_ is complete only once every condition has gone
    // through nameBits.
    MaskedConditions(const ProductListing& p, const filter::RuleConditions& own) : p_(p), own_(own) {
        for (const filter::RegexCondition& c : own.regexConditions) reads_.push_back(nameBits({c.variable}));
        for (const filter::ExpressionCondition& c : own.expressionConditions)
            reads_.push_back(nameBits(filter::expressionVariables(c.text)));
        for (const std::string& name : names_) numbers_.push_back(queryNumbersOf({name}, p.variables));
    }

    // Whether each condition's names are told in one word.
    bool fits() const { return names_.size() <= kMostConditions && reads_.size() <= kMostConditions; }
    std::size_t size() const { return reads_.size(); }
    std::uint64_t reads(std::size_t condition) const { return reads_[condition]; }
    // A shift by 64 is undefined for a 64-bit word, hence the separate case for a full one. Three
    // conditions give (1 << 3) - 1 = 7.
    std::uint64_t all() const { return size() == kMostConditions ? ~std::uint64_t(0) : (std::uint64_t(1) << size()) - 1; }

    // The names some part of a set of alternatives binds.
    std::uint64_t namesHeld(const Tree* set) {
        // Worked out once for each set and then remembered. One part holding a name is enough to
        // set its bit. Call it only when fits() is true, or the shift by n could pass the width of
        // the word.
        auto [at, fresh] = held_.try_emplace(set, 0);
        if (fresh)
            for (const Tree* part : p_.tied->ties.find(set)->parts)
                for (std::size_t n = 0; n < numbers_.size(); ++n)
                    if (holdsQueryNumber(part, numbers_[n])) at->second |= std::uint64_t(1) << n;
        return at->second;
    }

    // Whether the conditions of the mask accept the unit.
    bool accepts(std::uint64_t mask, const EmbeddingEntry& unit) {
        // With no condition to try, nothing can refuse the unit, and no binder is made.
        if (mask == 0) return true;
        auto [at, fresh] = checks_.try_emplace(mask);
        Check& check = at->second;
        if (fresh) {
            filter::RuleConditions some;
            const std::size_t regexes = own_.regexConditions.size();
            for (std::size_t c = 0; c < size(); ++c) {
                if (!(mask >> c & 1)) continue;
                // Bits follow the order of reads_: with 2 regex conditions, bit 3 is expression
                // condition 1.
                if (c < regexes)
                    some.regexConditions.push_back(own_.regexConditions[c]);
                else
                    some.expressionConditions.push_back(own_.expressionConditions[c - regexes]);
            }
            check.binder = resultBinder(p_.variables, p_.source, some, filter::ResultTrees::None);
            check.verdicts = std::make_unique<LeafEntryVerdicts>(p_, *check.binder);
        }
        return check.verdicts->accepts(unit);
    }

private:
    std::uint64_t nameBits(const std::vector<std::string>& names) {
        std::uint64_t bits = 0;
        for (const std::string& name : names) {
            // A name's index is its place in names_. A 65th name gets index 64 and no bit, but is
            // still listed, so that fits() turns false and the incomplete masks go unused.
            auto [at, fresh] = index_.try_emplace(name, names_.size());
            if (fresh) names_.push_back(name);
            if (at->second < kMostConditions) bits |= std::uint64_t(1) << at->second;
        }
        return bits;
    }

    // The verdicts are made from the binder, so it is declared first and destroyed last.
    struct Check {
        std::unique_ptr<filter::ResultBinder> binder;
        std::unique_ptr<LeafEntryVerdicts> verdicts;
    };
    // Held by reference, as are the conditions: both must outlive this object.
    const ProductListing& p_;
    const filter::RuleConditions& own_;
    std::vector<std::uint64_t> reads_;  // by condition
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<query::QueryNumberSet> numbers_;  // by name
    std::unordered_map<const Tree*, std::uint64_t> held_;
    std::unordered_map<std::uint64_t, Check> checks_;
};

}  // namespace

std::vector<bool> unitsAcceptedAlone(const ProductListing& p, const ComparedUnits::Side& side, const EntryList& unitEntries,
                                     const std::vector<std::vector<const Tree*>>& setsByEntry,
                                     const filter::RuleConditions& own) {
    std::vector<bool> accepted(side.units.size(), true);
    MaskedConditions conditions(p, own);
    // Past a word of conditions or names, they are all left to each whole
    // match.
    if (conditions.size() == 0 || !conditions.fits()) return accepted;
    std::vector<std::uint64_t> held;
    for (std::size_t j = 0; j + 1 < side.firstUnit.size(); ++j) {
        std::uint32_t u = side.firstUnit[j];
        const std::uint32_t end = side.firstUnit[j + 1];
        const std::vector<const Tree*>& sets = setsByEntry[j];
        // Without sets, no alternatives share out the names, so every condition is tried on each
        // unit of the entry.
        if (sets.empty()) {
            for (; u < end; ++u) accepted[u] = conditions.accepts(conditions.all(), unitEntries[u]);
            continue;
        }
        held.clear();
        for (const Tree* set : sets) held.push_back(conditions.namesHeld(set));
        for (std::size_t s = 0; s < sets.size(); ++s) {
            // The conditions whose every name this set binds, and no other.
            std::uint64_t mask = 0;
            for (std::size_t c = 0; c < conditions.size(); ++c) {
                const std::uint64_t read = conditions.reads(c);
                // Say this set holds names 011 and another 110. A condition reading 001 is alone
                // here; one reading 010 is not, as the other set binds it too; one reading 101 is
                // not, as 100 is missing here. A condition reading no name passes for every set.
                bool alone = (read & ~held[s]) == 0;
                for (std::size_t t = 0; t < sets.size() && alone; ++t) alone = t == s || (read & held[t]) == 0;
                if (alone) mask |= std::uint64_t(1) << c;
            }
            // Units are matched to parts by position alone: they must lie in the order of the
            // entry's sets, and of the parts within each. The two throws catch a wrong count, not
            // a wrong order.
            for (std::size_t k = 0, parts = p.tied->ties.find(sets[s])->parts.size(); k < parts; ++k, ++u) {
                if (u >= end) throw InternalError("unitsAcceptedAlone: fewer units than parts of the entry's sets");
                accepted[u] = conditions.accepts(mask, unitEntries[u]);
            }
        }
        if (u != end) throw InternalError("unitsAcceptedAlone: more units than parts of the entry's sets");
    }
    return accepted;
}

// Removes refused units only from entries marked in several; elsewhere they stay, with their false
// flag. With firstUnit {0, 3, 5}, only entry 0 marked and keep {1, 0, 1, 0, 1}, unit 1 goes,
// leaving firstUnit {0, 2, 4} and keep {1, 1, 0, 1}.
void dropUnitsOfSeveralSets(ComparedUnits::Side& side, std::vector<bool>& keep, EntryList& unitEntries) {
    std::vector<ComparedUnits::Unit> units;
    std::vector<std::uint32_t> firstUnit;
    std::vector<bool> kept;
    EntryList entries;
    side.unitOfPart.clear();
    for (std::size_t j = 0; j + 1 < side.firstUnit.size(); ++j) {
        // Pushed even if the entry loses all its units, so that entry numbers, and with them
        // several, still apply.
        firstUnit.push_back(std::uint32_t(units.size()));
        for (std::uint32_t u = side.firstUnit[j]; u < side.firstUnit[j + 1]; ++u) {
            if (side.several[j] && !keep[u]) continue;
            const ComparedUnits::Unit& unit = side.units[u];
            // Must precede the push: units.size() is then the unit's new index. The map was
            // cleared because its old indexes no longer hold.
            if (unit.part) side.unitOfPart[unit.part].emplace_back(unit.entry, std::uint32_t(units.size()));
            units.push_back(unit);
            kept.push_back(keep[u]);
            entries.push_back(std::move(unitEntries[u]));
        }
    }
    firstUnit.push_back(std::uint32_t(units.size()));
    side.units = std::move(units);
    side.firstUnit = std::move(firstUnit);
    keep = std::move(kept);
    unitEntries = std::move(entries);
}

}  // namespace axf::app

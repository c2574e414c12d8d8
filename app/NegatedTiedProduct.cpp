// The conditions of a negated product split over the leaves that bind in a
// joined entry.
#include "app/NegatedTiedProduct.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"

namespace axf::app {

std::optional<std::vector<filter::RuleConditions>> conditionsByBindingLeaf(const filter::RuleConditions& conditions,
                                                                           const LeafBinding& binding,
                                                                           const query::VariableList& variables) {
    if (variables.empty() || conditions.empty() || binding.firsts.empty() || !filter::conditionsNeverFail(conditions) ||
        !variablesUndeclared(conditions, variables).empty())
        return std::nullopt;
    const std::vector<std::int64_t>& firsts = binding.firsts;
    // By name: the leaf that binds it (kTwoLeaves where several do), and
    // whether a leaf that binds nothing declares it too.
    constexpr std::size_t kTwoLeaves = std::size_t(-1);
    std::unordered_map<std::string, std::size_t> bindingLeafOf;
    std::unordered_set<std::string> unboundToo;
    for (const auto& [numberText, name] : variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        const auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        // A name declared before the first leaf stands in a query the
        // product left out: such names are split as conditionsByLeaf does.
        if (after == firsts.begin()) return std::nullopt;
        const std::size_t leaf = std::size_t(after - firsts.begin()) - 1;
        const std::string bound = filter::associationName(name);
        if (!binding.binds[leaf]) {
            unboundToo.insert(bound);
            continue;
        }
        auto [it, fresh] = bindingLeafOf.emplace(bound, leaf);
        if (!fresh && it->second != leaf) it->second = kTwoLeaves;
    }
    auto leafOfNames = [&](const std::vector<std::string>& names) -> std::optional<std::size_t> {
        std::optional<std::size_t> leaf;
        for (const std::string& name : names) {
            const auto it = bindingLeafOf.find(name);
            if (it == bindingLeafOf.end() || it->second == kTwoLeaves || (leaf && *leaf != it->second)) return std::nullopt;
            leaf = it->second;
        }
        return leaf;
    };
    bool readsUnboundToo = false;
    std::vector<filter::RuleConditions> byLeaf(firsts.size());
    for (const filter::RegexCondition& c : conditions.regexConditions) {
        const std::optional<std::size_t> leaf = leafOfNames({c.variable});
        if (!leaf) return std::nullopt;
        readsUnboundToo = readsUnboundToo || unboundToo.count(c.variable) != 0;
        byLeaf[*leaf].regexConditions.push_back(c);
    }
    for (const filter::ExpressionCondition& c : conditions.expressionConditions) {
        const std::vector<std::string> names = filter::expressionVariables(c.text);
        // A condition over no variable holds whatever it is given.
        if (names.empty()) continue;
        const std::optional<std::size_t> leaf = leafOfNames(names);
        if (!leaf) return std::nullopt;
        for (const std::string& name : names) readsUnboundToo = readsUnboundToo || unboundToo.count(name) != 0;
        byLeaf[*leaf].expressionConditions.push_back(c);
    }
    if (!readsUnboundToo) return std::nullopt;
    return byLeaf;
}

std::optional<std::vector<filter::RuleConditions>> negatedConditionsByLeaf(const ProductListing& p, const LeafBinding& binding) {
    if (std::optional<std::vector<filter::RuleConditions>> byLeaf = conditionsByLeaf(p, SharedNames::Allowed)) return byLeaf;
    return conditionsByBindingLeaf(p.conditions, binding, p.variables);
}

}  // namespace axf::app

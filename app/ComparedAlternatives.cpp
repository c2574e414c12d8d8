#include "app/ComparedAlternatives.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/QueryTreeEvaluation.h"
#include "app/SlotComparison.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/ExpToken.h"
#include "xml/XML.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

// A list of the query (`|`, `?` or a group): an element so named without
// attributes and with children.
bool isList(const Tree* t) {
    const auto* el = std::get_if<ELNode>(&t->value);
    return el && el->attributes.empty() && !t->isLeaf() && (el->name == "or" || el->name == "xor" || el->name == "and");
}

// What a query binds of the name: `nodes` counts its nodes that bind it,
// `inAlternatives` tells whether a `|` list has two or more alternatives
// below which it is bound, `lists` whether the query holds any list.
struct NameUse {
    int nodes = 0;
    bool inAlternatives = false;
    bool lists = false;
};

// Recursion over the query's size only; the number of alternatives below
// which the name is bound, for the list above.
bool use(const Tree* t, const std::string& name, NameUse& out) {
    bool bound = false;
    if (const auto* el = std::get_if<ELNode>(&t->value))
        for (const auto& [key, value] : el->attributes)
            if (key == "var" && value == name) {
                bound = true;
                ++out.nodes;
            }
    int childrenBinding = 0;
    for (const Tree* k : t->children())
        if (use(k, name, out)) {
            ++childrenBinding;
            bound = true;
        }
    if (isList(t)) {
        out.lists = true;
        if (std::get<ELNode>(t->value).name == "or" && childrenBinding >= 2) out.inAlternatives = true;
    }
    return bound;
}

NameUse useOf(const Tree* query, const std::string& name) {
    NameUse out;
    use(query, name, out);
    return out;
}

}  // namespace

bool alternativesComparedWithOtherQuery(const filter::Rule& rule) {
    std::string_view group;
    if (rule.count.counts() || !isGroupRoot(rule.query, &group) || group == "xor") return false;
    const std::vector<const Tree*> queries(rule.query->children().begin(), rule.query->children().end());
    if (queries.size() != 2) return false;
    const filter::RuleConditions& conditions = rule.conditions;
    if (!conditions.regexConditions.empty() || conditions.expressionConditions.size() != 1) return false;
    const std::vector<std::string> names = filter::conditionVariables(conditions);
    if (names.size() != 2) return false;
    filter::ExpCondition condition(conditions.expressionConditions.front().text, names);
    const std::optional<filter::ExpComparison> shape = condition.comparison();
    if (!shape || shape->op != filter::ExpTokenKind::TokenEq || !shape->textual) return false;
    for (std::size_t q = 0; q < 2; ++q) {
        const Tree* alternatives = queries[q];
        const Tree* beside = queries[1 - q];
        for (const std::string* tied : {&names[0], &names[1]}) {
            const std::string& other = tied == &names[0] ? names[1] : names[0];
            const NameUse first = useOf(alternatives, *tied), second = useOf(beside, other);
            if (!first.inAlternatives || second.nodes == 0 || second.lists) continue;
            if (useOf(alternatives, other).nodes != 0 || useOf(beside, *tied).nodes != 0) continue;
            return true;
        }
    }
    return false;
}

std::vector<std::string> namesLinkedByEquality(const filter::RuleConditions& conditions) {
    const std::vector<std::string> names = filter::conditionVariables(conditions);
    if (names.size() < 3) return {};
    auto slotOf = [&names](const std::string& name) -> std::optional<std::size_t> {
        const auto at = std::find(names.begin(), names.end(), name);
        if (at == names.end()) return std::nullopt;
        return std::size_t(at - names.begin());
    };
    const std::optional<ComparedConditions> split =
        splitComparedConditions(conditions, names.size(), slotOf, SlotComparisons::Tree);
    if (!split || !split->compares || split->comparisons.size() < 2) return {};
    std::vector<std::string> linked;
    for (const SlotPairComparison& compare : split->comparisons) {
        filter::ExpCondition condition(compare.text, compare.names);
        const std::optional<filter::ExpComparison> shape = condition.comparison();
        if (!shape || shape->op != filter::ExpTokenKind::TokenEq || !shape->textual) return {};
        for (std::size_t slot : {compare.leftSlot, compare.rightSlot})
            if (std::find(linked.begin(), linked.end(), names[slot]) == linked.end()) linked.push_back(names[slot]);
    }
    // The comparisons form a forest (splitComparedConditions): one tree
    // where they join one name more than there are comparisons.
    if (linked.size() != split->comparisons.size() + 1) return {};
    return linked;
}

}  // namespace axf::app

/*
 * Decides whether a rule can do without its document's text labels, by walking its query for
 * anything other than an element once the cheaper tests on the rule have passed.
 */
#include "app/UnreadTexts.h"

#include <variant>
#include <vector>

#include "app/QueryTreeEvaluation.h"

namespace axf::app {

namespace {

// Every node of the query is an element: a tag pattern or a group.
bool onlyElements(const xml::Tree* query) {
    std::vector<const xml::Tree*> pending{query};
    while (!pending.empty()) {
        const xml::Tree* t = pending.back();
        pending.pop_back();
        // A null node fails too, so a rule without a query tree keeps its texts filed.
        if (!t || !std::holds_alternative<xml::ELNode>(t->value)) return false;
        for (const xml::Tree* c : t->children()) pending.push_back(c);
    }
    return true;
}

}  // namespace

index::TextLabels textLabelsRead(const filter::Rule& rule) {
    const bool unread = std::holds_alternative<filter::DocumentFile>(rule.source) && rule.count.counts() && isExact(rule.kind) &&
                        rule.polarity == filter::Polarity::Positive && rule.conditions.empty() && onlyElements(rule.query);
    return unread ? index::TextLabels::Unread : index::TextLabels::Filed;
}

}  // namespace axf::app

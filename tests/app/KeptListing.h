// For the listing tests that look into the result a filter gives beside
// what it prints (its product's parts, its tied list).
#pragma once

#include <optional>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/InlineFilters.h"

namespace axf::testfilter {

// What the filter prints over the document ("fails: " and the message where
// the run fails), with everyMatchAlone as the list of every match gives it;
// the result is kept in `kept` where it is made.
inline std::string printedKeeping(const std::string& filter, const std::string& document, bool everyMatchAlone,
                                  app::ResultDocument& kept) {
    std::optional<app::EveryMatchAlone> alone;
    if (everyMatchAlone) alone.emplace();
    try {
        kept = app::evaluateRuleOnSource(ruleOverDocument(filter, document), true);
        return app::showResultDocument(0, true, kept);
    } catch (const Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

}  // namespace axf::testfilter

// For the tests of a negated rule's removal walked part by part over tied
// siblings: each round compares what a filter prints over a random document
// with what the list of every match, removed entry by entry, leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace axf::testfilter {

// A person's field: numbers and words from a narrow range, some empty.
inline std::string personValue(std::mt19937& rng) {
    const char* words[] = {"Anna", "bruno", "12", "30", "7.5", "zeta", "45", ""};
    return words[rng() % 8];
}

// Whether the filter prints over the document what the list of every match
// prints; where not, the filter, the document and both prints.
inline ::testing::AssertionResult printsAsEveryMatch(const std::string& filter, const std::string& document) {
    const std::string walked = printedOrFailure(filter, document, false);
    const std::string everyMatch = printedOrFailure(filter, document, true);
    if (walked == everyMatch) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << filter << "\n"
                                         << document << "\nprinted:\n"
                                         << walked << "\nthe list of every match:\n"
                                         << everyMatch;
}

// Whether some entry was walked part by part since it was made.
class PartByPartWalks {
public:
    bool any() const { return app::entriesRemovedPartByPart() > before_; }

private:
    std::uint64_t before_ = app::entriesRemovedPartByPart();
};

}  // namespace axf::testfilter

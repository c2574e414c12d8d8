// A negated rule's checker meets the same lists of two compared names check
// after check (a removal elsewhere leaves them as they were): what it kept of
// an earlier check must give the verdicts a checker meeting the list for the
// first time gives, whether both lists, one, or none came again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/ConditionCheck.h"
#include "filter/ConditionCheckInternal.h"
#include "tests/support/AssociationText.h"
#include "tests/support/TreeText.h"

namespace {

using namespace axf::filter;
using axf::testtree::tree;
using axf::xml::TreeList;

constexpr auto show = axf::testtree::showAssociation;

TEST(RepeatedComparison, ListsMetAgainKeepTheVerdictsOfAFreshCheck) {
    const std::vector<std::string> declared = {"X", "Y"};
    // Numbers equal as numbers and not as texts, words, numbers that read
    // as texts under a text reading.
    const std::vector<std::string> texts = {"1", "1.0", "01", "2", "10", "3.5", "0", "7", "a", "ab", "b", "A", "14", "9", "20"};
    std::vector<const axf::xml::Tree*> pool;
    for (std::size_t i = 0; i < 60; ++i)
        pool.push_back(tree("'" + texts[i % texts.size()] + "^" + std::to_string(100 + i) + "'"));
    std::mt19937 rng(25901);
    const auto randomList = [&] {
        TreeList list;
        const std::size_t n = 1 + rng() % 40;
        for (std::size_t i = 0; i < n; ++i) list.push_back(pool[rng() % pool.size()]);
        return list;
    };
    for (const char* condition : {"X < Y", "X >= Y", "Y <= X", "X = Y", "X + 1 > Y", "Y * 2 < X", "X > Y - 3"}) {
        RuleConditions conditions;
        conditions.expressionConditions = {{condition}};
        ConditionChecker checker(conditions, Polarity::Negated, declared);
        TreeList xs = randomList(), ys = randomList();
        for (int check = 0; check < 200; ++check) {
            // Each list comes again, anew, or with one subtree changed.
            for (TreeList* list : {&xs, &ys}) {
                const std::uint32_t change = rng() % 4;
                if (change == 1) *list = randomList();
                if (change == 2) (*list)[rng() % list->size()] = pool[rng() % pool.size()];
            }
            const Association a = rng() % 2 ? Association{AssocTriple{"X", 4, xs}, AssocTriple{"Y", 6, ys}}
                                            : Association{AssocTriple{"Y", 6, ys}, AssocTriple{"X", 4, xs}};
            EXPECT_EQ(show(checker.verify(a)), show(verifyConditions(a, conditions, Polarity::Negated, declared)))
                << condition << " check " << check;
        }
    }
}

}  // namespace

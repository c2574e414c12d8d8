// Counts over a product whose conditions are one comparison of two queries'
// values beside conditions that each read names only one query binds
// (`&Z match a.*&, &X = Y&`): those are checked on that query's entries
// alone and the comparison paired by value, against the list of every
// match checked one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::app::ChoiceConditions;
using axf::testfilter::printedOrFailure;

TEST(LocalConditionsCount, ChecksAQuerysOwnConditionsOnItsEntriesAlone) {
    // X is bound by both queries, so the comparison's leaves are not keyed
    // apart and the count pairs groups of entries. Z is bound by the
    // categories query alone: the category named bo is refused whatever
    // the item, and the two others meet the item's c1 once each (the
    // comparison reads X's first node, the item's).
    const std::string doc =
        "<site><categories>"
        "<category><id>c1</id><name>ax</name><description>d</description></category>"
        "<category><id>c1</id><name>bo</name><description>d</description></category>"
        "<category><id>c1</id><name>ay</name><description>d</description></category>"
        "</categories><regions><item><incategory>c1</incategory></item></regions></site>";
    const std::string q = "and(incategory(X), category(id(Y), name(Z), description(X)))";
    for (const char* where : {"&Z match a.*&, &X = Y&", "&X = Y&, &Z match a.*&", "&let K = bo in Z < K&, &Y = X&",
                              "&Y <= X&, &let K = bo in K > Z&"})
        for (const char* statement : {"filterAllExact", "filterAllBest"}) {
            const std::uint64_t before = ChoiceConditions::entriesCheckedAlone();
            const std::string f = std::string("count (") + statement + " " + q + " in file 'doc.xml' where " + where + ")";
            EXPECT_EQ(printedOrFailure(f, doc, false), "<Results Embedding Num=\"2\"/>\n") << f;
            EXPECT_GT(ChoiceConditions::entriesCheckedAlone(), before) << f;
            EXPECT_EQ(printedOrFailure(f, doc, true), "<Results Embedding Num=\"2\"/>\n") << f;
        }
}

TEST(LocalConditionsCount, ChecksOneMatchOfEachKeyOfATiedEntry) {
    // Each match of the categories query picks a category for each of the
    // two siblings (nine); Z is the first pick's name: the pick named bo is
    // refused, the two others each meet the item's c1 with any second pick.
    const std::string doc =
        "<site><categories><category><id>c1</id><name>ax</name></category>"
        "<category><id>c1</id><name>bo</name></category><category><id>c1</id><name>ay</name></category>"
        "</categories><regions><item><incategory>c1</incategory></item></regions></site>";
    const std::string categories = "categories(category(id(Y), name(Z)) | category(Y))";
    for (const std::string& q : {"and(" + categories + ", incategory(X))", "and(incategory(X), " + categories + ")"})
        for (const char* where : {"&Z match a.*&, &X = Y&", "&Y = X&, &let K = bo in Z < K&"}) {
            const std::uint64_t grouped = ChoiceConditions::tiedEntriesGrouped();
            const std::uint64_t checked = ChoiceConditions::entriesCheckedAlone();
            const std::string f = "count (filterAllBest " + q + " in file 'doc.xml' where " + where + ")";
            EXPECT_EQ(printedOrFailure(f, doc, false), "<Results Embedding Num=\"6\"/>\n") << f;
            EXPECT_GT(ChoiceConditions::tiedEntriesGrouped(), grouped) << f;
            EXPECT_GT(ChoiceConditions::entriesCheckedAlone(), checked) << f;
            EXPECT_EQ(printedOrFailure(f, doc, true), "<Results Embedding Num=\"6\"/>\n") << f;
        }
}

// Categories with ids, names and descriptions (some without), and items
// naming some of those ids, the values drawn from a few so that they meet.
std::string randomSite(std::mt19937& rng) {
    static const char* const values[] = {"c1", "c2", "7", "12", "c1", "bo", "Bo", "4", "ax"};
    auto value = [&] { return std::string(values[rng() % 9]); };
    std::string d = "<site><categories>";
    for (int i = 0, n = 1 + int(rng() % 6); i < n; ++i) {
        d += "<category>";
        if (rng() % 4) d += "<id>" + value() + "</id>";
        if (rng() % 2) d += "<name>" + value() + "</name>";
        if (rng() % 3 == 0) d += "<description>" + value() + "</description>";
        d += "</category>";
    }
    d += "</categories><regions>";
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
        d += "<item>";
        for (int k = int(rng() % 3); k > 0; --k) d += "<incategory>" + value() + "</incategory>";
        if (rng() % 2) d += "<name>" + value() + "</name>";
        d += "</item>";
    }
    return d + "</regions></site>";
}

// A query of the product and the names it binds that no other query of
// the shapes below binds.
struct Operand {
    const char* query;
    std::vector<const char*> ownNames;
};

// A condition over `name` alone, or over it and `other` where the query
// binds both.
std::string ownCondition(std::mt19937& rng, const std::string& name, const std::string& other) {
    switch (rng() % (other.empty() ? 7 : 9)) {
        case 0: return "&" + name + " match a.*&";
        case 1: return "&" + name + " match .*&";
        case 2: return "&" + name + " match [A-Z].*&";
        case 3: return "&" + name + " > 3&";
        case 4: return "&" + name + " = 7&";
        case 5: return "&let K = bo in " + name + " < K&";
        case 6: return "&let K = c1 in K >= " + name + "&";
        case 7: return "&" + name + " = " + other + "&";
        default: return "&" + other + " < " + name + "&";
    }
}

TEST(LocalConditionsCount, CountsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(19101);
    // The categories side binds Y and its own Z or W; some also bind X, as
    // the item side does, so that the comparison reads X's first node.
    const Operand categories[] = {
        {"category(id(Y), name(Z))", {"Z"}},
        {"category(id(Y) ? name(Z))", {"Z"}},
        {"category(id(Y), name(Z), description(X))", {"Z"}},
        {"category(name(Z), id(Y), description(W))", {"Z", "W"}},
        {"categories(category(name(Z), id(Y)), category(description(W)))", {"Z", "W"}},
        {"categories(category(id(Y)) | category(name(Z), id(Y)) | category(Z))", {"Z"}},
        {"category(description(X), (id(Y) | name(Z)))", {"Z"}},
    };
    const Operand items[] = {
        {"incategory(X)", {}},
        {"item(incategory(X), name(V))", {"V"}},
        {"item(incategory(X) ? name(V))", {"V"}},
        {"item(incategory(X), incategory(V))", {"V"}},
    };
    // A third query, binding nothing or its own U.
    const Operand thirds[] = {{"regions()", {}}, {"item(name(U))", {"U"}}, {"category(description(U))", {"U"}}};
    const char* const comparisons[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&", "&X > Y&", "&X <= Y&"};
    const char* const statements[] = {"filterAllExact", "filterAllBest", "filterOneBest"};
    const char* const counts[] = {"count (", "count 0 (", "count 1 (", "count 2 ("};
    const std::uint64_t before = ChoiceConditions::entriesCheckedAlone();
    for (int round = 0; round < 500; ++round) {
        const std::string doc = randomSite(rng);
        std::vector<const Operand*> operands{&categories[rng() % 7], &items[rng() % 4]};
        if (rng() % 3 == 0) operands.push_back(&thirds[rng() % 3]);
        std::shuffle(operands.begin(), operands.end(), rng);
        std::string q;
        std::vector<const Operand*> owning;
        for (const Operand* o : operands) {
            q += (q.empty() ? "" : ", ") + std::string(o->query);
            if (!o->ownNames.empty()) owning.push_back(o);
        }
        std::string where = comparisons[rng() % 6];
        for (int k = owning.empty() ? 0 : 1 + int(rng() % 2); k > 0; --k) {
            const Operand& o = *owning[rng() % owning.size()];
            const std::size_t i = rng() % o.ownNames.size();
            const std::string other = o.ownNames.size() > 1 ? o.ownNames[1 - i] : "";
            const std::string own = ownCondition(rng, o.ownNames[i], other);
            where = rng() % 2 ? own + ", " + where : where + ", " + own;
        }
        const std::string f =
            std::string(counts[rng() % 4]) + statements[rng() % 3] + " and(" + q + ") in file 'doc.xml' where " + where + ")";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(ChoiceConditions::entriesCheckedAlone(), before);
}

}  // namespace

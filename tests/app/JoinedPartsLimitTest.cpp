// The walk over joined parts makes and keeps every match of each part, so
// it is taken only where they are about as many as the nodes below the
// entry's root. A part that itself joins tied siblings (n persons paired
// into n * n choices) is walked through its own parts, each of n matches,
// so that its choices are never made one by one; parts of plain matches,
// however many, are walked too, and so are tied siblings joined below a
// child of the entry's root. (What either walk leaves is compared with
// the list of every match elsewhere.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// n persons with a name and an id, every fifth name beginning with A.
std::string persons(int n) {
    std::string d = "<site><people>";
    for (int i = 0; i < n; ++i)
        d += "<person><name>" + std::string(i % 5 ? "Bruno" : "Anna") + "</name><id>" + std::to_string(i) + "</id></person>";
    return d + "</people></site>";
}

TEST(JoinedPartsLimit, PartsOfPairedMatchesAreWalkedThroughTheirParts) {
    // 300 persons: 90,000 pairs, past the walk's limit and the 1,500 nodes
    // below people, made of two parts of 300 matches each.
    const std::string doc = persons(300);
    const struct Case {
        const char* filter;
        bool walked;
    } cases[] = {
        {"filterAllBest people((person(name(X)), person()) | person(id())) in file 'doc.xml' where &X match A.*& (N)", true},
        {"filterAllBest people(person(name(X)), person(name(Y))) in file 'doc.xml' where &X = Y& (N)", true},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = axf::app::entriesRemovedPartByPart();
        const std::string printed = printedOrFailure(c.filter, doc, false);
        EXPECT_EQ(axf::app::entriesRemovedPartByPart() > before, c.walked) << c.filter;
        // The persons are left, less what the matches removed.
        EXPECT_EQ(printed.find("fails"), std::string::npos) << c.filter << "\n" << printed;
        EXPECT_NE(printed.find("<person>"), std::string::npos) << c.filter << "\n" << printed;
    }
}

// n persons as above, and m items with a name under regions.
std::string personsAndItems(int n, int m) {
    std::string d = persons(n);
    d.resize(d.size() - std::string("</site>").size());
    d += "<regions>";
    for (int i = 0; i < m; ++i) d += "<item><name>" + std::string(i % 3 ? "Carla" : "Bea") + "</name></item>";
    return d + "</regions></site>";
}

TEST(JoinedPartsLimit, SiblingsTiedBelowAChildOfTheRootAreWalkedThroughTheirParts) {
    // Below site, people joins two tied persons and regions two tied items:
    // 300 persons make 90,000 choices of people alone, walked as four parts
    // of 300 and 3 matches, each child's root put back over its parts.
    const char* big =
        "filterAllBest site(people(person(), person(name(X))), regions(item(), item())) in file 'doc.xml' "
        "where &X match A.*& (N)";
    const std::uint64_t before = axf::app::entriesRemovedPartByPart();
    const std::string printed = printedOrFailure(big, personsAndItems(300, 3), false);
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), before);
    EXPECT_EQ(printed.find("fails"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<person>"), std::string::npos) << printed;
    // On a small document, what the walk leaves is what removing every
    // match in turn leaves: none, some or every match accepted, names read
    // in one child or in both.
    const std::string doc = personsAndItems(6, 4);
    for (const char* where : {"&X match Q.*&, &Y match B.*&", "&X match A.*&, &Y match B.*&", "&X match .*&, &Y match .*&",
                              "&X match A.*&", "&Y match C.*&"}) {
        const std::string f = std::string(
                                  "filterAllBest site(people(person(), person(name(X))), regions(item(), item(name(Y)))) "
                                  "in file 'doc.xml' where ") +
                              where + " (N)";
        const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
        const std::string walked = printedOrFailure(f, doc, false);
        EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore) << f;
        EXPECT_EQ(walked, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

TEST(JoinedPartsLimit, NameBoundInEveryPartIsWalkedByTheNamesKept) {
    // Three tied persons binding one name under a pattern: 27,000,000
    // choices of 300 persons, most refused. A choice is accepted where some
    // person keeps the name, so the walk files each person by whether it
    // does and goes down only to choices it examines: the parts are looked
    // up and the group checked a few times a person, not once a choice.
    const char* big =
        "filterAllBest people(person(name(X)) | person(name(X)) | person(name(X))) in file 'doc.xml' "
        "where &X match A.*& (N)";
    const std::uint64_t walked = axf::app::entriesRemovedPartByPart();
    const std::uint64_t looked = axf::app::partMatchesLookedAt();
    const std::uint64_t checked = axf::app::conditionGroupsChecked();
    const std::string printed = printedOrFailure(big, persons(300), false);
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walked);
    EXPECT_LT(axf::app::partMatchesLookedAt() - looked, 1000u);
    EXPECT_LT(axf::app::conditionGroupsChecked() - checked, 1500u);
    // Each Anna is removed with the first person (an Anna too), the others stay.
    EXPECT_EQ(printed.find("Anna"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Bruno"), std::string::npos) << printed;
    // What it leaves is what removing every match in turn leaves, for two
    // to five tied alternatives or siblings, one name or two, and none,
    // some or every choice accepted.
    const struct Members {
        const char* member;
        int count;
        int persons;  // enough for the walk to be taken, few enough to list every match
    } shapes[] = {{"person(name(X))", 2, 16},
                  {"person(name(X), id(Y))", 3, 8},
                  {"person(name(X))", 4, 5},
                  {"person(name(X), id(Y))", 5, 4}};
    for (const Members& m : shapes)
        for (const char* separator : {" | ", ", "})
            for (const char* where : {"&X match A.*&", "&X match [AB].*&", "&X match Q.*&", "&X match A.*&, &Y match [13]&"}) {
                std::string members = m.member;
                for (int i = 1; i < m.count; ++i) members += separator + std::string(m.member);
                if (std::string(where).find('Y') != std::string::npos && members.find('Y') == std::string::npos) continue;
                const std::string f = "filterAllBest people(" + members + ") in file 'doc.xml' where " + where + " (N)";
                const std::string doc = persons(m.persons);
                const std::uint64_t before = axf::app::entriesRemovedPartByPart();
                const std::string byParts = printedOrFailure(f, doc, false);
                EXPECT_GT(axf::app::entriesRemovedPartByPart(), before) << f;
                EXPECT_EQ(byParts, printedOrFailure(f, doc, true)) << f;
            }
}

}  // namespace

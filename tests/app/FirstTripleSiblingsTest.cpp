// A negated rule over tied siblings whose conditions compare names of
// three siblings or more: a name compared with a name bound once and bound
// in two siblings is read at its first triple, so that where an earlier
// sibling's match binds it, the later sibling's matches are not told apart
// by it; a chain of comparisons refuses a choice of the earlier siblings
// before the last one is walked, and looks the last one up by the value it
// is compared with. Each round compares the printed document with the one
// the list of every match, removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/PartByPartRounds.h"

namespace {

using axf::testfilter::PartByPartWalks;
using axf::testfilter::personValue;
using axf::testfilter::printsAsEveryMatch;

// Eight to eleven persons, each with an age, a name, a phone, a city: some
// of them missing or empty, so that a sibling's match binds no triple of
// its name; values numbers and words from narrow ranges.
std::string persons(std::mt19937& rng) {
    auto value = [&] { return personValue(rng); };
    std::string d = "<site><people>";
    for (int i = 0, n = 8 + int(rng() % 4); i < n; ++i) {
        d += "<person>";
        if (rng() % 5) d += "<age>" + value() + "</age>";
        if (rng() % 4) d += "<name>" + value() + "</name>";
        if (rng() % 3) d += "<phone>" + value() + "</phone>";
        if (rng() % 4 == 0) d += "<city>" + value() + "</city>";
        d += "</person>";
    }
    return d + "</people></site>";
}

TEST(FirstTripleSiblings, LaterSiblingOfANameBoundEarlierReadsNothing) {
    std::mt19937 rng(23311);
    const char* siblings[] = {
        "person(age(Y)), person(name(X)), person(phone(X))", "person(name(X)), person(age(Y)), person(phone(X))",
        "person(name(X)), person(phone(X)), person(age(Y))", "person(age(Y)), person(name(X)), person(phone(X)), person(city(W))",
        "person(age(Y)), person(name(X), city(W)), person(phone(X))"};
    const char* conditions[] = {"&X < Y&",           "&Y < X&",          "&X > Y&",
                                "&X = Y&",           "&X <= Y&",         "&X < Y&, &W match [a-z].*&",
                                "&X < Y&, &W > 10&", "&X < Y&, &Y > X&", "&X + 1 > Y&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const PartByPartWalks walks;
    for (int round = 0; round < 150; ++round) {
        const std::string doc = persons(rng);
        const std::string f = statements[rng() % 3] + std::string("people(") + siblings[rng() % 5] +
                              ") in file 'doc.xml' where " + conditions[rng() % 9] + " (N)";
        ASSERT_TRUE(printsAsEveryMatch(f, doc));
    }
    EXPECT_TRUE(walks.any());
}

// Persons, closed auctions and open auctions (eight to twelve each), their
// values numbers and words from narrow ranges, some missing or empty.
std::string personsAndAuctions(std::mt19937& rng) {
    const char* words[] = {"Anna", "bruno", "12", "30", "7.5", "45", "60", "", "100", "zeta"};
    auto value = [&] { return std::string(words[rng() % 10]); };
    auto count = [&] { return 8 + int(rng() % 5); };
    std::string d = "<site><people>";
    for (int i = 0, n = count(); i < n; ++i) {
        d += "<person>";
        if (rng() % 6) d += "<age>" + value() + "</age>";
        if (rng() % 3) d += "<name>" + value() + "</name>";
        d += "</person>";
    }
    d += "</people><closed_auctions>";
    for (int i = 0, n = count(); i < n; ++i)
        d += rng() % 7 ? "<closed_auction><price>" + value() + "</price></closed_auction>" : "<closed_auction/>";
    d += "</closed_auctions><open_auctions>";
    for (int i = 0, n = count(); i < n; ++i)
        d += "<open_auction><initial>" + value() + "</initial><current>" + value() + "</current></open_auction>";
    return d + "</open_auctions></site>";
}

TEST(FirstTripleSiblings, ChainOverThreeSiblings) {
    std::mt19937 rng(23312);
    const char* persons[] = {"people(person(age(X)))", "people(person(name(W), age(X)))"};
    const char* closed[] = {"closed_auctions(closed_auction(price(Y)))"};
    const char* open[] = {"open_auctions(open_auction(initial(Z)))", "open_auctions(open_auction(initial(Z), current(U)))"};
    const char* conditions[] = {"&X < Y&, &Y < Z&",
                                "&Y < Z&, &X < Y&",
                                "&Y > X&, &Z >= Y&",
                                "&X = Y&, &Y < Z&",
                                "&X + 10 < Y&, &Z > Y&",
                                "&X < Z&, &Y < Z&",
                                "&X < Y&, &Y < Z&, &X match [1-4].*&",
                                "&X < Y&, &W < Z&, &Y < Z&",
                                "&X < Y&, &Y < Z&, &U > Z&",
                                "&Y < Z&, &X > Y&, &Z > 20&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const PartByPartWalks walks;
    for (int round = 0; round < 150; ++round) {
        const std::string doc = personsAndAuctions(rng);
        std::string parts[] = {persons[rng() % 2], closed[0], open[rng() % 2]};
        if (rng() % 3 == 0) std::swap(parts[rng() % 3], parts[rng() % 3]);
        const std::string f = statements[rng() % 3] + std::string("site(") + parts[0] + ", " + parts[1] + ", " + parts[2] +
                              ") in file 'doc.xml' where " + conditions[rng() % 10] + " (N)";
        ASSERT_TRUE(printsAsEveryMatch(f, doc));
    }
    EXPECT_TRUE(walks.any());
}

}  // namespace

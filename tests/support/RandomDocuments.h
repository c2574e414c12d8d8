// Small random documents shared by the randomised tests of tied listings
// and removals: values drawn from few, so that they repeat and relate.
#pragma once

#include <random>
#include <string>

namespace axf::testdocs {

// Two to five persons, each with a name (one in `nameOneIn` without), some
// with an age and, where `emailAddresses`, some with an e-mail address,
// then one to three items with names: words and numbers, so that values
// relate both ways.
inline std::string personsAndItemNames(std::mt19937& rng, int nameOneIn, bool emailAddresses) {
    const char* values[] = {"Anna", "Bruno", "Carla", "dario", "12", "7"};
    std::string d = "<site><people>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 4); i < n; ++i) {
        d += "<person>";
        if (rng() % nameOneIn) d += "<name>" + std::string(values[rng() % 6]) + "</name>";
        if (rng() % 2) d += "<age>" + std::to_string(5 + rng() % 30) + "</age>";
        if (emailAddresses && rng() % 3 == 0) d += "<emailaddress>" + std::string(values[rng() % 6]) + "</emailaddress>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<item><name>" + std::string(values[rng() % 6]) + "</name></item>";
    return d + "</regions></site>";
}

// Two to four categories with an id, some with a description or a name,
// and up to two texts with an emphasised word (and, where `boldTexts`, a
// bold one after it).
inline std::string categoriesAndTexts(std::mt19937& rng, bool boldTexts) {
    const char* words[] = {"Anna", "bold", "12", "zeta"};
    std::string d = "<site><categories>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<category><id>c" + std::to_string(i) + "</id>";
        if (rng() % 2) d += "<description>" + std::string(words[rng() % 4]) + "</description>";
        if (rng() % 3 == 0) d += "<name>" + std::string(words[rng() % 4]) + "</name>";
        d += "</category>";
    }
    d += "</categories>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i)
        d += "<text><emph>" + std::string(words[rng() % 4]) + "</emph>" + (boldTexts ? "<bold>b</bold>" : "") + "</text>";
    return d + "</site>";
}

// Nested lists whose levels hold a text or two and an item more: chains of
// lists over them match at many levels, skipping some.
inline std::string nestedLists(std::mt19937& rng, int depth) {
    std::string d = "<site><regions><africa><item><description>";
    for (int i = 0; i < depth; ++i) {
        d += "<parlist><listitem><text>w" + std::to_string(rng() % 3) + "</text>";
        if (rng() % 2) d += "<text>v" + std::to_string(rng() % 3) + "</text>";
    }
    for (int i = 0; i < depth; ++i)
        d += "</listitem><listitem><text>u" + std::to_string(rng() % 3) + "</text></listitem></parlist>";
    return d + "</description></item></africa></regions></site>";
}

// A category graph of `edges` edges (from one of five categories), then
// `people` persons, one in four written in Italian (`persona`), each with a
// name and, three in four, an address with a city: a `seed` gives one
// document.
inline std::string edgesAndPeople(unsigned seed, int edges, int people) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string d = "<site><catgraph>";
    for (int e = 0; e < edges; ++e) d += "<edge from=\"c" + std::to_string(pick(5)) + "\"/>";
    d += "</catgraph><people>";
    for (int p = 0; p < people; ++p) {
        const char* tag = pick(4) == 0 ? "persona" : "person";
        d += std::string("<") + tag + "><name>" + char('A' + pick(4)) + std::to_string(p) + "</name>";
        if (pick(4) != 0) d += "<address><city>" + std::string(1, char('K' + pick(3))) + "</city></address>";
        d += std::string("</") + tag + ">";
    }
    return d + "</people></site>";
}

}  // namespace axf::testdocs

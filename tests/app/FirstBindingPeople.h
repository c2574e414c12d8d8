// For the tests of a product inside a product whose conditions read the
// first query that binds their names, a later query binding one of them
// too (`and(item(), and(people(person(age(X), name(Y))), persona(name(Y))))`
// under `&X < Y&`).
#pragma once

#include <random>
#include <string>

namespace axf::testfilter {

// A person of age 18 with the given name (an empty one binds no Y), a
// persona of age 30 named 40, two items.
inline std::string agedPersonAndPersona(const std::string& name) {
    return "<site><people><person><age>18</age><name>" + name +
           "</name></person><persona><age>30</age><name>40</name></persona>"
           "</people><regions><item/><item/></regions></site>";
}

// Two to six persons and personas with an age each and, where everyName,
// a name each (else now and then one, empty now and then); two items.
inline std::string randomAgedPeople(std::mt19937& rng, bool everyName) {
    static const char* const values[] = {"18", "25", "40", "Bo", "25", ""};
    std::string doc = "<site><people>";
    for (int i = 0, n = 2 + int(rng() % 5); i < n; ++i) {
        const char* tag = rng() % 3 ? "person" : "persona";
        doc += std::string("<") + tag + "><age>" + values[rng() % 5] + "</age>";
        if (everyName || rng() % 2) doc += std::string("<name>") + values[rng() % (everyName ? 5 : 6)] + "</name>";
        doc += std::string("</") + tag + ">";
    }
    return doc + "</people><regions><item/><item/></regions></site>";
}

// A query of people that binds X and Y (Y in a later sibling or in the
// same person), inside a product beside a persona that binds Y and items.
inline std::string randomFirstBindingQuery(std::mt19937& rng) {
    static const char* const people[] = {"people(person(age(X)), persona(name(Y)))", "people(person(age(X), name(Y)))",
                                         "people(person(age(X)), person(name(Y)), person(name(Y)))"};
    static const char* const forms[] = {"and(item(), and({p}, persona(name(Y))))", "and(item(), and(persona(name(Y)), {p}))",
                                        "and(and({p}, persona(name(Y))), item())",
                                        "and(item(), and({p}, persona(name(Y))), item())"};
    std::string q = forms[rng() % 4];
    q.replace(q.find("{p}"), 3, people[rng() % 3]);
    return q;
}

}  // namespace axf::testfilter

// The texts a run files when only those below its variables are read
// (fileTextsBelowVariables, TextLabels::BelowNames): which queries ask for
// it and with which names, what the walk files (the texts inside elements
// and attribute elements of those names, nested ones included, read whole
// or a window at a time), and what the exact rules print: the same as over
// the document with every text filed.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "common/Fatal.h"
#include "common/Lazy.h"
#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "index/DocumentIndexer.h"
#include "index/TextsRead.h"
#include "tests/support/BuildDescription.h"
#include "tests/support/InlineFilters.h"

namespace {

using axf::index::DocumentOrigin;
using axf::index::TextLabels;

const axf::xml::Tree* queryOf(const std::string& filterText) {
    auto parsed = axf::filter::parseFilter(filterText);
    const auto* ok = std::get_if<axf::filter::ParseOk>(&parsed);
    if (!ok) throw std::runtime_error("does not parse: " + filterText);
    return axf::filter::readRule(ok->tree).query;
}

TEST(TextsBelowVariables, NamesOfTheNodesThatCarryAVariableAndTheirTranslations) {
    struct Case {
        const char* query;
        std::optional<std::vector<std::string>> names;  // none: every text stays filed
    };
    using Names = std::vector<std::string>;
    const Case cases[] = {
        {"person(name(X))", Names{"name", "nome"}},
        {"person(name())", Names{}},
        {"people(person[last](X), person[2](name(Y)))", Names{"person", "persona", "name", "nome"}},
        {"and(item(location(L)), $category(X))", Names{"category", "location", "locazione"}},
        {"xor(site(people(person(X))), item(name(Y) ? description(D)))",
         Names{"description", "descrizione", "name", "nome", "person", "persona"}},
        {"listitem(parlist(listitem(X)))", Names{"listitem"}},
        {"person(name('Anna'))", std::nullopt},
        {"or(person(X), 'Carla')", std::nullopt},
    };
    for (const Case& c : cases) {
        DocumentOrigin origin;
        axf::index::fileTextsBelowVariables(origin, queryOf(std::string("filterAllExact ") + c.query + " in file 'd.xml'"));
        if (!c.names) {
            EXPECT_EQ(origin.texts, TextLabels::Filed) << c.query;
            continue;
        }
        EXPECT_EQ(origin.texts, TextLabels::BelowNames) << c.query;
        Names got = origin.readBelow, want = *c.names;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.query;
    }
    // An origin whose texts are not all filed stays as it is.
    DocumentOrigin unread;
    unread.texts = TextLabels::Unread;
    axf::index::fileTextsBelowVariables(unread, queryOf("filterAllExact person(name(X)) in file 'd.xml'"));
    EXPECT_EQ(unread.texts, TextLabels::Unread);
}

// The labels of a build, one a node: an element's name and last position,
// a text's label.
std::string labelsOf(const axf::index::BuildResult& r) {
    std::string out;
    for (std::size_t i = 0; i < r.mapping.size(); ++i) {
        if (r.mapping.isText(i)) {
            out.append(" t'").append(r.mapping[i]).append("'");
        } else {
            out.append(" ").append(r.mapping[i]).append("/").append(std::to_string(r.mapping.last(i)));
        }
    }
    return out;
}

// The labels of the build with every text filed, each text emptied unless
// an element or attribute element above it is named `name` ("@name").
std::string expectedBelow(const axf::index::BuildResult& r, const std::string& name) {
    std::string out;
    std::vector<std::int64_t> openBelow;  // ends of the open subtrees of that name
    for (std::size_t i = 0; i < r.mapping.size(); ++i) {
        while (!openBelow.empty() && openBelow.back() < std::int64_t(i)) openBelow.pop_back();
        if (r.mapping.isText(i)) {
            out.append(" t'").append(openBelow.empty() ? std::string_view() : r.mapping[i]).append("'");
            continue;
        }
        const std::string_view label = r.mapping[i];
        out.append(" ").append(label).append("/").append(std::to_string(r.mapping.last(i)));
        if (label == name || (label.size() == name.size() + 1 && label[0] == '@' && label.substr(1) == name))
            openBelow.push_back(r.mapping.last(i));
    }
    return out;
}

std::string walkedWhole(const std::string& text, const DocumentOrigin& origin) {
    std::optional<axf::index::BuildResult> walked;
    axf::index::withPreparedInPlace(
        std::string(text), origin,
        [&](std::string_view prepared, const axf::index::PreparedPlaces& places, const axf::index::ReadProgress&) {
            walked.emplace(axf::index::buildIndexesDirect(prepared, places, {}, origin.texts, origin.readBelow));
        });
    return labelsOf(*walked);
}

TEST(TextsBelowVariables, TheWalkFilesTheTextsInsideNodesOfTheNamesAlone) {
    const std::vector<std::string> docs = {
        "<site><people><person id='p1'><name>Anna &amp; Lee</name><age>34</age>tail</person>"
        "<person><name>Bruno<emph>x</emph> y<name>inner</name> after</name> out</person></people>"
        "<regions><item name='attr &lt;value&gt;' id='i1'><name>Pen</name></item></regions>\n"
        "<closed_auctions><closed_auction><seller person='p1'/></closed_auction></closed_auctions></site>",
        "<site>before<name/><name></name><name>&#65;&#x42;c</name>between<name a='b'>end</name></site>",
    };
    for (const std::string& doc : docs) {
        for (const std::string name : {"name", "person", "age"}) {
            DocumentOrigin origin{"d.xml", 0, nullptr, TextLabels::BelowNames, {name}};
            std::optional<axf::index::BuildResult> filed;
            axf::index::withPreparedInPlace(
                std::string(doc), DocumentOrigin{},
                [&](std::string_view prepared, const axf::index::PreparedPlaces& places, const axf::index::ReadProgress&) {
                    filed.emplace(axf::index::buildIndexesDirect(prepared, places, {}));
                });
            const std::string want = expectedBelow(*filed, name);
            EXPECT_EQ(walkedWhole(doc, origin), want) << name << "\n" << doc;
            // A window at a time, a few bytes a read.
            for (std::size_t window : {std::size_t(8), std::size_t(37), doc.size() + 64}) {
                axf::testindex::PieceSource source(doc, 3);
                origin.source = &source;
                EXPECT_EQ(labelsOf(axf::index::buildIndexesFromSource(source, origin, window)), want)
                    << name << " window " << window << "\n"
                    << doc;
            }
        }
    }
}

// What the rule prints over the document with every text filed (or, where
// `belowVariables`, the texts its query asks for), or "fails: " and the
// message.
std::string printed(const axf::filter::Rule& rule, const std::string& doc, bool belowVariables) {
    try {
        DocumentOrigin origin{"d.xml", 0, nullptr, TextLabels::Filed, {}};
        if (belowVariables) axf::index::fileTextsBelowVariables(origin, rule.query);
        return axf::app::showResultDocument(
            0, true, axf::app::evaluateRule(rule, axf::Lazy<std::string>::ready(std::string(doc)), true, origin));
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

TEST(TextsBelowVariables, ExactRulesPrintTheSameAsWithEveryTextFiled) {
    const std::string doc =
        "<site><regions><europe><item id='item1'><location>Italy</location><name>Fountain pen</name>"
        "<description><text>A black <emph>fountain</emph> pen</text></description></item>"
        "<articolo codice='item2'><locazione>Germany</locazione><nome>Notebook</nome></articolo></europe></regions>"
        "<people><person id='person0'><name>Anna Rossi</name><emailaddress>anna@x</emailaddress>"
        "<address><city>Rome</city></address><profile income='41000'><age>34</age></profile></person>"
        "<persona codice='person1'><nome>Marco</nome><profilo income='28000'><age>52</age></profilo></persona>"
        "<person id='person2'><name>john &amp; smith</name><phone>+1 555</phone></person></people>"
        "<closed_auctions><closed_auction><seller person='person0'/><buyer person='person2'/>"
        "<itemref item='item1'/><price>40</price></closed_auction></closed_auctions></site>";
    const char* const queries[] = {
        "person(name(X))",
        "person(X)",
        "person(name())",
        "people(person[2](X))",
        "people(person[last](name(X)), person(age(A)))",
        "$person(name(X))",
        "item(name(X) ? location(Y))",
        "item(name(X) | description(D))",
        "and(person(name(X)), item(name(Y)), closed_auction(X))",
        "or(person(phone(Ph)), item(description(text(T))))",
        "xor(category(X), profile(X))",
        "closed_auction(X)",
        "site(regions(X))",
        "persona(nome(X))",
    };
    int withText = 0;
    for (const char* statement : {"filterAllExact ", "filterBestExact "}) {
        for (const char* query : queries) {
            const std::string f = std::string(statement) + query + " in file 'd.xml'";
            const axf::filter::Rule rule = axf::testfilter::ruleOverDocument(f, doc);
            const std::string filed = printed(rule, doc, false);
            EXPECT_EQ(printed(rule, doc, true), filed) << f;
            withText += filed.find("</name>") != std::string::npos || filed.find("</X>") != std::string::npos;
        }
    }
    // The rules print texts bound to their variables.
    EXPECT_GT(withText, 10) << withText;
}

}  // namespace

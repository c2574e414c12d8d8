// A document indexed with its texts unread (TextLabels::Unread) against the
// same document with its texts filed: the same nodes at the same positions
// (every text still a node), the same shapes, names and element index, the
// same end and failures, and every text labelled with the empty text; read
// whole or a window at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "index/DocumentIndexer.h"
#include "tests/support/BuildDescription.h"
#include "tests/support/RandomDocuments.h"

namespace {

using namespace axf::index;

// What a build gives but its texts' labels (written out only where
// `withTexts`), or "fatal: " and the message.
std::string shapeOf(const BuildResult& r, bool withTexts) {
    std::string out = "reached " + std::to_string(r.reachedEnd) + " last " + std::to_string(r.lastPosition) + " unknown " +
                      r.unknownNamePlace + "\n";
    for (std::size_t i = 0; i < r.mapping.size(); ++i) {
        if (r.mapping.isText(i)) {
            out += " t'" + (withTexts ? std::string(r.mapping[i]) : std::string()) + "'";
        } else {
            out += " " + std::string(r.mapping[i]) + "/" + std::to_string(r.mapping.last(i));
        }
    }
    out += "\nelements\n";
    axf::testindex::describeIndex(r.elementIndex, out);
    return out;
}

std::string inPlace(const std::string& text, TextLabels texts) {
    const DocumentOrigin origin{"d.xml", 0, nullptr, texts};
    try {
        std::optional<BuildResult> walked;
        withPreparedInPlace(std::string(text), origin,
                            [&](std::string_view prepared, const PreparedPlaces& places, const ReadProgress&) {
                                walked.emplace(buildIndexesDirect(prepared, places, {}, texts));
                            });
        return shapeOf(*walked, texts == TextLabels::Unread);
    } catch (const axf::Fatal& f) {
        return std::string("fatal: ") + f.what();
    }
}

std::string windowed(const std::string& text, std::size_t windowBytes) {
    // The text handed out a few bytes a read.
    axf::testindex::PieceSource source(text, 3);
    DocumentOrigin origin{"d.xml", 0, &source, TextLabels::Unread};
    try {
        return shapeOf(buildIndexesFromSource(source, origin, windowBytes), true);
    } catch (const axf::Fatal& f) {
        return std::string("fatal: ") + f.what();
    }
}

void expectSameShape(const std::string& text) {
    const std::string filed = inPlace(text, TextLabels::Filed);
    EXPECT_EQ(inPlace(text, TextLabels::Unread), filed) << text;
    for (std::size_t window : {std::size_t(8), std::size_t(37), text.size() + 64})
        EXPECT_EQ(windowed(text, window), filed) << "window " << window << "\n" << text;
}

TEST(UnreadTextLabels, SameNodesAndFailuresWithEveryTextEmpty) {
    const std::vector<std::string> docs = {
        "",
        "text only, no element",
        "<site>\n\t<item id=\"i1\" featured='yes'><name>Pen &amp; ink</name> tail </item></site>\n",
        "<site a=b c = 'd&lt;\ne' f=\"&#65;&#x42;\"/>",
        "<site><!-- a --><?pi x?>t\n<name  >x</name >\xa0y &#32; &quot;</site>",
        "<site>\n<people><person id='p1'><name>Ann\tLee</name></person></people>\n<zzunknown/><regions/></site>",
        "<site><a>x</a></site></b>trailing",
        // Handed to the event parser, and failures.
        "<!DOCTYPE site [\n<!ENTITY e 'x'>\n]>\n<site>&e;<b>y</b></site>",
        "<site><![CDATA[a\n<b>]]>c<name>d</name></site>",
        "<site>a &bogus; b</site>",
        "<site><a></b></site>",
        "<site>\n<a x='&#0;'/></site>",
        "<site><name>x</name><name>x</name><name></name><name> </name></site>",
    };
    for (const std::string& doc : docs) expectSameShape(doc);
}

TEST(UnreadTextLabels, SameNodesInRandomDocuments) {
    std::mt19937 rng(28601);
    for (int round = 0; round < 60; ++round) {
        expectSameShape(axf::testdocs::personsAndItemNames(rng, 3, true));
        expectSameShape(axf::testdocs::categoriesAndTexts(rng, true));
        expectSameShape(axf::testdocs::nestedLists(rng, 2 + round % 5));
    }
    // Many texts, long and short, past the tables of texts filed lately.
    std::string many = "<site>";
    for (int i = 0; i < 20000; ++i)
        many += "<name>" + std::to_string(rng() % (i % 3 ? 50 : 100000)) + std::string(rng() % 3 ? 0 : 300, 'x') + "</name>";
    many += "</site>";
    EXPECT_EQ(inPlace(many, TextLabels::Unread), inPlace(many, TextLabels::Filed));
}

}  // namespace

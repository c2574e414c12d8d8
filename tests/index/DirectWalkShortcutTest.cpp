// The direct walk's shortcuts (an end tag that names the innermost element,
// an attribute literal read once for its closing quote and its references)
// against the walk of the event parser's events, and against the whole text
// when the text comes through a window that ends anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "tests/support/BuildDescription.h"
#include "xml/XMLParse.h"

namespace {

using namespace axf::index;

std::string describe(const BuildResult& r) { return axf::testindex::describeBuild(r) + "\nunknown " + r.unknownNamePlace; }

const DocumentOrigin named{"d.xml", 3};

std::string byEvents(const std::string& text) { return axf::testindex::builtByEvents(text); }
std::string direct(const std::string& text) { return axf::testindex::builtDirect(text); }
std::string whole(const std::string& text) { return axf::testindex::builtInPlace(text, named); }

std::string windowed(const std::string& text, std::size_t windowBytes, std::size_t piece) {
    // The text handed out whole, or in pieces of the size given.
    axf::testindex::PieceSource source(text, piece);
    try {
        return describe(buildIndexesFromSource(source, named, windowBytes));
    } catch (const axf::Fatal& f) {
        return std::string("fatal: ") + f.what();
    }
}

const std::vector<std::string> kDocuments = {
    // End tags: the innermost name, another name, a longer or shorter one,
    // blanks or a line break before '>', none at all.
    "<site><name>x</name><b>y</b ><c>z</c\n></site>",
    "<site><name>x</names></site>",
    "<site><names>x</name></site>",
    "<site><name>x</nam></site>",
    "<site><name>x</name</site>",
    "<site><name>x</ name></site>",
    "<site><name>x</other></site></more>",
    "<site></site></site>",
    "<site><name>x</name",
    "<site><name>x</",
    "<site><a:b.c-d_e>x</a:b.c-d_e></site>",
    "<site><\xe9t\xe9>x</\xe9t\xe9></site>",
    "<site><n>x</n\xe9></site>",
    "<site><n>x</n/></site>",
    // Literals: a '&' before, at and after the closing quote, in every
    // place of a 16-byte block, both quotes, none closed.
    "<site a='&amp;' b=\"x&lt;y\" c='&' d=\"&#65;\"/>",
    "<site a='abcdefghijklmno&amp;' b='abcdefghijklmnop&amp;' c='abcdefghijklmnopq&amp;'/>",
    "<site a='abcdefghijklmnop' b='x'&amp;/>",
    "<site a=\"it's\" b='say \"x\"' c='a&bad;'/>",
    "<site a='abcdefghijklmnopqrstuvwxyz0123456789&gt;'/>",
    "<site a='abcdefghijklmnopqrstuvwxyz0123456789",
    "<site a='&",
    "<site a=''/>",
};

TEST(DirectWalkShortcut, SameAsEventsOnEndTagsAndLiterals) {
    for (const std::string& d : kDocuments) EXPECT_EQ(direct(d), byEvents(d)) << d;
}

// The quote and the '&' at every offset of a literal that crosses 16-byte
// blocks, and end tags of every length up to past a block.
TEST(DirectWalkShortcut, SameAsEventsAroundBlockLengths) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t amp = 0; amp <= length; ++amp) {
            std::string value(length, 'v');
            value.insert(amp, "&amp;");
            const std::string d = "<site a='" + value + "' b=\"" + std::string(length, 'w') + "\"/>";
            ASSERT_EQ(direct(d), byEvents(d)) << d;
        }
        std::string name(length + 1, 'm'), changed(length + 1, 'm');
        name.front() = 'n';
        changed.front() = 'n';
        changed.back() = 'x';
        for (const std::string& end : {name, name + "x", changed, name + " "}) {
            const std::string d = "<site><" + name + ">t</" + end + "></site>";
            ASSERT_EQ(direct(d), byEvents(d)) << d;
        }
    }
}

// A window may end inside an end tag or a literal: the part is walked up to
// them and they are read whole from the next part.
TEST(DirectWalkShortcut, SameAsWholeTextAcrossEveryWindowEnd) {
    std::string text = "<site>";
    for (const std::string& d : kDocuments)
        if (d.starts_with("<site><") && d.ends_with("</site>")) text += d.substr(6, d.size() - 13);
    text += "<item a='abcdefghijklmnopqrstuvwxyz&amp;' b='&#66;'>x</item></site>";
    const std::string want = whole(text);
    for (std::size_t window = 1; window <= text.size() + 8; ++window)
        for (std::size_t piece : {std::size_t(1) << 30, std::size_t(3)})
            ASSERT_EQ(windowed(text, window, piece), want) << "window " << window << " piece " << piece;
}

}  // namespace

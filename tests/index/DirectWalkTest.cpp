// The direct walk over the text against the walk of the event parser's
// events: the same tree, mapping, indexes and position, or the same failure,
// on documents of every shape, malformed ones included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/LargeStack.h"
#include "index/DocumentIndexer.h"
#include "tests/support/BuildDescription.h"
#include "xml/XMLParse.h"

namespace {

using namespace axf::index;

// Both helpers turn a whole build into one string, and a failure comes back as text beginning
// "fatal: " rather than as an exception. One string comparison therefore covers results and
// failures alike, and a difference in the message or its byte offset alone fails a test.
std::string byEvents(const std::string& text) { return axf::testindex::builtByEvents(text); }
std::string direct(const std::string& text) { return axf::testindex::builtDirect(text); }

TEST(DirectWalk, SameAsEventsOnChosenDocuments) {
    // A hexadecimal escape takes every hex digit that follows it, so a byte such as \xa0 must be
    // followed here by a character outside 0-9 and a-f, or by the end of its literal.
    const std::vector<std::string> docs = {
        "",
        " \n\t\r ",
        "<?xml version=\"1.0\"?>\n<site>\n<item id=\"i1\" featured='yes'><name>Pen &amp; ink</name></item></site>\n",
        "<?xml version=\"1.0\"?><?second pi?><site/>",
        "<!DOCTYPE site SYSTEM \"a.dtd\"><site><x/></site>",
        "<?xml?><!-- c --><site a=b c = 'd&lt;e' f=\"&#65;&#x42;\"/>",
        "<site><!-- a - b --  ><?pi ? x?>t\r<name  >x</name >\xa0y</site>",
        "<site>&#32;&#10;a&#233;&#x100;b&quot;&apos;&gt;</site>",
        "<site></site></other>trailing < junk",
        "<site></site><site>x</site>",
        "<site><a><b>unclosed",
        "x<site/>y",
        "< site >< /site>",
        "<site><![CDATA[a<b]]>c</site>",
        "<site><!ELEMENT x>y</site>",
        "<site><!-- x -- y --></site>",
        "<site><!-- open",
        "<site><?pi open",
        "<site a='1' b></site>",
        "<site a='unterminated></site>",
        "<site a=-1/>",
        "<site/ >",
        "<site>&nbsp;</site>",
        "<site>&amp</site>",
        "<site>&;</site>",
        "<site>&#xZZ;</site>",
        "<site>&#99999999;</site>",
        "<site>&#12",
        "<site a='&nbsp;'/>",
        "<site a='&#xG;' b='&bad;'/>",
        "<site a='&bad;' <",
        "<site>x</site><",
        "<site><]]></site>",
        "<site>\n  <text>two\nlines\tand tab</text>\n</site>\n",
        "<site a='x\ny\tz'/>",
        "<site>@at text</site><site>@at text</site>",
        "<site><a x='@v'/></site>",
        "<site></a></b></site>",
        "<!-- before --><site/>",
        "<?pi?> <!DOCTYPE site> <site/>",
        "<?pi never closed <site/>",
        "<site>x</site >   ",
        "<site>\x01\x7f\xff</site>",
        "<![CDATA[]]><?pi x<site/>",
        "<![CDATA[ ]]><?pi?><site/>",
        "<?pi?><![CDATA[]]><!DOCTYPE site><site/>",
        // Document type lines: the usual forms, read by the direct walk,
        // and the others, left to the event parser.
        "<?xml version=\"1.0\"?>\n<!DOCTYPE site SYSTEM \"auction.dtd\">\n<site><a/></site>",
        "<!DOCTYPE\tsite\rPUBLIC '-//A//B' \"x>y.dtd\" ><site/>",
        "<!DOCTYPE site PUBLIC \"p\"><site/>",
        "<!DOCTYPE site SYSTEM'a'><site/>",
        "<!DOCTYPE site SYSTEM><site/>",
        "<!DOCTYPE site PUBLIC><site/>",
        "<!DOCTYPE site SYSTEM 'a' 'b'><site/>",
        "<!DOCTYPE site PUBLIC 'a' 'b' 'c'><site/>",
        "<!DOCTYPE site SYSTEM 'a><site/>",
        "<!DOCTYPE site system 'a'><site/>",
        "<!DOCTYPE site [<!ELEMENT site ANY>]><site/>",
        "<!DOCTYPE site -- c -- SYSTEM 'a'><site/>",
        "<!DOCTYPE site><!DOCTYPE site><site/>",
        "<!DOCTYPE site> <!-- c --> <site>t</site>",
        "<!DOCTYPE><site/>",
        "<!DOCTYPEsite><site/>",
        "<!DOCTYPE site",
        " <![CDATA[x]]> <site/>",
    };
    // EXPECT rather than ASSERT: the documents don't depend on each other, so one run reports each
    // that differs.
    for (const std::string& d : docs) EXPECT_EQ(direct(d), byEvents(d)) << d;
    // The length is given because a string made from the pointer alone would stop at the first
    // NUL, after "<![CDATA". The 22 bytes are 8 for the element, 8 up to the NULs, 2 NULs, 3 for
    // "[ab" and the literal's own closing NUL.
    const std::string withNul("<a>x</a><![CDATA\0\0[ab", 22);
    EXPECT_EQ(direct(withNul), byEvents(withNul));
    // Fixed text, where the comparisons above would miss an error shared by both walks. Offsets
    // count from 0: "<site>" and its line break take 7 bytes, the item 14, the next line break 1,
    // so the stray '<' stands at 22.
    EXPECT_EQ(direct("<site>\n<item>x</item>\n<</site>"), "fatal: Attention: malformed document at byte 22: <");
}

// A small deterministic generator of documents from pieces of markup, well-
// formed and not.
class Pieces {
public:
    // The seed alone settles the whole sequence of documents, so a failure comes back on every
    // run.
    explicit Pieces(std::uint64_t seed) : state_(seed) {}
    std::string document() {
        // Pieces are drawn by index, so adding, removing or reordering any changes the documents
        // that a given seed yields.
        static const std::vector<std::string> pieces = {
            "<site>",
            "</site>",
            "<item id=\"7\">",
            "</item>",
            "<name>",
            "</name>",
            "<a/>",
            "<b x='1' y=z/>",
            "text",
            " ",
            "\n",
            "\t",
            "\r",
            "&amp;",
            "&lt;",
            "&#65;",
            "&#x3b1;",
            "&nope;",
            "&#;",
            "&",
            "<",
            ">",
            "<!-- c -->",
            "<?p i?>",
            "<![CDATA[x]]>",
            "<!X>",
            "'",
            "\"",
            "=",
            "/",
            "?>",
            "-->",
            "--",
            "]]>",
            "<?xml version='1.0'?>",
            "<!DOCTYPE site>",
            "@",
            "\xa0",
            "<![CDATA[]]>",
            "<c a='&amp;&#66;'>",
            "</c>",
            "< d >",
            "</ d >",
        };
        std::string out;
        // From 0 to 23 pieces, so the empty document turns up too. The count is drawn before the
        // pieces and uses up one step of the state.
        const std::uint64_t count = next(24);
        for (std::uint64_t i = 0; i < count; ++i) out += pieces[next(pieces.size())];
        return out;
    }

private:
    // Gives a number from 0 to n - 1; n must not be 0, since it divides. The multiplication wraps
    // modulo 2^64, which is defined for unsigned numbers.
    std::uint64_t next(std::uint64_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used.
        return (state_ >> 33) % n;
    }
    // Carried from one document to the next: each depends on all the draws before it.
    std::uint64_t state_;
};

// Document type lines made of their tokens in any order, before documents
// of each kind.
TEST(DirectWalk, SameAsEventsAfterGeneratedDocumentTypeLines) {
    // Blanks are tokens like the rest, so names and literals also come out run together, and '>'
    // may come early, twice or not at all.
    const std::vector<std::string> tokens = {" ",  "\n", "site", "SYSTEM", "PUBLIC",  "'a.dtd'", "\"-//x//y\"", "'a>b'",
                                             "\"", ">",  "[",    "]",      "-- c --", "%p;",     "<?pi?>",      "DOCTYPE"};
    const std::vector<std::string> after = {"<site/>", " <site>t</site>", "<!-- c --><site a='1'/>", "", "<site><x>"};
    std::uint64_t state = 20261214;
    // Captures the state by reference, so that each call moves it on; a copy would yield the same
    // number every time.
    auto next = [&state](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    for (int i = 0; i < 5000; ++i) {
        std::string d = next(2) == 0 ? "" : "<?xml version='1.0'?>";
        d += "<!DOCTYPE";
        // The count, 0 to 6, is drawn once, before the tokens. Drawing " ", "site" and ">" gives
        // "<!DOCTYPE site>"; without a '>', the line runs on into the text appended next.
        for (std::uint64_t k = next(7); k > 0; --k) d += tokens[next(tokens.size())];
        d += after[next(after.size())];
        ASSERT_EQ(direct(d), byEvents(d)) << "document: " << d;
    }
}

TEST(DirectWalk, SameAsEventsOnGeneratedDocuments) {
    Pieces gen(20261210);
    for (int i = 0; i < 20000; ++i) {
        const std::string d = gen.document();
        const std::string a = direct(d);
        const std::string b = byEvents(d);
        // Stops at the first difference, since thousands of further documents could fail for the
        // same reason.
        ASSERT_EQ(a, b) << "document: " << d;
    }
}

// Names and texts are read 16 bytes at a time: names and texts of every
// length around that, ended by each kind of byte at each place, Latin-1
// letters (E9) and non-letters (D7, A0) among them.
TEST(DirectWalk, SameAsEventsOnNamesAndTextsAroundBlockLengths) {
    const std::vector<std::string> ends = {"", "\xe9", "\xd7", "\xa0", ".", "-", "_", ":", "@", "[", "`", "{", "/", "0"};
    // Lengths up to 40 pass two block boundaries, at 16 and 32, and go some way into a third
    // block.
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string name(length, 'n');
        const std::string text(length, 't');
        for (const std::string& end : ends) {
            // The same byte ends an element name, a text and an attribute name, and in the last
            // document stands inside a name. There it is at offset length + 1 of the name: 15 for
            // length 14, 16 for length 15. Bytes that can't belong to a name make some of these
            // malformed, and both walks must then fail alike.
            const std::vector<std::string> docs = {
                "<" + name + end + " a='" + text + "'>" + text + end + "<b/>" + end + text + "&amp;" + text + "</" + name + end +
                    ">",
                "<s " + name + end + "=" + name + "/>",
                "<s>" + text + end + "</s>",
                "<A" + name + end + "Z>x</A" + name + end + "Z>",
            };
            for (const std::string& d : docs) ASSERT_EQ(direct(d), byEvents(d)) << d;
        }
    }
}

TEST(DirectWalk, DeepDocument) {
    axf::runWithLargeStack([] {
        std::string d;
        const int depth = 100000;
        for (int i = 0; i < depth; ++i) d += "<a x='1'>";
        d += "t";
        for (int i = 0; i < depth; ++i) d += "</a>";
        std::string prepared = removeLineBreaksAndTabs(d);
        BuildResult r = buildIndexesDirect(prepared, d);
        // Each level takes three positions, for the element, its attribute and the attribute's
        // value, and the text takes one: 3 * 100000 + 1 = 300001. The innermost element stands at
        // 299998.
        EXPECT_EQ(r.lastPosition, 3 * depth + 1);
        EXPECT_TRUE(r.reachedEnd);
    });
}

}  // namespace

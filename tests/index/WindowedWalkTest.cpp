// The walk of a text read a window at a time against the walk of the whole
// text prepared in place: the same tree, mapping, indexes, end and place of
// the first unknown name, or the same failure with the same place, whatever
// the window's size and however the source cuts the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "index/DocumentIndexer.h"
#include "tests/support/BuildDescription.h"

namespace {

using namespace axf::index;

std::string describe(const BuildResult& r) { return axf::testindex::describeBuild(r) + "\nunknown " + r.unknownNamePlace; }

const DocumentOrigin named{"d.xml", 3};

std::string whole(const std::string& text) { return axf::testindex::builtInPlace(text, named); }

// Hands the text out in pieces of the sizes given in turn (each at most the
// room asked for), and counts the bytes handed out.
// The size it claims is the text's unless given; firstRoom() is the room
// its first read was given.
class PieceSource final : public TextSource {
public:
    PieceSource(std::string text, std::vector<std::size_t> pieces, std::optional<std::size_t> claimed = std::nullopt)
        : text_(std::move(text)), pieces_(std::move(pieces)), claimed_(claimed.value_or(text_.size())) {}
    std::size_t read(char* into, std::size_t room) override {
        if (firstRoom_ == 0) firstRoom_ = room;
        if (at_ == text_.size()) return 0;
        const std::size_t piece = pieces_[turn_++ % pieces_.size()];
        const std::size_t n = std::min({piece, room, text_.size() - at_});
        std::copy_n(text_.data() + at_, n, into);
        at_ += n;
        return n;
    }
    std::size_t sizeHint() const override { return claimed_; }
    bool ended() const { return at_ == text_.size(); }
    std::size_t firstRoom() const { return firstRoom_; }

private:
    std::string text_;
    std::vector<std::size_t> pieces_;
    std::size_t claimed_;
    std::size_t turn_ = 0, at_ = 0;
    std::size_t firstRoom_ = 0;
};

std::string windowed(const std::string& text, std::size_t windowBytes, std::vector<std::size_t> pieces, bool& readAll) {
    PieceSource source(text, std::move(pieces));
    std::string out;
    try {
        out = describe(buildIndexesFromSource(source, named, windowBytes));
        readAll = source.ended();
    } catch (const axf::Fatal& f) {
        out = std::string("fatal: ") + f.what();
        readAll = true;  // the caller reads the rest after a failure
    }
    return out;
}

// Every window from the smallest to one past the text, with the text handed
// out whole, a byte at a time, and in uneven pieces.
void expectSameInEveryWindow(const std::string& text) {
    const std::string want = whole(text);
    for (std::size_t window = 1; window <= text.size() + 8; ++window)
        for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{1u << 30}, {1}, {3, 1, 7, 2}}) {
            bool readAll = false;
            ASSERT_EQ(windowed(text, window, pieces, readAll), want)
                << "window " << window << " first piece " << pieces[0] << "\n"
                << text;
            EXPECT_TRUE(readAll) << text;
        }
}

TEST(WindowedWalk, SameAsWholeTextAcrossEveryWindowEnd) {
    const std::vector<std::string> docs = {
        "",
        " \n\t ",
        "<?xml version=\"1.0\"?>\n<site>\n\t<item id=\"i1\" featured='yes'><name>Pen &amp; ink</name></item></site>\n",
        "<?xml version=\"1.0\"?><?second pi?><site/>",
        "<?xml?><!-- c\n --><site a=b c = 'd&lt;\ne' f=\"&#65;&#x42;\"/>",
        "<site><!-- a - b --  ><?pi ? x?>t\n<name  >x</name >\xa0y</site>",
        "<site>&#32;&#10;a&#233;&#x100;b&quot;&apos;&gt;</site>",
        "<site>\n<people><person id='p1'><name>Ann\tLee</name></person></people>\n<zzunknown/><regions/></site>",
        "<site><a>x</a></site></b>trailing",
        "</b><site/>",
        "text only, no element",
        // Handed to the event parser: marked sections, declarations, bad references.
        "<!DOCTYPE site [\n<!ENTITY e 'x'>\n]>\n<site>&e;</site>",
        "<site><![CDATA[a\n<b>]]>c</site>",
        "<site>a &bogus; b</site>",
        "<site>a &#xZZ; b</site>",
        "<site>a &#65 b</site>",
        "<site>a &#65",
        "<site><!-- never closed",
        "<site><?pi never closed",
        "<site a='unclosed></site>",
        "<site><a></b></site>",
        "<site>\n<a x='&#0;'/></site>",
        "<site>\n\n<name>x</name><unknownname/>\n<a b='&nope;'/></site>",
        "<![CDATA[x]]><site/>",
        "<?xml?>\n<!DOCTYPE x>\n<site/>",
        "<site><!DOCTYPE x></site>",
        "<site>\n<a>x</a>\n",
    };
    for (const std::string& doc : docs) expectSameInEveryWindow(doc);
}

TEST(WindowedWalk, SameAsWholeTextOnLongRunsAndGeneratedDocuments) {
    // Runs longer than a 64-byte block of the preparation, and a construct
    // many times the window.
    std::string long1 = "<site>\n" + std::string(150, 'x') + "<a b='" + std::string(130, 'y') + "\n'>" + std::string(70, ' ') +
                        "</a><!--" + std::string(200, '\n') + "--></site>";
    expectSameInEveryWindow(long1);
    std::uint64_t seed = 6301;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(seed >> 33);
    };
    const std::vector<std::string> bits = {
        "<site>", "</site>", "<name>",     "</name>", "<item id='x\n'>", "</item>", "<a/>",          "\n", "\t", "  ", "text",
        "&amp;",  "&#66;",   "<!--c\n-->", "<?p x?>", "<b c=\"d>e\"/>",  "é",       "<![CDATA[z]]>", ">",  "&",  "<",  "'"};
    for (int round = 0; round < 60; ++round) {
        std::string doc = "<site>";
        const std::size_t parts = 3 + next() % 14;
        for (std::size_t i = 0; i < parts; ++i) doc += bits[next() % bits.size()];
        if (next() % 2) doc += "</site>";
        expectSameInEveryWindow(doc);
    }
}

TEST(WindowedWalk, SmallTextTakesAWindowOfItsSize) {
    // A text that claims its size is read through a window a little larger
    // (its end seen in the first read), not a whole huge page; a claim that
    // is wrong either way still reads the whole text alike.
    std::string text = "<site>\n<people>";
    for (int i = 0; i < 200; ++i) text += "<person id='p" + std::to_string(i) + "'><name>Ann\tLee</name></person>\n";
    text += "</people><a b='" + std::string(3000, 'y') + "'/></site>";
    const std::string want = whole(text);
    for (const std::optional<std::size_t> claimed :
         {std::optional<std::size_t>(), std::optional<std::size_t>(1), std::optional<std::size_t>(text.size() / 3),
          std::optional<std::size_t>(text.size() * 3)}) {
        PieceSource source(text, {1u << 30}, claimed);
        EXPECT_EQ(describe(buildIndexesFromSource(source, named)), want);
        EXPECT_TRUE(source.ended());
        const std::size_t size = claimed.value_or(text.size());
        EXPECT_GT(source.firstRoom(), size);
        EXPECT_LT(source.firstRoom(), size + 4096);
    }
}

}  // namespace

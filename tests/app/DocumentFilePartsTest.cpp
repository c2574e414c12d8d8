// A document file read a part at a time gives the text the whole reading
// gives (its byte-order mark and carriage returns before line feeds taken
// out) however small the parts, and sees the same for the no-element note.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/Platform.h"
#include "common/Fatal.h"

namespace {

using axf::app::DocumentFile;

std::string writeTemp(const std::string& body) {
    char name[] = "/tmp/axf_parts_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return "";
    const bool written = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    close(fd);
    return written ? name : "";
}

TEST(DocumentFileParts, SameTextAndNoteAsTheWholeReading) {
    const std::vector<std::string> bodies = {
        "a",
        "\r",
        "\r\n",
        "\r\r\n\r",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF<a/>\r\n",
        "\xEF\xBB\xBF  \r\n ",
        "\xEF\xBB",
        " \t\r\n  ",
        "x <",
        "x <\r\n",
        "x < a <b",
        "<\xC3\xA9/>",
        "<?xml?>\r\n<site>\r\n<a>x\ry</a>\r\n</site>\r\n\r",
        "<1 <",
        "x <  \r\n\t a/>",
        "x <  \r\n\t 1 <  ",
    };
    for (const std::string& body : bodies) {
        const std::string name = writeTemp(body);
        ASSERT_FALSE(name.empty());
        const std::string whole = axf::app::readDocumentFile(name);
        const std::string want = axf::app::skipByteOrderMark(whole);
        const auto wantNote = axf::app::noElementNote(whole, "d.xml");
        for (std::size_t room = 2; room <= body.size() + 2; ++room) {
            DocumentFile file(name);
            ASSERT_TRUE(file.readsInParts());
            file.startReadingInParts();
            EXPECT_EQ(file.byteOrderMarkBytes(), whole.size() - want.size());
            EXPECT_EQ(file.sizeHint(), body.size());
            std::string got;
            std::vector<char> into(room);
            for (std::size_t n; (n = file.read(into.data(), room)) != 0;) {
                EXPECT_LE(n, room);
                got.append(into.data(), n);
            }
            EXPECT_EQ(got, want) << "room " << room;
            EXPECT_EQ(axf::app::noElementNote(file.sighting(), "d.xml"), wantNote) << "room " << room;
        }
        std::remove(name.c_str());
    }
}

// A name that opens nothing is refused with a message naming it and saying
// why; the empty name says so itself.
TEST(DocumentFileParts, ANameThatOpensNothingIsRefusedSayingWhy) {
    const struct {
        std::string name, message;
    } cases[] = {
        {"", "'': cannot open file: the file name is empty"},
        {"/nonexistent/d.xml", "/nonexistent/d.xml: cannot open file: No such file or directory"},
        {"/tmp", "/tmp: cannot read file: Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            DocumentFile file(c.name);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const axf::Fatal& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace

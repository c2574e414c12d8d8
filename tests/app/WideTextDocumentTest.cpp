// A document in UTF-16 or UTF-32 cannot be read one byte a character: the
// message about the place where its reading fails gets a note that says so
// and how to convert it, whether the file is read in parts or whole (a pipe).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/FilterRun.h"
#include "app/Platform.h"
#include "common/Output.h"

namespace {

using namespace std::string_literals;

TEST(WideTextDocument, FirstBytesTellWideText) {
    const struct {
        std::string head;
        bool wide;
    } cases[] = {
        {"\xFF\xFE<\0s\0"s, true},        // UTF-16 little-endian, with its mark
        {"\xFE\xFF\0<\0s"s, true},        // UTF-16 big-endian, with its mark
        {"\xFF\xFE\0\0<\0\0\0"s, true},   // UTF-32 little-endian
        {"<\0s\0i\0"s, true},             // UTF-16 without a mark
        {"\0<\0s"s, true},                //
        {"\xEF\xBB\xBF<site/>"s, false},  // UTF-8 with its mark
        {"<site/>"s, false},              //
        {"\xFF"s, false},                 // too short to tell
        {""s, false},                     //
        {"<s\0ite/>"s, false},            // a NUL further on is a byte of the text
    };
    for (const auto& c : cases) EXPECT_EQ(axf::app::looksLikeWideText(c.head), c.wide) << c.head.size();
}

struct Outcome {
    int status;
    std::string output;
    std::string errors;
};

Outcome runFilter(const std::string& filter) {
    axf::StringSink sink;
    axf::app::RunEnd end = axf::app::runReportingFailures([&] { return axf::app::filterXML(filter, sink); });
    return {end.status, sink.text(), end.failureText};
}

TEST(WideTextDocument, MessageOnTheDocumentGetsTheNote) {
    char folder[] = "/tmp/axf_wide_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/wide.xml";
    const std::string note = "axfilter: note: the document " + path +
                             " is UTF-16 or UTF-32 text; axfilter reads a document one byte a character (ASCII, UTF-8, Latin-1): "
                             "convert it to UTF-8 first, e.g. iconv -f UTF-16 -t UTF-8 < FILE > NEW.xml (-f UTF-32 for UTF-32)\n";
    auto write = [&](const std::string& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    // A regular file, read in parts.
    write("\xFF\xFE<\0s\0i\0t\0e\0/\0>\0"s);
    Outcome o = runFilter("filterAllExact site(X) in file '" + path + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.errors, path + ":1:3: Attention: malformed document at byte 2: <\n" + note);
    o = runFilter("count (filterAllBest site(X) in file '" + path + "')");
    EXPECT_EQ(o.errors, path + ":1:3: Attention: malformed document at byte 2: <\n" + note);
    // Read whole, through a pipe.
    const std::string pipe = std::string(folder) + "/pipe.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        std::FILE* f = std::fopen(pipe.c_str(), "wb");
        if (!f) return;
        const std::string bytes = "\xFE\xFF\0<\0s\0i\0t\0e\0/\0>"s;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    });
    o = runFilter("filterAllExact site(X) in file '" + pipe + "'");
    writer.join();
    EXPECT_EQ(o.status, 1);
    std::string pipeNote = note;
    pipeNote.replace(pipeNote.find(path), path.size(), pipe);
    EXPECT_EQ(o.errors, pipe + ":1:4: Attention: malformed document at byte 3: <\n" + pipeNote);
    unlink(pipe.c_str());
    // A document of bytes, a NUL in its text, gets no note.
    write("<site>\0</site>"s);
    o = runFilter("filterAllExact site(X) in file '" + path + "'");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.errors, "");
    unlink(path.c_str());
    rmdir(folder);
}

}  // namespace

// axfilter FILTER: answers one approximate tree query over XML documents.
// axfilter -h | --help: the usage text on stdout; --version: the version.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/FilterRun.h"
#include "app/Installation.h"
#include "app/Platform.h"
#include "common/ByteClass.h"
#include "common/LargeStack.h"
#include "common/Output.h"
#include "common/PageMemory.h"

#ifndef AXF_VERSION
#define AXF_VERSION "unknown"
#endif

namespace {

// The usage lines and the form of a filter (exampleAndDocumentation follows).
constexpr const char* kUsageHelp =
    "usage: axfilter FILTER\n"
    "       axfilter -h | --help | --version\n"
    "\n"
    "A filter is one argument:\n"
    "  [count [N] (] STATEMENT QUERY in SOURCE [where &COND&, ...] [(P) | (N)] [)]\n"
    "STATEMENT: filterAllBest, filterOneBest, filterAllExact or filterBestExact.\n"
    "QUERY: a tree of tags, e.g. person(name(X), age()); upper-case names are variables.\n"
    "SOURCE: file 'doc.xml', an inline document such as site(people()), or (FILTER).\n"
    "File names hold only letters, digits, blanks and \\ : / . _; read any other file with\n"
    "  file '/dev/stdin' and axfilter \"FILTER\" < FILE.\n"
    "Documents use a fixed tag vocabulary of 114 names.\n"
    "The output ends with an empty line and two timing lines: | head -n -3 drops them.\n"
    "\n";

// One example over the example document, and where the language, the tag
// vocabulary and the messages are explained: the installed files when the
// program runs from an installation, else the source tree's.
std::string exampleAndDocumentation() {
    std::optional<std::string> folder = axf::app::installedDocumentationFolder();
    std::string document = (folder ? *folder + "/examples" : "examples") + "/auction.xml";
    // A file name in a filter holds only these bytes; another is read through standard input.
    bool quotable = true;
    for (unsigned char c : document)
        quotable = quotable && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || axf::isDigitByte(c) || c == ' ' ||
                                c == '\\' || c == ':' || c == '/' || c == '.' || c == '_');
    std::string text = "Example:\n  axfilter \"filterAllBest people(person(name(), age())) in file '" +
                       (quotable ? document + "'\"" : std::string("/dev/stdin'\" < '") + document + "'") + "\n\n";
    if (folder)
        return text + "The language, the tag vocabulary and the messages are explained in man axfilter and in\n" + *folder +
               "/README.md (tag vocabulary: " + *folder + "/docs/vocabulary.md).\n";
    return text +
           "The language, the tag vocabulary and the messages are explained in README.md\n"
           "(tag vocabulary: docs/vocabulary.md; example documents: examples/) and in man axfilter.\n";
}

std::string usageText() { return kUsageHelp + exampleAndDocumentation(); }

// Prints the text an option asks for on stdout. A write that fails is
// reported as a run's is: its message on stderr, status 1.
int printOptionText(const std::string& text) {
    const axf::app::RunEnd end = axf::app::runReportingFailures([&] {
        axf::out().write(text);
        axf::out().flush();
        return 0;
    });
    std::fwrite(end.failureText.data(), 1, end.failureText.size(), stderr);
    std::fflush(stderr);
    return end.status;
}

}  // namespace

int main(int argc, char** argv) {
    axf::app::holdStandardDescriptors();
    axf::keepOneHeap();
    if (argc < 2) {
        std::fputs(usageText().c_str(), stderr);
        return 2;
    }
    // No filter begins with '-': these are options.
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") return printOptionText(usageText());
    if (first == "--version") return printOptionText("axfilter " AXF_VERSION "\n");
    axf::app::RunNotes notes;
    // Notes explain a run that ended on its own (an empty result, a filter
    // that does not parse); after a failure its message alone is written.
    bool ranToTheEnd = false;
    const axf::app::RunEnd end = axf::app::runReportingFailures([&] {
        std::string filterText = argv[1];
        int runStatus = 0;
        axf::runWithLargeStack([&] {
            axf::StdoutSink sink;
            runStatus = axf::app::filterXML(filterText, sink, &notes);
        });
        axf::out().flush();
        ranToTheEnd = true;
        return runStatus;
    });
    // A filter written without its quotes reaches the program cut into
    // several arguments, of which only the first is read: say so, since the
    // rest (a source, conditions, a mark) is otherwise dropped unseen.
    if (ranToTheEnd && argc > 2)
        notes.push_back("axfilter: note: the filter is the first argument alone; " +
                        (argc == 3 ? std::string("the argument") : std::to_string(argc - 2) + " arguments") +
                        " after it went unread: write the whole filter in double quotes");
    std::fwrite(end.failureText.data(), 1, end.failureText.size(), stderr);
    if (ranToTheEnd)
        for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return end.status;
}

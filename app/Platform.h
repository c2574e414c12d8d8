// What the driver needs of the platform: the reading of a named document
// file (whole, or a part at a time as it is indexed) and the wall clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "index/SourcePosition.h"

namespace axf::app {

// The whole content of the named file as text: a carriage return directly
// before a line feed is dropped; every other byte is kept. The file is read
// to its end, whatever size it claims; it may be a regular file, a pipe or a
// character device. A file that cannot be opened throws Fatal
// "NAME: cannot open file: REASON"; a directory, any other kind of file or a
// failed read throws Fatal "NAME: cannot read file: REASON".
std::string readDocumentFile(const std::string& name);

// The text without the UTF-8 byte-order mark (EF BB BF) that may open it.
std::string skipByteOrderMark(std::string text);

// Whether the first bytes of a document show text of two or four bytes a
// character (UTF-16 or UTF-32): a byte-order mark FF FE or FE FF, or a NUL
// byte among the first two. Such a document cannot be read byte by byte.
bool looksLikeWideText(std::string_view head);

// What the note about a document with no element needs of its text (before
// its byte-order mark is taken out), seen one part after another.
struct ElementSighting {
    bool element = false;    // a '<' followed by a name's first byte, blanks between them or none
    bool blank = true;       // white space alone so far
    bool afterOpen = false;  // the bytes seen end with a '<' and blanks, or none
    void see(std::string_view part);
};

// A document file opened and read as readDocumentFile reads it: whole, or,
// for a regular file, a part at a time as the indexer walks it (TextSource:
// without the byte-order mark and the carriage returns the whole reading
// drops).
class DocumentFile final : public index::TextSource {
public:
    // Opens the file and, for a regular file, reads its first bytes (to
    // know its byte-order mark). Throws the Fatal messages of
    // readDocumentFile for a file that cannot be opened or read.
    explicit DocumentFile(const std::string& name);
    ~DocumentFile() override;
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    // A regular file that claims a size, read a part at a time; anything
    // else is read whole.
    bool readsInParts() const { return inParts_; }
    // Reads the first bytes of a file read in parts, before its parts.
    void startReadingInParts();
    // The rest of the file, as readDocumentFile gives it.
    std::string readWhole();
    // The bytes of the byte-order mark that opens a file read in parts.
    std::size_t byteOrderMarkBytes() const { return markBytes_; }

    std::size_t read(char* into, std::size_t room) override;
    std::size_t sizeHint() const override { return sizeHint_; }
    // Reads what is left of the file (every read failure shows).
    void readToEnd();
    // What the parts read so far show (the whole text once it is read).
    const ElementSighting& sighting() const { return sighting_; }
    // Whether the file's first bytes show UTF-16 or UTF-32 text
    // (looksLikeWideText); known once its first bytes are read.
    bool wideText() const { return wideText_; }

private:
    // Raw bytes of the file into buf, up to room of them: 0 at its end.
    std::size_t readRaw(char* buf, std::size_t room);

    std::string name_;
    int fd_ = -1;
    bool inParts_ = false;
    std::size_t sizeHint_ = 0;
    std::string head_;  // bytes read first and not yet given
    std::size_t markBytes_ = 0;
    bool heldReturn_ = false;  // a carriage return read last, its next byte not yet read
    bool ended_ = false;
    bool wideText_ = false;
    ElementSighting sighting_;
};

// Takes each of the standard descriptors 0, 1 and 2 that the process was
// started without with /dev/null opened for reading, so that no file opened
// later lands there: output to a closed stdout then fails as a write error
// instead of going into a document's descriptor.
void holdStandardDescriptors();

// A reading of the wall clock at millisecond resolution.
struct ClockTime {
    std::int64_t seconds = 0;      // whole seconds since the epoch
    std::int64_t picoseconds = 0;  // the milliseconds times 1000000000
};

ClockTime getClockTime();

// "TimeDiff {tdYear = 0, ..., tdSec = S, tdPicosec = P}": the two fields
// are differences taken separately, never balanced against each other.
std::string timeDiffText(const ClockTime& first, const ClockTime& second);

}  // namespace axf::app

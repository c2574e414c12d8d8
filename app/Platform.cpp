#include "app/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "app/PlatformInternal.h"
#include "common/ByteClass.h"
#include "common/Fatal.h"
#include "common/MessageText.h"
#include "common/PageMemory.h"
#include "xml/Arena.h"

namespace axf::app {

std::string dropCarriageReturns(std::string text) {
    // Most documents hold no carriage return: find the first one before
    // moving any byte.
    const char* data = text.data();
    const void* cr = std::memchr(data, '\r', text.size());
    if (!cr) return text;
    std::size_t out = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    for (std::size_t i = out; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        text[out++] = text[i];
    }
    text.resize(out);
    return text;
}

namespace {

// A document from this size on makes more nodes than the arena's first small
// block holds.
constexpr std::size_t kLargeDocumentBytes = std::size_t(8) << 20;

[[noreturn]] void cannotRead(const std::string& name, const std::string& reason) {
    throw Fatal(cutForMessage(name, kQuotedPathBytes) + ": cannot read file: " + reason);
}

// The standard descriptors that the process was started without, each held
// since by /dev/null (holdStandardDescriptors).
bool heldStandardDescriptor[3] = {false, false, false};

// Whether the name reaches a held standard descriptor through /dev/stdin,
// /dev/fd/N or /proc/self/fd/N (doubled slashes and "." steps read as the
// system reads them). Opening it would read the /dev/null that holds it.
bool namesHeldStandardDescriptor(const std::string& name) {
    std::string path;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '/' && !path.empty() && path.back() == '/') continue;
        if (name[i] == '.' && !path.empty() && path.back() == '/' && (i + 1 == name.size() || name[i + 1] == '/')) {
            ++i;
            continue;
        }
        path.push_back(name[i]);
    }
    static constexpr const char* kStreamNames[3] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd <= 2; ++fd) {
        if (!heldStandardDescriptor[fd]) continue;
        const std::string number = std::to_string(fd);
        if (path == kStreamNames[fd] || path == "/dev/fd/" + number || path == "/proc/self/fd/" + number) return true;
    }
    return false;
}

}  // namespace

DocumentFile::DocumentFile(const std::string& name) : name_(name) {
    // No file has the empty name: say so rather than pass on what open says.
    if (name.empty()) throw Fatal("'': cannot open file: the file name is empty");
    // A standard descriptor the process was started without names no file,
    // as it would not had it not been held.
    if (namesHeldStandardDescriptor(name))
        throw Fatal(cutForMessage(name, kQuotedPathBytes) + ": cannot open file: " + std::strerror(ENOENT));
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Fatal(cutForMessage(name, kQuotedPathBytes) + ": cannot open file: " + std::strerror(errno));
    struct stat info;
    try {
        if (::fstat(fd_, &info) != 0) cannotRead(name, std::strerror(errno));
        if (S_ISDIR(info.st_mode)) cannotRead(name, std::strerror(EISDIR));
        if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
            cannotRead(name, "not a regular file, pipe or character device");
    } catch (...) {
        ::close(fd_);
        throw;
    }
    // A regular file that claims a size is read a part at a time; pipes,
    // devices and files of no claimed size are read whole.
    inParts_ = S_ISREG(info.st_mode) && info.st_size > 0;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        sizeHint_ = static_cast<std::size_t>(info.st_size);
        // The small allocations of the run (labels of matches, short lists)
        // grow with its matches: a quarter of the document's bytes holds
        // those of every bench filter.
        reserveHeapOnHugePages(sizeHint_ / 4);
        // Its nodes (matches, bound subtrees) fill more than the arena's
        // first small block.
        if (sizeHint_ >= kLargeDocumentBytes) xml::Arena::expectLargeRun();
    }
}

DocumentFile::~DocumentFile() { ::close(fd_); }

std::size_t DocumentFile::readRaw(char* buf, std::size_t room) {
    for (;;) {
        const ssize_t n = ::read(fd_, buf, room);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) cannotRead(name_, std::strerror(errno));
    }
}

std::string DocumentFile::readWhole() {
    // The size a regular file claims only sizes the first storage (one byte
    // more, so that its end is seen without growing); the reading goes on to
    // the end of the file whatever it holds.
    constexpr std::size_t kChunk = std::size_t(1) << 16;
    std::string text;
    if (sizeHint_ > 0) {
        // A large file's buffer is faulted in by huge pages where the
        // system allows it: far fewer page faults while it is filled.
        text.reserve(sizeHint_ + 1);
        adviseHugePages(text.data(), text.capacity());
        text.resize(sizeHint_ + 1);
    }
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) text.resize(std::max(kChunk, text.size() * 2));
        const std::size_t n = readRaw(text.data() + used, text.size() - used);
        if (n == 0) break;
        used += n;
    }
    text.resize(used);
    ended_ = true;
    wideText_ = looksLikeWideText(text);
    return dropCarriageReturns(std::move(text));
}

void DocumentFile::startReadingInParts() {
    // The first bytes tell whether a byte-order mark opens the text.
    char head[3];
    std::size_t got = 0;
    while (got < sizeof head) {
        const std::size_t n = readRaw(head + got, sizeof head - got);
        if (n == 0) break;
        got += n;
    }
    head_.assign(head, got);
    wideText_ = looksLikeWideText(head_);
    if (head_ == "\xEF\xBB\xBF") {
        sighting_.see(head_);
        head_.clear();
        markBytes_ = 3;
    }
}

std::size_t DocumentFile::read(char* into, std::size_t room) {
    for (;;) {
        if (ended_) return 0;
        std::size_t n = 0;
        if (heldReturn_) {
            into[n++] = '\r';
            heldReturn_ = false;
        }
        if (!head_.empty()) {
            const std::size_t k = std::min(head_.size(), room - n);
            std::memcpy(into + n, head_.data(), k);
            head_.erase(0, k);
            n += k;
        } else {
            const std::size_t got = readRaw(into + n, room - n);
            if (got == 0) {
                ended_ = true;
                sighting_.see(std::string_view(into, n));
                return n;  // the carriage return held last, if any
            }
            n += got;
        }
        // A carriage return before a line feed is dropped; one that ends
        // the bytes waits for the next byte.
        std::size_t out = n;
        if (const void* cr = std::memchr(into, '\r', n)) {
            out = static_cast<std::size_t>(static_cast<const char*>(cr) - into);
            for (std::size_t i = out; i < n; ++i) {
                if (into[i] == '\r') {
                    if (i + 1 == n) {
                        heldReturn_ = true;
                        continue;
                    }
                    if (into[i + 1] == '\n') continue;
                }
                into[out++] = into[i];
            }
        }
        if (out > 0) {
            sighting_.see(std::string_view(into, out));
            return out;
        }
    }
}

void DocumentFile::readToEnd() {
    if (ended_) return;
    constexpr std::size_t kRoom = std::size_t(1) << 16;
    std::unique_ptr<char[]> buffer(new char[kRoom]);
    while (read(buffer.get(), kRoom) != 0) {
    }
}

void ElementSighting::see(std::string_view part) {
    if (part.empty() || element) return;
    // An element begins where '<' is followed by a name's first byte, with
    // or without blanks between them: the scanner skips them.
    auto nameStart = [](char next) {
        const unsigned char c = static_cast<unsigned char>(next);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 128;
    };
    auto blankAt = [&](std::size_t i) { return isSpaceByte(static_cast<unsigned char>(part[i])); };
    // The first byte after `from` that is not a blank; the part's size when none is.
    auto skipBlanks = [&](std::size_t from) {
        while (from < part.size() && blankAt(from)) ++from;
        return from;
    };
    std::size_t from = 0;
    if (afterOpen) {
        from = skipBlanks(0);
        if (from < part.size()) {
            if (nameStart(part[from])) {
                element = true;
                return;
            }
            afterOpen = false;
        }
    }
    for (std::size_t at = part.find('<', from); at != std::string_view::npos; at = part.find('<', at + 1)) {
        const std::size_t next = skipBlanks(at + 1);
        if (next == part.size()) {
            afterOpen = true;
            break;
        }
        if (nameStart(part[next])) {
            element = true;
            return;
        }
    }
    for (std::size_t i = 0; blank && i < part.size(); ++i) blank = blankAt(i);
}

bool looksLikeWideText(std::string_view head) {
    if (head.size() < 2) return false;
    if (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0) return true;
    return head[0] == '\0' || head[1] == '\0';
}

std::string readDocumentFile(const std::string& name) { return DocumentFile(name).readWhole(); }

std::string skipByteOrderMark(std::string text) {
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            if (::dup2(held, fd) == fd) heldStandardDescriptor[fd] = true;
            ::close(held);
        } else if (held == fd) {
            heldStandardDescriptor[fd] = true;
        }
    }
}

ClockTime getClockTime() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    ClockTime t;
    t.seconds = ms / 1000;
    t.picoseconds = (ms % 1000) * 1000000000LL;
    return t;
}

std::string timeDiffText(const ClockTime& first, const ClockTime& second) {
    return "TimeDiff {tdYear = 0, tdMonth = 0, tdDay = 0, tdHour = 0, tdMin = 0, tdSec = " +
           std::to_string(second.seconds - first.seconds) +
           ", tdPicosec = " + std::to_string(second.picoseconds - first.picoseconds) + "}";
}

}  // namespace axf::app

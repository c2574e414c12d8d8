/*
 * Takes over when text or blanks miss the inline copy into the room. The buffer is flushed, then
 * text is buffered or, at capacity or more, sent directly. A failure of either stream call ends in
 * fail(), after which nothing more is sent.
 */
#include "common/Output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/Fatal.h"

namespace axf {

namespace {

// The message of a failed write to standard output.
std::string writeErrorMessage(int err) { return std::string("axfilter: write error: ") + std::strerror(err); }

}  // namespace

OutputWriter::OutputWriter(std::FILE* sink, std::size_t capacity)
    : sink_(sink), buffer_(new char[capacity]), capacity_(capacity), room_{buffer_.get(), buffer_.get() + capacity} {}

OutputWriter::~OutputWriter() {
    // Whatever is left goes out quietly: a destructor has no one to report to.
    try {
        flush();
    } catch (...) {
    }
}

void OutputWriter::fail(int err) {
    failed_ = true;
    // With no room left the inline copies fail too, so later writes reach the failed_ checks and
    // are dropped.
    room_ = {buffer_.get(), buffer_.get()};
    throw Fatal(writeErrorMessage(err ? err : EIO));
}

void OutputWriter::send(std::string_view bytes) {
    if (bytes.empty()) return;
    // Cleared so that an older error is not reported; fail() turns 0 into EIO.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), sink_) != bytes.size()) fail(errno);
}

void OutputWriter::writeBeyond(std::string_view text) {
    if (failed_ || text.empty()) return;
    if (room_.put(text)) return;
    flush();
    if (text.size() >= capacity_) {
        send(text);
        return;
    }
    room_.put(text);
}

void OutputWriter::spacesBeyond(std::size_t n) {
    if (failed_) return;
    while (n > 0) {
        if (room_.next == room_.end) flush();
        // With 100 bytes free of 65536, 70000 blanks go as 100, 65536 and 4364.
        const std::size_t k = std::min(n, std::size_t(room_.end - room_.next));
        room_.putSpaces(k);
        n -= k;
    }
}

void OutputWriter::flush() {
    if (failed_) return;
    send(std::string_view(buffer_.get(), used()));
    room_.next = buffer_.get();
    errno = 0;
    if (std::fflush(sink_) != 0) fail(errno);
}

OutputWriter& out() {
    static OutputWriter writer(stdout);
    return writer;
}

}  // namespace axf

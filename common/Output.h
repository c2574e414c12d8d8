// The one buffered writer of standard output. Everything the program prints
// on stdout goes through it; it is flushed once at the end of the run, or
// before a fatal message is written to stderr.
//
// Every write to the stream and every flush is checked. The first failure
// (a full disk, a closed descriptor, a reader that went away) throws Fatal
// "axfilter: write error: REASON"; from then on the writer drops what it is
// given, so that the message can still be reported.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace axf {

// The free room of a buffer that writes fill in place: [next, end). A sink
// and the writer it writes through share one, so that most writes are a
// copy into it and nothing else.
struct WriteRoom {
    char* next = nullptr;
    char* end = nullptr;

    // Copies the text into the room; false, copying nothing, when it does
    // not fit whole (or is empty).
    bool put(std::string_view text) {
        if (text.empty() || text.size() > std::size_t(end - next)) return false;
        std::memcpy(next, text.data(), text.size());
        next += text.size();
        return true;
    }
    bool putSpaces(std::size_t n) {
        if (n == 0 || n > std::size_t(end - next)) return false;
        std::memset(next, ' ', n);
        next += n;
        return true;
    }
};

// The buffer's bytes: a large output goes out in many sends of this size, the
// same buffer filled again each time, so only its own few pages are ever
// touched (a larger buffer takes a page fault per 4 KiB of it once the output
// fills it, far more than the sends it saves cost).
inline constexpr std::size_t kOutputBufferBytes = std::size_t(64) << 10;

class OutputWriter {
public:
    explicit OutputWriter(std::FILE* sink, std::size_t capacity = kOutputBufferBytes);
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Most writes are a few bytes that fit in the buffer: they are copied
    // there and nothing else is done.
    void write(std::string_view text) {
        if (!room_.put(text)) writeBeyond(text);
    }
    // n blanks, without building a string
    void spaces(std::size_t n) {
        if (!room_.putSpaces(n)) spacesBeyond(n);
    }
    void flush();
    bool failed() const { return failed_; }

    // What a sink writing through this writer fills in place; the writer
    // keeps it up to date (after a failure it has no room).
    WriteRoom& room() { return room_; }
    void writeBeyond(std::string_view text);  // a write that does not fit
    void spacesBeyond(std::size_t n);

private:
    std::size_t used() const { return std::size_t(room_.next - buffer_.get()); }
    void send(std::string_view bytes);  // straight to the stream, checked
    void fail(int err);

    std::FILE* sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    WriteRoom room_;  // the part of buffer_ not waiting to be sent
    bool failed_ = false;
};

// The process-wide writer of stdout.
OutputWriter& out();

// Write sinks used by printers: a printer writes to a Sink, which is either
// the stdout writer or a string (for tests and for nested results). A write
// that fits in the sink's room is copied there without a call.
class Sink {
public:
    virtual ~Sink() = default;
    void write(std::string_view text) {
        if (!room_->put(text)) writeBeyond(text);
    }
    void spaces(std::size_t n) {
        if (!room_->putSpaces(n)) spacesBeyond(n);
    }

protected:
    // A sink without room of its own: every write is a call.
    Sink() : room_(&noRoom_) {}
    explicit Sink(WriteRoom* room) : room_(room) {}
    // A write that does not fit in the room (or is empty).
    virtual void writeBeyond(std::string_view text) = 0;
    virtual void spacesBeyond(std::size_t n) = 0;

private:
    static inline WriteRoom noRoom_;  // never written: it has no room
    WriteRoom* room_;
};

// A sink into a string; it keeps no room, so every write is appended.
class StringSink : public Sink {
public:
    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

protected:
    void writeBeyond(std::string_view text) override { text_.append(text); }
    void spacesBeyond(std::size_t n) override { text_.append(n, ' '); }

private:
    std::string text_;
};

// A sink through a writer: stdout's, unless another is given.
class StdoutSink : public Sink {
public:
    explicit StdoutSink(OutputWriter& writer = out()) : Sink(&writer.room()), writer_(writer) {}

protected:
    void writeBeyond(std::string_view text) override { writer_.writeBeyond(text); }
    void spacesBeyond(std::size_t n) override { writer_.spacesBeyond(n); }

private:
    OutputWriter& writer_;
};

}  // namespace axf

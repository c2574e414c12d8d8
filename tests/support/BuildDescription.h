// For the tests that compare two ways of indexing a document: all that a
// build gives (tree, mapping, element and text indexes, end and position),
// written out as text, so that two builds compare as two strings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/Fatal.h"
#include "index/DocumentIndexer.h"
#include "index/TextPreparation.h"
#include "xml/Show.h"
#include "xml/XMLParse.h"

namespace axf::testindex {

inline void describeIndex(const index::Index& index, std::string& out) {
    for (const index::IndexEntry& e : index.entries()) {
        out += '[';
        out += e.key;
        out += ']';
        for (const index::EmbeddingEntry& x : e.exact) {
            out += ' ' + std::to_string(x.position) + '/' + std::to_string(x.depth) + '/' + std::to_string(x.last) + '/' +
                   std::to_string(x.renamingCost) + '/' + std::to_string(x.cost) + ':';
            xml::showAt(0, x.tree, out);
        }
        out += '\n';
    }
}

inline std::string describeBuild(const index::BuildResult& r) {
    std::string out = "reached " + std::to_string(r.reachedEnd) + " last " + std::to_string(r.lastPosition) + '\n';
    xml::showAt(0, r.tree, out);
    out += "\nmapping";
    for (std::string_view m : r.mapping) {
        out += " |";
        out += m;
    }
    out += "\nelements\n";
    describeIndex(r.elementIndex, out);
    out += "texts\n";
    describeIndex(r.textIndex, out);
    return out;
}

// The builds the walks are compared by, each written out, or "fatal: " and
// the message where it ends with one.

// The walk of the event parser's events, with the check for an early stop.
inline std::string builtByEvents(const std::string& text) {
    try {
        std::string prepared = index::removeLineBreaksAndTabs(text);
        xml::DocumentEvents events = xml::parseDocument(prepared);
        index::BuildResult r = index::buildIndexes([&events] { return events.next(); });
        if (r.reachedEnd && events.stop().early)
            throw Fatal("Attention: malformed document at byte " +
                        std::to_string(index::originalOffset(text, events.stop().offset)) + ": " + events.stop().token);
        return describeBuild(r);
    } catch (const Fatal& f) {
        return std::string("fatal: ") + f.what();
    }
}

// The direct walk over the whole text prepared apart.
inline std::string builtDirect(const std::string& text) {
    try {
        std::string prepared = index::removeLineBreaksAndTabs(text);
        return describeBuild(index::buildIndexesDirect(prepared, text));
    } catch (const Fatal& f) {
        return std::string("fatal: ") + f.what();
    }
}

// The direct walk over the whole text prepared in place, with the place of
// the first unknown name.
inline std::string builtInPlace(const std::string& text, const index::DocumentOrigin& origin) {
    try {
        std::optional<index::BuildResult> walked;
        index::withPreparedInPlace(
            std::string(text), origin,
            [&](std::string_view prepared, const index::PreparedPlaces& places, const index::ReadProgress&) {
                walked.emplace(index::buildIndexesDirect(prepared, places, {}));
            });
        return describeBuild(*walked) + "\nunknown " + walked->unknownNamePlace;
    } catch (const Fatal& f) {
        return std::string("fatal: ") + f.what();
    }
}

// Hands the text out in pieces of the size given (or fewer bytes where the
// reader has less room), as a file read through a small buffer would.
class PieceSource final : public index::TextSource {
public:
    PieceSource(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
    std::size_t read(char* into, std::size_t room) override {
        const std::size_t n = std::min({piece_, room, text_.size() - at_});
        std::copy_n(text_.data() + at_, n, into);
        at_ += n;
        return n;
    }
    std::size_t sizeHint() const override { return text_.size(); }

private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

}  // namespace axf::testindex

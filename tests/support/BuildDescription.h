// For the tests that compare two ways of indexing a document: all that a
// build gives (tree, mapping, element and text indexes, end and position),
// written out as text, so that two builds compare as two strings.
#pragma once

#include <string>
#include <string_view>

#include "index/DocumentIndexer.h"
#include "xml/Show.h"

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

}  // namespace axf::testindex

// Query trees written in a test: elements with attributes (qa) or without
// (q), and chains of nested elements.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "xml/XML.h"

namespace axf::query::testtrees {

// Nested parlist/listitem levels (four of each) beside items with texts,
// and one level named through a translation-free synonym of nothing.
inline const char* const kNestedListsDoc =
    "<site><regions><europe><item><name>pen</name><description><parlist><listitem><text>a</text></listitem>"
    "<listitem><parlist><listitem><text>b<keyword>k</keyword></text><parlist><listitem><parlist><listitem>"
    "<text>c</text></listitem><listitem><keyword>d</keyword></listitem></parlist></listitem></parlist></listitem>"
    "</parlist></listitem></parlist></description></item><item><description><text>c</text></description></item>"
    "</europe></regions><people><person><name>Ann</name></person></people></site>";

inline const xml::Tree* qa(std::string name, xml::AttList atts, std::initializer_list<const xml::Tree*> kids = {}) {
    return xml::makeTree(xml::ELNode{std::move(name), std::move(atts)}, kids);
}
inline const xml::Tree* q(std::string name, std::initializer_list<const xml::Tree*> kids = {}) {
    return qa(std::move(name), {}, kids);
}

// A chain of n nested elements below the root, the names taken in turn
// from `names`, over `bottom`.
inline const xml::Tree* chain(const std::vector<std::string>& names, int n, const xml::Tree* bottom) {
    const xml::Tree* t = bottom;
    for (int i = n - 1; i >= 1; --i) t = q(names[std::size_t(i) % names.size()], {t});
    return q("site", {t});
}

// A document of lists nested `levels` deep, `wide` items `item` a level
// beside the item nesting further, `bottom` at the bottom.
inline std::string nestedLists(int levels, int wide, const std::string& item = "<listitem><text>t</text></listitem>",
                               const std::string& bottom = "<text>end</text>") {
    std::string doc = "<site>";
    for (int i = 0; i < levels; ++i) {
        doc += "<parlist>";
        for (int k = 0; k < wide; ++k) doc += item;
        doc += "<listitem>";
    }
    doc += bottom;
    for (int i = 0; i < levels; ++i) doc += "</listitem></parlist>";
    return doc + "</site>";
}

}  // namespace axf::query::testtrees

// A checker's verdict written on one line for the condition tests:
// "X:4:['12^20','7^21']" per triple, joined by blanks; "rejected" when the
// association was refused.
#pragma once

#include <optional>
#include <string>

#include "filter/ConditionCheck.h"
#include "tests/support/TreeText.h"

namespace axf::testtree {

inline std::string showAssociation(const std::optional<filter::Association>& a) {
    if (!a) return "rejected";
    std::string out;
    for (const filter::AssocTriple& t : *a) {
        if (!out.empty()) out += ' ';
        out += t.name + ":" + std::to_string(t.number) + ":" + showTrees(t.subtrees);
    }
    return out;
}

}  // namespace axf::testtree

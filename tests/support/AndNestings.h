// The ways of writing three queries under `and`, for the tests that check
// a product's result in every order and nesting of its queries.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace axf::testfilter {

// The three queries in every order and nesting under `and`: each one
// outside a nested `and` of the other two (first or last, the two in either
// order), and the three in one flat `and`.
inline std::vector<std::string> everyAndNesting(const std::string& a, const std::string& b, const std::string& c) {
    const std::string q[] = {a, b, c};
    std::vector<std::string> out;
    for (int outer = 0; outer < 3; ++outer) {
        const int x = (outer + 1) % 3, y = (outer + 2) % 3;
        for (const auto& [l, r] : {std::pair{x, y}, std::pair{y, x}}) {
            const std::string inner = "and(" + q[l] + ", " + q[r] + ")";
            out.push_back("and(" + q[outer] + ", " + inner + ")");
            out.push_back("and(" + inner + ", " + q[outer] + ")");
        }
    }
    int order[] = {0, 1, 2};
    do {
        out.push_back("and(" + q[order[0]] + ", " + q[order[1]] + ", " + q[order[2]] + ")");
    } while (std::next_permutation(std::begin(order), std::end(order)));
    return out;
}

}  // namespace axf::testfilter

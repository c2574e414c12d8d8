// Document nodes watched for a removal that reaches them: against a plain
// model over random documents, which nodes are taken (those standing apart
// from the nodes watched) and which owners each removal tells (those with a
// node inside the subtree removed or around its root), each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/NodeChangeWatch.h"

namespace {

// A random document of about n elements, each nested in the one before or
// beside it.
std::string randomDocument(std::mt19937& random, int n) {
    std::string text = "<r>";
    int open = 0;
    for (int i = 0; i < n; ++i) {
        while (open > 0 && random() % 3 == 0) {
            text += "</e>";
            --open;
        }
        text += "<e>";
        ++open;
    }
    for (; open > 0; --open) text += "</e>";
    return text + "</r>";
}

TEST(NodeChangeWatch, TellsTheOwnersOfTheNodesARemovalReaches) {
    std::mt19937 random(35211);
    for (int round = 0; round < 200; ++round) {
        const axf::index::IndexedDocument doc = axf::index::parseText(randomDocument(random, 5 + int(random() % 40)));
        const axf::index::DocumentTree& d = doc.tree;
        const std::int64_t end = d.size();
        auto meet = [&](std::int64_t a, std::int64_t b) { return a == b || (a < b ? d.last(a) >= b : d.last(b) >= a); };
        axf::query::NodeChangeWatch watch(d);
        // The model: the nodes watched, each with its owner.
        std::vector<std::pair<std::int64_t, std::uint64_t>> watched;
        for (std::uint64_t owner = 0; owner < 60; ++owner) {
            if (random() % 3 == 0) {
                const std::int64_t q = 1 + std::int64_t(random() % std::uint64_t(end - 1));
                std::vector<std::uint64_t> told, expected;
                watch.removed(q, told);
                std::erase_if(watched, [&](const auto& w) {
                    const bool reached = (w.first >= q && w.first <= d.last(q)) || (w.first < q && d.last(w.first) >= q);
                    if (reached) expected.push_back(w.second);
                    return reached;
                });
                std::sort(told.begin(), told.end());
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(told, expected) << "round " << round << " removal at " << q;
                ASSERT_EQ(watch.size(), watched.size()) << "round " << round;
                continue;
            }
            std::vector<std::int64_t> positions;
            const std::size_t k = 1 + random() % 3;
            for (std::size_t i = 0; i < k; ++i) positions.push_back(std::int64_t(random() % std::uint64_t(end + 1)));
            bool apart = true;
            for (std::size_t i = 0; i < k; ++i) {
                const std::int64_t p = positions[i];
                if (p < 1 || p >= end) apart = false;
                for (std::size_t j = 0; apart && j < i; ++j)
                    if (positions[j] != p && meet(positions[j], p)) apart = false;
                for (const auto& w : watched)
                    if (apart && w.first != p && meet(w.first, p)) apart = false;
            }
            ASSERT_EQ(watch.watch(positions, owner), apart) << "round " << round << " owner " << owner;
            if (apart)
                for (const std::int64_t p : positions) watched.emplace_back(p, owner);
        }
    }
}

}  // namespace

#!/usr/bin/env python3
"""growth_scan.py with filters aimed at combinations: products, counts, ties,
selectors, negation with conditions over two queries, nested filters.

    tools/growth_scan_targets.py AXFILTER [--family F] [growth_scan options]

Families (--family; without it each filter is drawn from a family chosen at random):
  product   top-level and/or/xor of two to four queries, `or` nested in `or`,
            `|`/`?` lists of three or more operands, in every operand order
  count     `count` and `count N` over products and ties
  tie       tied `|` alternatives and tied siblings (same subtree twice)
  selector  `[N]` and `[last]` below the root, with products around them
  negcmp    `(N)` over products whose conditions compare two queries
  shared    a variable name bound in two queries of a product
  nested    a filter's result searched by another (a product only outside:
            the result of an inner product is refused as a document)
The scan, the judging and the shrinking are those of growth_scan.py, whose
options this script takes as they are.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import growth_scan as gs  # noqa: E402

FAMILIES = ["product", "count", "tie", "selector", "negcmp", "shared", "nested"]
APPROX = ["filterAllBest", "filterOneBest"]
# Roots with one or a few matches: a listed product of these and one other
# query prints about as much as the other query alone.
FEW_ROOTS = ["site", "people", "regions", "europe", "open_auctions", "closed_auctions", "categories",
             "catgraph", "africa", "asia"]


def small_node(rng, tag, depth, variables, maxdepth, var=None, sel_rate=0.0, list_len=None):
    """A query node; `var` puts this variable on one leaf of it."""
    n = gs.Node(tag)
    if depth > 0 and rng.random() < sel_rate:
        # A selector that finds nothing fails the run: mostly [1] and [last].
        n.sel = rng.choice(["[1]", "[1]", "[2]", "[last]", "[last]"])
    kids = gs.CHILDREN.get(tag, [])
    if depth >= maxdepth or not kids or rng.random() < 0.25:
        if var:
            n.var = var
            variables.add(var)
        elif rng.random() < 0.35:
            v = rng.choice(gs.VARIABLES)
            variables.add(v)
            n.var = v
        return n
    count = list_len or rng.choice([1, 1, 2, 3, 3, 4])
    items = []
    for i in range(count):
        t = rng.choice(kids) if rng.random() < 0.85 else rng.choice(gs.TAGS)
        items.append(small_node(rng, t, depth + 1, variables, maxdepth, var if i == 0 else None, sel_rate))
    n.items = items
    if count >= 2:
        n.sep = rng.choice([", ", " | ", " ? ", " | ", " ? "])
    return n


def tied_node(rng, tag, depth, variables, maxdepth):
    """A node whose children tie: one subtree written twice, in a `|` list or as siblings."""
    kids = gs.CHILDREN.get(tag, [])
    if not kids:
        return small_node(rng, tag, depth, variables, maxdepth)
    t = rng.choice(kids)
    a = small_node(rng, t, depth + 1, variables, maxdepth)
    b = a.copy()
    items = [a, b]
    if rng.random() < 0.5:
        items.append(small_node(rng, rng.choice(kids), depth + 1, variables, maxdepth))
    rng.shuffle(items)
    n = gs.Node(tag, items=items, sep=rng.choice([", ", " | ", " | ", " ? "]))
    if rng.random() < 0.3:
        other = [s for s in (", ", " | ", " ? ") if s != n.sep]
        g = gs.Group(rng.choice(other), [a.copy(), small_node(rng, rng.choice(kids), depth + 1, variables,
                                                                maxdepth)])
        n.items.insert(rng.randrange(len(n.items) + 1), g)
    return n


def any_query(rng, variables, var=None, tie=0.2, sel=0.0, few=False):
    root = rng.choice(FEW_ROOTS if few else gs.ROOTS)
    if var is None and rng.random() < tie:
        return tied_node(rng, root, 0, variables, rng.choice([1, 2, 2, 3]))
    return small_node(rng, root, 0, variables, rng.choice([1, 2, 2, 3]), var, sel)


def product(rng, variables, depth=0, vars_for=None, tie=0.2, sel=0.0, listed=False):
    """and/or/xor of 2-4 queries, sometimes nested; vars_for: variables to put, one per operand.

    A listed product takes all its queries but one from FEW_ROOTS, so that its
    output does not grow with the square of the document."""
    k = rng.choice([2, 2, 3, 3, 4])
    op = rng.choice(["and", "and", "or", "or", "xor"])
    qs = []
    for i in range(k):
        v = vars_for[i] if vars_for and i < len(vars_for) else None
        if depth == 0 and rng.random() < 0.25:
            inner_op = "or" if op == "or" and rng.random() < 0.6 else rng.choice(["and", "or", "xor"])
            sub = product(rng, variables, depth + 1, [v] if v else None, tie, sel, listed or i > 0)
            sub.op = inner_op
            qs.append(sub)
        else:
            qs.append(any_query(rng, variables, v, tie, sel, listed and i > 0))
    rng.shuffle(qs)
    return gs.Op(op, qs)


def compare_condition(rng, a, b):
    return rng.choice([
        "&%s < %s&" % (a, b), "&%s = %s&" % (a, b), "&%s > %s + 10&" % (a, b), "&%s + 100 >= %s&" % (a, b),
        "&%s <= %s&" % (a, b), "&%s >= %s&" % (a, b), "&%s = %s * 2&" % (a, b),
    ])


def gen_filter(rng, family=None):
    family = family or rng.choice(FAMILIES)
    variables = set()
    if family == "product":
        q = product(rng, variables, listed=True)
        f = gs.Filter(rng.choice(APPROX + ["filterAllExact"]), q)
        if variables and rng.random() < 0.4:
            f.conditions = [gs.gen_condition(rng, variables)]
    elif family == "count":
        q = product(rng, variables, tie=0.4) if rng.random() < 0.6 else any_query(rng, variables, tie=0.6)
        f = gs.Filter(rng.choice(APPROX + gs.STATEMENTS), q)
        if variables and rng.random() < 0.4:
            f.conditions = [gs.gen_condition(rng, variables) for _ in range(rng.choice([1, 2]))]
        f.count = rng.choice(["", "", "0", "1", "2", "3", "5", "8"])
    elif family == "tie":
        q = any_query(rng, variables, tie=1.0) if rng.random() < 0.6 else product(rng, variables, tie=0.7,
                                                                                  listed=True)
        f = gs.Filter(rng.choice(APPROX + gs.STATEMENTS), q)
        if variables and rng.random() < 0.4:
            f.conditions = [gs.gen_condition(rng, variables)]
        r = rng.random()
        f.mark = "(N)" if r < 0.25 else ""
        r = rng.random()
        f.count = "" if r < 0.3 else str(rng.choice([0, 1, 2, 5])) if r < 0.45 else None
    elif family == "selector":
        q = any_query(rng, variables, sel=0.5) if rng.random() < 0.5 else product(rng, variables, sel=0.4,
                                                                                  listed=True)
        f = gs.Filter(rng.choice(APPROX + gs.STATEMENTS), q)
        if variables and rng.random() < 0.3:
            f.conditions = [gs.gen_condition(rng, variables)]
        r = rng.random()
        f.mark = "(N)" if r < 0.2 else ""
        f.count = "" if rng.random() < 0.2 else None
    elif family == "negcmp":
        q = product(rng, variables, vars_for=["X", "Y", "Z"][:rng.choice([2, 3])])
        q.op = rng.choice(["and", "and", "or", "xor"])
        f = gs.Filter(rng.choice(gs.STATEMENTS), q)
        vs = sorted(variables)
        conds = [compare_condition(rng, "X", "Y")]
        if rng.random() < 0.5:
            conds.append(rng.choice([compare_condition(rng, rng.choice(vs), rng.choice(vs)),
                                     gs.gen_condition(rng, variables)]))
        f.conditions = conds
        f.mark = "(N)" if rng.random() < 0.7 else ""
        f.count = "" if rng.random() < 0.15 else None
    elif family == "shared":
        v = rng.choice(gs.VARIABLES)
        q = product(rng, variables, vars_for=[v, v, v][:rng.choice([2, 3])], tie=0.3)
        f = gs.Filter(rng.choice(gs.STATEMENTS), q)
        if rng.random() < 0.6:
            f.conditions = [gs.gen_condition(rng, variables)]
        r = rng.random()
        f.mark = "(N)" if r < 0.3 else ""
        r = rng.random()
        f.count = "" if r < 0.25 else str(rng.choice([0, 1, 3])) if r < 0.35 else None
    else:  # nested
        # A product's result has roots named and/or/xor, which its reader refuses.
        inner_q = any_query(rng, variables, tie=0.4)
        # An approximate inner filter prints ranks, which its reader refuses.
        inner = gs.Filter(rng.choice(["filterAllExact", "filterBestExact"] * 4 + APPROX), inner_q)
        if variables and rng.random() < 0.3:
            inner.conditions = [gs.gen_condition(rng, variables)]
        inner.mark = "(N)" if rng.random() < 0.2 else ""
        outer_vars = set()
        if rng.random() < 0.3:
            outer_q = product(rng, outer_vars, listed=True)
        else:
            outer_q = small_node(rng, rng.choice(["name", "person", "item", "text", "site", "people"]),
                                  0, outer_vars, 2)
        f = gs.Filter(rng.choice(gs.STATEMENTS), outer_q, inner=inner)
        if outer_vars and rng.random() < 0.3:
            f.conditions = [gs.gen_condition(rng, outer_vars)]
        r = rng.random()
        f.count = "" if r < 0.2 else None
    return f


def main():
    family = None
    if "--family" in sys.argv:
        i = sys.argv.index("--family")
        family = sys.argv[i + 1]
        if family not in FAMILIES:
            sys.exit("unknown family %s (one of %s)" % (family, ", ".join(FAMILIES)))
        del sys.argv[i:i + 2]
    gs.gen_filter = lambda rng: gen_filter(rng, family)
    gs.main()


if __name__ == "__main__":
    main()

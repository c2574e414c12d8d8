#!/usr/bin/env python3
"""Large query trees of the auction vocabulary, for measuring how a run grows
with the size of the query.

    gen_query.py SHAPE SIZE [--sep SEP] [--dollar] [--var] [--levels L]

Prints the query tree (no statement, no source) on standard output:
  balanced  a complete binary tree of SIZE levels (2^SIZE - 1 nodes), each
            node's children drawn from the element's children in the
            generated documents where it has any
  wide      one root (site) over SIZE children
  chain     a chain of SIZE nested nodes
  list      a root over SIZE children separated by SEP (default `|`)
  forest    a root over SIZE balanced subtrees of --levels levels each
            (default 3), the subtrees' roots drawn from the root's children
The same arguments always give the same text. --sep sets the separator of
every list (`,`, `|` or `?`), --dollar puts `$` on every tag, --var puts a
variable on every leaf.

    axfilter "filterAllBest $(bench/gen_query.py balanced 11) in file 'a1.xml'"
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from growth_scan import CHILDREN, TAGS  # noqa: E402


class Picker:
    """Cycles through a tag's children (or the whole vocabulary) so that
    siblings and cousins differ, without any randomness."""

    def __init__(self):
        self.turn = {}

    def child_of(self, tag):
        kids = CHILDREN.get(tag) or TAGS
        k = self.turn.get(tag, 0)
        self.turn[tag] = k + 1
        return kids[k % len(kids)]


def render(tag, items, args, sep):
    head = ("$" if args.dollar else "") + tag
    if not items:
        return head + ("(X)" if args.var else "()")
    return head + "(" + sep.join(items) + ")"


def balanced(levels, args, top="site", picker=None):
    picker = picker or Picker()
    sep = {",": ", ", "|": " | ", "?": " ? "}[args.sep or ","]
    # Built bottom-up by level with an explicit list, so that any depth prints.
    frontier = [[top]]
    for _ in range(levels - 1):
        frontier.append([picker.child_of(t) for t in frontier[-1] for _ in range(2)])
    texts = [render(t, [], args, sep) for t in frontier[-1]]
    for level in range(levels - 2, -1, -1):
        tags = frontier[level]
        texts = [render(t, texts[2 * i:2 * i + 2], args, sep) for i, t in enumerate(tags)]
    return texts[0]


def chain(levels, args):
    picker = Picker()
    tags = ["site"]
    for _ in range(levels - 1):
        tags.append(picker.child_of(tags[-1]))
    text = render(tags[-1], [], args, "")
    for tag in reversed(tags[:-1]):
        text = render(tag, [text], args, "")
    return text


def flat(width, args, default_sep):
    picker = Picker()
    sep = {",": ", ", "|": " | ", "?": " ? "}[args.sep or default_sep]
    items = []
    for _ in range(width):
        tag = picker.child_of("site") if not items else picker.child_of(TAGS[len(items) % len(TAGS)])
        items.append(render(tag, [], args, sep))
    return render("site", items, args, sep)


def forest(width, args):
    picker = Picker()
    sep = {",": ", ", "|": " | ", "?": " ? "}[args.sep or ","]
    items = [balanced(args.levels, args, picker.child_of("site"), picker) for _ in range(width)]
    return render("site", items, args, sep)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("shape", choices=["balanced", "wide", "chain", "list", "forest"])
    ap.add_argument("size", type=int)
    ap.add_argument("--sep", choices=[",", "|", "?"])
    ap.add_argument("--dollar", action="store_true")
    ap.add_argument("--var", action="store_true")
    ap.add_argument("--levels", type=int, default=3)
    args = ap.parse_args()
    if args.shape == "balanced":
        print(balanced(args.size, args))
    elif args.shape == "chain":
        print(chain(args.size, args))
    elif args.shape == "wide":
        print(flat(args.size, args, ","))
    elif args.shape == "forest":
        print(forest(args.size, args))
    else:
        print(flat(args.size, args, "|"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Looks for random filters whose cost grows faster than the document.

    tools/growth_scan.py AXFILTER [--filters N] [--minutes M] [--seed S]
                         [--jobs J] [--timeout SEC] [--folder DIR]
                         [--sizes 0.1,0.2,0.4,0.8] [--shrink-minutes M]
                         [--log FILE] [--shrink-only LOG]

e.g. tools/growth_scan.py build/axfilter --minutes 60 --log /tmp/scan.jsonl

Writes auction documents of the given sizes (bench/gen_auction.py) to DIR
(kept when they are already there), then runs random filters on each of them
in turn with the output sent to /dev/null, under a timeout and a 3 GB
address-space limit, and takes the wall time and the peak resident size
from /usr/bin/time -f "%e %M". The filters cover the four statements,
`count` and `count N`, `(N)` and `(P)`, variables with `match`, `=` and `>`
conditions, `,`/`|`/`?` lists with parenthesised groups, selectors, `$`,
texts, top-level and/or/xor groups of two to four queries nested in any
order, and a filter's result searched by another (`in (...)`).

A filter is kept when, between the two largest sizes,
  - its peak memory grows more than 2.5 times while it is above twice the
    peak of `filterAllExact person(name(X))` on the largest document, or
  - its time grows more than 3 times (and is above a noise floor) while
    the printed bytes (counted on a second run) grow less than 3 times,
  - or it runs out of memory on the largest document only, or out of time
    there while its output grew less than its time over the sizes before.
Each kept filter is then shrunk: operands, children, conditions, marks,
counts and nesting are dropped while the growth remains (read one size
lower, where runs are cheaper, then checked again at every size). With
--shrink-only, the filters kept in a log of an earlier scan (same --seed and
--filters) are shrunk without scanning again.
Prints the number of filters scanned and a table of the shrunk filters with
time, peak KB and printed bytes at each size, most severe first.
"""

import argparse
import concurrent.futures
import json
import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEM_GROWTH = 2.5
MEM_OVER_BASE = 2.0
TIME_GROWTH = 3.0
TIME_FLOOR = 0.3  # seconds at the largest size before a time ratio is read
DOC = "@DOC@"

# The auction vocabulary as bench/gen_auction.py writes it: the children of
# each element (attributes included, as children of their name).
CHILDREN = {
    "site": ["regions", "categories", "catgraph", "people", "open_auctions", "closed_auctions"],
    "regions": ["africa", "asia", "europe", "namerica", "samerica", "europa", "australia"],
    "item": ["id", "featured", "location", "quantity", "name", "payment", "description", "shipping",
             "incategory", "mailbox"],
    "articolo": ["codice", "locazione", "quantita", "nome", "pagamento", "descrizione", "incategory"],
    "description": ["text", "parlist"],
    "parlist": ["listitem"],
    "listitem": ["text", "parlist"],
    "text": ["emph", "bold", "keyword"],
    "incategory": ["category"],
    "mailbox": ["mail"],
    "mail": ["from", "to", "date", "text"],
    "categories": ["category"],
    "category": ["id", "name", "description"],
    "catgraph": ["edge"],
    "edge": ["from", "to"],
    "people": ["person", "persona"],
    "person": ["id", "name", "emailaddress", "phone", "address", "creditcard", "profile", "watches"],
    "persona": ["codice", "nome", "indirizzo_email", "phone", "address", "profilo", "watches"],
    "address": ["street", "city", "country", "zipcode"],
    "profile": ["income", "interest", "education", "gender", "business", "age"],
    "interest": ["category"],
    "watches": ["watch"],
    "watch": ["open_auction"],
    "open_auctions": ["open_auction", "asta_aperta"],
    "open_auction": ["id", "initial", "reserve", "bidder", "current", "privacy", "itemref", "seller",
                     "annotation", "quantity", "type", "interval"],
    "bidder": ["date", "time", "personref", "increase"],
    "personref": ["person"],
    "itemref": ["item"],
    "seller": ["person"],
    "buyer": ["person"],
    "annotation": ["author", "description", "happiness"],
    "author": ["person"],
    "interval": ["start", "end"],
    "closed_auctions": ["closed_auction", "asta_chiusa"],
    "closed_auction": ["seller", "buyer", "itemref", "price", "date", "quantity", "type", "annotation"],
}
for region in CHILDREN["regions"]:
    CHILDREN[region] = ["item", "articolo"]
TAGS = sorted(set(CHILDREN) | {t for kids in CHILDREN.values() for t in kids})
ROOTS = ["person", "person", "item", "item", "people", "site", "open_auction", "closed_auction", "regions",
         "europe", "bidder", "annotation", "description", "address", "profile", "category", "persona",
         "articolo", "name", "text"]
VARIABLES = ["X", "Y", "Z"]
TEXTS = ["Rome", "Yes", "College", "1", "Regular", "male"]


# --- filters as trees, so that they can be shrunk -------------------------

class Node:
    def __init__(self, tag, dollar="", sel="", var=None, sep=", ", items=None):
        self.tag, self.dollar, self.sel, self.var, self.sep = tag, dollar, sel, var, sep
        self.items = items or []

    def text(self):
        inner = self.var if self.var else self.sep.join(i.text() for i in self.items)
        return "%s%s%s(%s)" % (self.dollar, self.tag, self.sel, inner)

    def copy(self, **kw):
        n = Node(self.tag, self.dollar, self.sel, self.var, self.sep, list(self.items))
        for k, v in kw.items():
            setattr(n, k, v)
        return n


class Group:
    def __init__(self, sep, items):
        self.sep, self.items = sep, items

    def text(self):
        return "(%s)" % self.sep.join(i.text() for i in self.items)


class Text:
    def __init__(self, s):
        self.s = s

    def text(self):
        return "'%s'" % self.s


class Op:
    def __init__(self, op, qs):
        self.op, self.qs = op, qs

    def text(self):
        return "%s(%s)" % (self.op, ", ".join(q.text() for q in self.qs))


class Filter:
    def __init__(self, statement, query, conditions=(), mark="", inner=None, count=None):
        self.statement, self.query, self.conditions = statement, query, list(conditions)
        self.mark, self.inner, self.count = mark, inner, count

    def text(self, doc=DOC):
        source = "(%s)" % self.inner.text(doc) if self.inner else "file '%s'" % doc
        f = "%s %s in %s" % (self.statement, self.query.text(), source)
        if self.conditions:
            f += " where " + ", ".join(self.conditions)
        if self.mark:
            f += " " + self.mark
        if self.count is not None:
            f = "count (%s)" % f if self.count == "" else "count %s (%s)" % (self.count, f)
        return f

    def copy(self, **kw):
        f = Filter(self.statement, self.query, self.conditions, self.mark, self.inner, self.count)
        for k, v in kw.items():
            setattr(f, k, v)
        return f


# --- the generator ----------------------------------------------------------

def gen_node(rng, tag, depth, variables, maxdepth):
    n = Node(tag)
    if rng.random() < 0.08:
        n.dollar = "$"
    if depth > 0 and rng.random() < 0.04:
        n.sel = rng.choice(["[1]", "[1]", "[2]", "[last]"])
    kids = CHILDREN.get(tag, [])
    if depth >= maxdepth or not kids or rng.random() < 0.3:
        if rng.random() < 0.45:
            v = rng.choice(VARIABLES)
            variables.add(v)
            n.var = v
        return n
    count = rng.choice([1, 1, 2, 2, 2, 3, 3, 4])

    def child():
        if rng.random() < 0.03:
            return Text(rng.choice(TEXTS))
        # Now and then a tag that is not a child here (a skipped level, or a
        # node to insert).
        t = rng.choice(kids) if rng.random() < 0.8 else rng.choice(TAGS)
        return gen_node(rng, t, depth + 1, variables, maxdepth)

    items = [child() for _ in range(count)]
    n.sep = ", "
    if count >= 2 and rng.random() < 0.5:
        n.sep = rng.choice([" | ", " ? "])
    if count >= 2 and rng.random() < 0.35:
        other = [s for s in (", ", " | ", " ? ") if s != n.sep]
        g = Group(rng.choice(other), [child() for _ in range(rng.choice([2, 2, 3]))])
        items.insert(rng.randrange(len(items) + 1), g)
        if items[-1] is g and isinstance(items[-2], Group):
            items.reverse()
    n.items = items
    return n


def gen_query(rng, depth, variables):
    if depth < 2 and rng.random() < (0.6 if depth == 0 else 0.25):
        op = rng.choice(["and", "and", "or", "xor"])
        return Op(op, [gen_query(rng, depth + 1, variables) for _ in range(rng.choice([2, 2, 3, 4]))])
    if rng.random() < 0.01:
        return Text(rng.choice(TEXTS))
    return gen_node(rng, rng.choice(ROOTS), 0, variables, rng.choice([1, 2, 2, 3, 3, 4]))


def gen_condition(rng, variables):
    vs = sorted(variables)
    v = rng.choice(vs)
    return rng.choice([
        "&%s match A.*&" % v,
        "&%s match [A-M].*&" % v,
        "&%s match .*a.*&" % v,
        "&%s match .*&" % v,
        "&%s > 20&" % v,
        "&%s = %s&" % (v, rng.choice(vs)),
        "&%s = %s&" % (v, rng.choice(vs)),
    ])


STATEMENTS = ["filterAllBest", "filterOneBest", "filterAllExact", "filterBestExact"]


def gen_filter(rng):
    variables = set()
    q = gen_query(rng, 0, variables)
    f = Filter(rng.choice(STATEMENTS), q)
    if variables and rng.random() < 0.45:
        f.conditions = [gen_condition(rng, variables) for _ in range(rng.choice([1, 1, 2]))]
    r = rng.random()
    f.mark = "(N)" if r < 0.15 else "(P)" if r < 0.2 else ""
    if rng.random() < 0.08:
        outer_vars = set()
        outer = gen_node(rng, rng.choice(["name", "person", "item", "text", "city"]), 0, outer_vars, 2)
        f = Filter(rng.choice(STATEMENTS), outer, inner=f)
        if outer_vars and rng.random() < 0.3:
            f.conditions = [gen_condition(rng, outer_vars)]
    r = rng.random()
    if r < 0.2:
        f.count = ""
    elif r < 0.35:
        f.count = str(rng.choice([0, 1, 2, 3, 5, 8]))
    return f


# --- one-step reductions for shrinking --------------------------------------

def reduce_items(items, sep, rebuild):
    """Lists shorter or simpler by one step; `rebuild(items, sep)` makes the owner."""
    for i in range(len(items)):
        rest = items[:i] + items[i + 1:]
        if not rest:
            continue
        if len(rest) == 1 and isinstance(rest[0], Group):
            yield rebuild(list(rest[0].items), rest[0].sep)
        else:
            yield rebuild(rest, sep)
    for i, it in enumerate(items):
        if isinstance(it, Group):
            yield rebuild(items[:i] + it.items[:1] + items[i + 1:], sep)
            for g in reduce_items(it.items, it.sep, lambda its, s: Group(s, its) if len(its) > 1 else its[0]):
                yield rebuild(items[:i] + [g] + items[i + 1:], sep)
        elif isinstance(it, Node):
            for r in reduce_node(it):
                yield rebuild(items[:i] + [r] + items[i + 1:], sep)


def reduce_node(n):
    if n.items:
        yield n.copy(items=[])
        yield from reduce_items(n.items, n.sep, lambda its, s: n.copy(items=its, sep=s))
    if n.var:
        yield n.copy(var=None)
    if n.dollar:
        yield n.copy(dollar="")
    if n.sel:
        yield n.copy(sel="")


def reduce_query(q):
    if isinstance(q, Op):
        for i in range(len(q.qs)):
            rest = q.qs[:i] + q.qs[i + 1:]
            yield rest[0] if len(rest) == 1 else Op(q.op, rest)
        for i, sub in enumerate(q.qs):
            for r in reduce_query(sub):
                yield Op(q.op, q.qs[:i] + [r] + q.qs[i + 1:])
    elif isinstance(q, Node):
        yield from reduce_node(q)


def reduce_filter(f):
    if f.inner is not None:
        inner = f.inner.copy(count=f.count)
        yield inner
    if f.count is not None:
        yield f.copy(count=None)
    if f.mark:
        yield f.copy(mark="")
    for i in range(len(f.conditions)):
        yield f.copy(conditions=f.conditions[:i] + f.conditions[i + 1:])
    for q in reduce_query(f.query):
        yield f.copy(query=q)
    if f.inner is not None:
        for r in reduce_filter(f.inner):
            yield f.copy(inner=r)


def size_of(f):
    return len(f.text())


# --- running ----------------------------------------------------------------

def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    os.nice(5)


def run(binary, filter_text, timeout, count_bytes=False):
    """(state, seconds, peak KB, printed bytes or None); state is ok, timeout, oom or error."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
        p = subprocess.Popen(["/usr/bin/time", "-f", "%e %M", "-o", tf.name, binary, filter_text],
                             stdout=subprocess.PIPE if count_bytes else subprocess.DEVNULL,
                             stderr=subprocess.PIPE, preexec_fn=limit_memory, start_new_session=True)
        printed = 0
        try:
            if count_bytes:
                # Counted as `| wc -c` would, without keeping the bytes.
                os.set_blocking(p.stdout.fileno(), True)

                def kill():
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

                fired = []
                timer = threading.Timer(timeout, lambda: (fired.append(1), kill()))
                timer.start()
                try:
                    while True:
                        chunk = p.stdout.read(1 << 20)
                        if not chunk:
                            break
                        printed += len(chunk)
                finally:
                    timer.cancel()
                err = p.stderr.read()
                p.wait()
                if fired:
                    return "timeout", timeout, None, None
            else:
                _, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.communicate()
            return "timeout", timeout, None, None
        lines = [ln for ln in tf.read().splitlines() if ln.strip()]
    try:
        secs, kb = lines[-1].split()
        secs, kb = float(secs), int(kb)
    except (IndexError, ValueError):
        secs, kb = None, None
    if p.returncode != 0:
        if b"out of memory" in err or b"bad_alloc" in err or p.returncode < 0:
            return "oom", secs, kb, None
        return "error", secs, kb, None
    if secs is None:
        # /usr/bin/time wrote no figures (a full disk, say): nothing to judge.
        return "error", secs, kb, None
    return "ok", secs, kb, (printed if count_bytes else None)


class Scanner:
    def __init__(self, binary, docs, sizes, timeout):
        self.binary, self.docs, self.sizes, self.timeout = binary, docs, sizes, timeout
        self.base = {}
        for s in sizes:
            runs = [run(binary, "filterAllExact person(name(X)) in file '%s'" % docs[s], timeout)
                    for _ in range(3)]
            self.base[s] = min(r[2] for r in runs)

    def measure(self, f, sizes=None, count_bytes=False):
        """{size: run} in increasing size, stopping at the first that fails."""
        out = {}
        for s in sizes or self.sizes:
            r = run(self.binary, f.text(self.docs[s]), self.timeout, count_bytes)
            out[s] = r
            if r[0] != "ok":
                break
        return out

    def judge(self, m, kinds=("mem", "time", "limit")):
        """The kinds of growth seen in a measure (bytes are read when present)."""
        # A run that fails stops the measure: the failing size is judged
        # against the one before it, wherever it falls among the sizes.
        order = [s for s in self.sizes if s in m]
        found = {}
        if len(order) < 2:
            return found
        big, top = order[-2], order[-1]
        if m[big][0] != "ok":
            return found
        if m[top][0] == "ok" and top != self.sizes[-1]:
            return found
        a, b = m[big], m[top]
        if b[0] in ("timeout", "oom"):
            # Out of time is kept only when the output did not grow as fast
            # as the time did over the two sizes before.
            prev = order[-3] if len(order) > 2 else None
            explained = (b[0] == "timeout" and prev in m and m[prev][0] == "ok"
                         and m[prev][3] is not None and a[3] is not None
                         and (a[3] < 0 or a[3] / max(m[prev][3], 1) >= TIME_GROWTH))
            if "limit" in kinds and not explained:
                found["limit"] = b[0]
            return found
        if b[0] != "ok":
            return found
        kb_ratio = b[2] / max(a[2], 1)
        if "mem" in kinds and kb_ratio > MEM_GROWTH and b[2] > MEM_OVER_BASE * self.base[top]:
            found["mem"] = kb_ratio
        t_ratio = max(b[1], 0.01) / max(a[1], 0.01)
        if "time" in kinds and t_ratio > TIME_GROWTH and b[1] >= TIME_FLOOR:
            if a[3] is None or b[3] is None:
                found["time"] = t_ratio  # to be confirmed with the printed bytes
            elif a[3] < 0 or b[3] < 0:
                pass  # too much output to count within the timeout
            else:
                byte_ratio = b[3] / max(a[3], 1)
                if byte_ratio < TIME_GROWTH:
                    found["time"] = t_ratio
        return found

    def full(self, f):
        """Both runs at every size: to /dev/null and counted, the lower time kept."""
        quiet = self.measure(f)
        counted = self.measure(f, count_bytes=True)
        m = {}
        for s in self.sizes:
            q, c = quiet.get(s), counted.get(s)
            if q is None:
                break
            if q[0] == "ok" and c is not None and c[0] == "ok":
                m[s] = ("ok", min(q[1], c[1]), q[2], c[3])
            elif q[0] == "ok":
                # -1: the counted run did not finish (its output was too long).
                m[s] = ("ok", q[1], q[2], -1 if c is not None and c[0] == "timeout" else None)
            else:
                m[s] = q
        return m

    def still(self, f, kinds):
        sizes = self.sizes if "limit" in kinds else self.sizes[-2:]
        m = self.measure(f, sizes, count_bytes="time" in kinds or "limit" in kinds)
        found = self.judge(m, kinds)
        if "time" in found:
            # A second look, so that a slow moment of the machine does not count.
            m2 = self.measure(f, sizes, count_bytes=True)
            found2 = self.judge({s: ("ok", min(m[s][1], m2[s][1]), m[s][2], m[s][3])
                                 if m.get(s, ("x",))[0] == "ok" and m2.get(s, ("x",))[0] == "ok"
                                 else m.get(s) for s in m}, kinds)
            if "time" not in found2:
                del found["time"]
        return found

    def shrink(self, f, kinds, deadline):
        """The filters kept on the way, from f to the smallest."""
        chain = [f]
        changed = True
        while changed and time.monotonic() < deadline:
            changed = False
            for r in sorted(reduce_filter(chain[-1]), key=size_of):
                if time.monotonic() >= deadline:
                    break
                if size_of(r) >= size_of(chain[-1]):
                    continue
                if self.still(r, kinds):
                    chain.append(r)
                    changed = True
                    break
        return chain


def fmt_run(r):
    if r is None:
        return "-"
    state, secs, kb, printed = r
    if state != "ok":
        return state
    return "%.2fs %dKB %s" % (secs, kb, "?" if printed is None else "%dB" % printed)


def severity(kinds, m, sizes):
    """The growth per doubling that is not explained by the output; out of memory ranks first."""
    done = [s for s in sizes if m.get(s, ("x",))[0] == "ok"]
    if len(done) < 2:
        return 0.0
    a, b = m[done[-2]], m[done[-1]]
    if "limit" in kinds:
        if done[-1] == sizes[-1]:
            return 0.0
        if m.get(sizes[-1], ("x",))[0] == "oom":
            return 50.0
        bytes_ratio = b[3] / max(a[3], 1) if a[3] and b[3] and b[3] > 0 else 1.0
        return max(b[1], 0.01) / max(a[1], 0.01) / max(1.0, bytes_ratio)
    return max(b[2] / max(a[2], 1) if "mem" in kinds else 0,
               max(b[1], 0.01) / max(a[1], 0.01) if "time" in kinds else 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--filters", type=int, default=3000)
    ap.add_argument("--minutes", type=float, default=60, help="scanning time budget")
    ap.add_argument("--shrink-minutes", type=float, default=15, help="shrinking time budget")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--folder", default=None, help="where the documents are written (default: a temporary one)")
    ap.add_argument("--sizes", default="0.1,0.2,0.4,0.8")
    ap.add_argument("--log", default=None, help="a JSON line per scanned filter")
    ap.add_argument("--shrink-only", default=None, metavar="LOG",
                    help="no scan: shrink the filters kept in LOG (written with the same --seed and --filters)")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    sizes = [float(s) for s in a.sizes.split(",")]
    folder = a.folder or tempfile.mkdtemp(prefix="growth_scan")
    os.makedirs(folder, exist_ok=True)
    docs = {}
    for s in sizes:
        path = os.path.join(folder, "a%s.xml" % s)
        if not os.path.exists(path):
            with open(path, "w") as out:
                subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_auction.py"), str(s)],
                               stdout=out, check=True)
        docs[s] = path
    sc = Scanner(binary, docs, sizes, a.timeout)
    print("exact query peak KB:", " ".join("%s:%d" % (s, sc.base[s]) for s in sizes), flush=True)
    rng = random.Random(a.seed)
    filters = [gen_filter(rng) for _ in range(a.filters)]
    stop = time.monotonic() + a.minutes * 60
    log = open(a.log, "a") if a.log else None

    def scan(f):
        if time.monotonic() >= stop:
            return f, None, {}
        m = sc.measure(f)
        found = sc.judge(m)
        if found:
            m = sc.full(f)
            found = sc.judge(m)
        return f, m, found

    scanned, kept = 0, []
    if a.shrink_only:
        by_text = {f.text(): f for f in filters}
        for line in open(a.shrink_only):
            rec = json.loads(line)
            scanned += 1
            if rec["found"] and rec["filter"] in by_text:
                m = {float(s): tuple(r) for s, r in rec["runs"].items()}
                kept.append((by_text[rec["filter"]], m, rec["found"]))
        filters = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for f, m, found in pool.map(scan, filters):
            if m is None:
                continue
            scanned += 1
            if log:
                log.write(json.dumps({"filter": f.text(), "runs": {str(s): r for s, r in m.items()},
                                      "found": found}) + "\n")
                log.flush()
            if found:
                kept.append((f, m, found))
                print("FOUND %s %s" % (",".join(sorted(found)), f.text()), flush=True)
    print("scanned %d filters, %d kept" % (scanned, len(kept)), flush=True)

    # Shrink the most severe first; a shrunk filter already seen is not repeated.
    # A filter out of time whose output grew as fast as its time is left out.
    kept = [k for k in kept if severity(k[2], k[1], sizes) >= TIME_GROWTH or "limit" not in k[2]]
    kept.sort(key=lambda k: -severity(k[2], k[1], sizes))
    shrink_stop = time.monotonic() + a.shrink_minutes * 60
    results, seen = [], set()

    # Shrinking reads the growth one size lower, where a run costs a quarter;
    # the shrunk filter is then measured again at every size.
    lower = Scanner(binary, docs, sizes[:-1], a.timeout) if len(sizes) > 2 else sc

    def shrink_one(k):
        f, m, found = k
        if time.monotonic() >= shrink_stop:
            return None
        kinds = tuple(sorted(found))
        deadline = min(shrink_stop, time.monotonic() + max(60.0, a.shrink_minutes * 60 / 8))
        low_kinds = ("time", "mem") if "limit" in kinds else kinds
        if lower is not sc and lower.still(f, low_kinds):
            chain = lower.shrink(f, low_kinds, deadline)
        else:
            chain = sc.shrink(f, kinds, deadline)
        # The smallest of the last few that still grows at the larger sizes.
        for small in reversed(chain[-4:]):
            full = sc.full(small)
            now = sc.judge(full)
            if now:
                return f, small, full, now
        full = sc.full(f)
        return f, f, full, sc.judge(full) or found

    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for done in pool.map(shrink_one, kept):
            if done is None:
                continue
            f, small, m, found = done
            key = (tuple(sorted(found)), small.text())
            if key in seen:
                continue
            seen.add(key)
            results.append((small, m, found, f))
    results.sort(key=lambda r: -severity(r[2], r[1], sizes))
    print()
    print("| kinds | shrunk filter | " + " | ".join("%s MB" % s for s in sizes) + " |")
    print("|---|---|" + "---|" * len(sizes))
    for small, m, found, f in results:
        print("| %s | `%s` | %s |" % (",".join(sorted(found)), small.text("aS.xml"),
                                      " | ".join(fmt_run(m.get(s)) for s in sizes)))
    print()
    print("scanned %d filters; %d kept; %d after shrinking (the others not shrunk within the time)"
          % (scanned, len(kept), len(results)))


if __name__ == "__main__":
    main()

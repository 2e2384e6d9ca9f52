#!/usr/bin/env python3
# Scoring for bench/layout.sh: runs tvw once per layout over folders of
# copies (kernel files stripped of their leading white space and as they
# stand, libstdc++ stripped), checks every run for idempotence and for
# changes beyond leading white space, and compares each layout with the
# design's output line by line. Also the peers' scores and the sample misses
# the rule writers tune with. A benchmark helper, never a test.
#
#   layout_score.py pick CORPUS OUT        make the file list (done once; the
#                                          list is committed, never re-picked)
#   layout_score.py score [--lib] ...      the tables
#   layout_score.py misses LAYOUT N ...    sample misses on the tuning files
#                                          (with --lib: on libstdc++)
#   layout_score.py peers ...              the other formatters
import argparse
import concurrent.futures
import difflib
import os
import random
import re
import shutil
import subprocess
import sys

LAYOUTS = ["else-if-flat", "labels-left", "pp-body", "paren-break", "continuation",
           "define-body", "comment-text", "loop-macros", "case-brace", "double-brace",
           "init-align", "keep-align", "macro-calls", "extern-c", "own-step", "brace-chain",
           "paren-close", "body-comments", "assign-align",
           # assign-align does nothing without continuation: "+" joins rules into one run
           "continuation+assign-align", "cond-colon", "continuation+cond-colon",
           # and splice-align without define-body
           "splice-align", "define-body+splice-align", "paren-fit"]
KERNEL_OPTS = ["-i:8", "-t:8", "-ci:1"]
LIB_OPTS = ["-i:2", "-tn"]  # comments follow the code, continuation 3: the defaults
PICK_SEED = 20261224
PICK_COUNT = 800


def name_of(layout):
    return layout or "none"


# --- lines ----------------------------------------------------------------------

def read_lines(path):
    with open(path, "rb") as f:
        return f.read().split(b"\n")


def lead(line):
    return line[:len(line) - len(line.lstrip(b" \t"))]


def nonblank(line):
    return line.strip(b" \t\r\f\v") != b""


def columns(ws, tab=8):
    col = 0
    for c in ws:
        col = (col // tab + 1) * tab if c == 9 else col + 1
    return col


def show_ws(ws, tab=8):
    col = columns(ws, tab)
    text = re.sub(r"\t{7,}", lambda m: "\\t*%d" % len(m.group()), ws.decode("latin-1"))
    text = re.sub(r" {9,}", lambda m: ".*%d" % len(m.group()), text)
    text = text.replace("\t", "\\t").replace(" ", ".")
    return "%s (%d)" % (text or "-", col)


# --- the file list ----------------------------------------------------------------

def cmd_pick(args):
    names = []
    for root, dirs, files in os.walk(args.corpus):
        dirs.sort()
        for f in files:
            if not f.endswith((".c", ".h")):
                continue
            p = os.path.join(root, f)
            if os.path.islink(p):
                continue
            size = os.path.getsize(p)
            if 1024 <= size <= 200 * 1024:
                names.append(os.path.relpath(p, args.corpus))
    names.sort()
    picked = random.Random(args.seed).sample(names, PICK_COUNT)
    with open(args.out, "w") as out:
        out.write("# Kernel files for bench/layout.sh, picked once by `layout_score.py pick`\n")
        out.write("# (random.Random(%d).sample of the %d .c/.h files of bench/work/corpus\n"
                  % (args.seed, len(names)))
        out.write("# from 1,024 to 204,800 bytes, sorted by name): the first %d tune, the\n"
                  "# other %d are held out. Column 1: tune or held; column 2: the path.\n"
                  % (PICK_COUNT // 2, PICK_COUNT - PICK_COUNT // 2))
        for i, n in enumerate(picked):
            out.write("%s %s\n" % ("tune" if i < PICK_COUNT // 2 else "held", n))
    print("picked %d of %d files into %s" % (len(picked), len(names), args.out))


def read_list(path):
    files = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            part, name = line.rstrip("\n").split(" ", 1)
            files.append((part, name))
    return files


# --- the source trees -------------------------------------------------------------

def strip_file(src, dst):
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(b"\n".join(l.lstrip(b" \t") for l in data.split(b"\n")))


def is_text(path):
    with open(path, "rb") as f:
        return b"\0" not in f.read(8192)


def prepare(args):
    """Makes work/src/{kernel-orig,kernel-strip,lib-orig,lib-strip}; returns
    the relative names of the kernel and libstdc++ files."""
    src = os.path.join(args.work, "src")
    shutil.rmtree(src, ignore_errors=True)
    kernel = []
    for part, name in read_list(args.list):
        rel = os.path.join(part, name)
        for kind in ("kernel-orig", "kernel-strip"):
            os.makedirs(os.path.dirname(os.path.join(src, kind, rel)), exist_ok=True)
        shutil.copyfile(os.path.join(args.corpus, name), os.path.join(src, "kernel-orig", rel))
        strip_file(os.path.join(args.corpus, name), os.path.join(src, "kernel-strip", rel))
        kernel.append(rel)
    lib, skipped = [], []
    if args.lib:
        for root, dirs, files in os.walk(args.libdir):
            dirs.sort()
            for f in sorted(files):
                p = os.path.join(root, f)
                rel = os.path.relpath(p, args.libdir)
                if os.path.islink(p) or f.startswith(".") or not is_text(p):
                    skipped.append(rel)
                    continue
                for kind in ("lib-orig", "lib-strip"):
                    os.makedirs(os.path.dirname(os.path.join(src, kind, rel)), exist_ok=True)
                shutil.copyfile(p, os.path.join(src, "lib-orig", rel))
                strip_file(p, os.path.join(src, "lib-strip", rel))
                lib.append(rel)
    return kernel, lib, skipped


# --- running tvw --------------------------------------------------------------------

def bin_for(args, task):
    """A copy of tvw with its own settings file, one per task: a run writes its
    command line into the file, so parallel runs must not share one."""
    d = os.path.join(args.work, "bin", task)
    os.makedirs(d, exist_ok=True)
    shutil.copy2(args.tvw, os.path.join(d, "tvw"))
    with open(os.path.join(d, "tevra.ini"), "w") as f:
        f.write("[Options]\nAck=0\nBackup=0\nUseTabs=1\nCommentIndent=1\n"
                "IndentBlockDelim=0\nIndentCase=0\n")
    return os.path.join(d, "tvw")


UPDATED = re.compile(r"^(\d+) file\(s\) updated", re.M)


def run_tvw(tvw, folder, opts, layout, patterns):
    cmd = [tvw, "-bn", "-s:99"] + opts + (["-l:" + layout.replace("+", ",")] if layout else []) + patterns
    p = subprocess.run(cmd, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.decode("latin-1")
    if p.returncode not in (0, 4):
        raise SystemExit("tvw failed with status %d in %s: %s\n%s"
                         % (p.returncode, folder, " ".join(cmd), out[-2000:]))
    m = UPDATED.search(out)
    return (int(m.group(1)) if m else 0), out


def check_run(before, after, again):
    """Idempotence and safety of one file: the list of faults found."""
    faults = []
    if again != after:
        faults.append("not idempotent: formatting the output again changes it")
    b, a = before.split(b"\n"), after.split(b"\n")
    if len(b) != len(a):
        faults.append("line count %d became %d" % (len(b), len(a)))
    else:
        for i, (x, y) in enumerate(zip(b, a)):
            if x.lstrip(b" \t") != y.lstrip(b" \t"):
                faults.append("line %d changed beyond its leading white space" % (i + 1))
                break
    return faults


def task_run(args, corpus, layout, files):
    """Formats a copy of work/src/CORPUS with LAYOUT into work/runs/CORPUS/LAYOUT,
    then a copy of that output again; returns the run's faults."""
    task = "%s.%s" % (corpus, name_of(layout))
    src = os.path.join(args.work, "src", corpus)
    out = os.path.join(args.work, "runs", corpus, name_of(layout))
    again = out + ".again"
    for d in (out, again):
        shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(src, out)
    opts = LIB_OPTS if corpus.startswith("lib") else KERNEL_OPTS
    patterns = ["*", "*.*"] if corpus.startswith("lib") else ["*.c", "*.h"]
    tvw = bin_for(args, task)
    n1, msg = run_tvw(tvw, out, opts, layout, patterns)
    shutil.copytree(out, again)
    n2, _ = run_tvw(tvw, again, opts, layout, patterns)
    faults = []
    count = sum(len(f) for _, _, f in os.walk(src))
    if n1 != count or n2 != count:
        faults.append((task, "*", "tvw updated %d and %d files of %d" % (n1, n2, count)))
    for rel in files:
        with open(os.path.join(src, rel), "rb") as f:
            before = f.read()
        with open(os.path.join(out, rel), "rb") as f:
            after = f.read()
        with open(os.path.join(again, rel), "rb") as f:
            twice = f.read()
        for fault in check_run(before, after, twice):
            faults.append((task, rel, fault))
    shutil.rmtree(again)
    findings = sum(1 for l in msg.splitlines() if l.startswith("\t"))
    return {"task": task, "faults": faults, "findings": findings}


# --- scoring ------------------------------------------------------------------------

def score_strip(args, corpus, layout, files):
    """Stripped input: per part (tune/held or all), non-blank lines, lines whose
    leading white space is the original's, and against the design: lines turned
    right, turned wrong, and lines whose white space differs from the design's.
    Kernel lines must match byte for byte; libstdc++ lines, formatted without
    tabs, must reach the original's column (its own white space has tabs)."""
    orig = os.path.join(args.work, "src", corpus.replace("strip", "orig"))
    mine = os.path.join(args.work, "runs", corpus, name_of(layout))
    base = os.path.join(args.work, "runs", corpus, "none")
    ws = lead if corpus.startswith("kernel") else (lambda l: columns(lead(l)))
    parts = {}
    for rel in files:
        part = rel.split("/", 1)[0] if corpus.startswith("kernel") else "all"
        o = read_lines(os.path.join(orig, rel))
        m = read_lines(os.path.join(mine, rel))
        d = read_lines(os.path.join(base, rel)) if layout else m
        if len(m) != len(o) or len(d) != len(o):
            continue  # reported by the run's own check
        s = dict.fromkeys(("lines", "right", "fixed", "broken", "moved", "rel_fixed", "rel_broken"), 0)
        prev = None  # the last non-blank line's columns: original, mine, design
        for lo, lm, ld in zip(o, m, d):
            if not nonblank(lo):
                continue
            want = ws(lo)
            ok = ws(lm) == want
            s["lines"] += 1
            s["right"] += ok
            if layout:
                dok = ws(ld) == want
                s["fixed"] += ok and not dok
                s["broken"] += dok and not ok
                s["moved"] += ws(lm) != ws(ld)
                # the same against the line before: a step the original takes
                # from it, which a drift carried on from far above cannot fake
                # directive lines sit in column 0 whatever the nesting: the
                # step is taken from the code or comment line before them
                if lo.lstrip(b" \t").startswith(b"#"):
                    continue
                cols = (columns(lead(lo)), columns(lead(lm)), columns(lead(ld)))
                if prev is not None:
                    step = cols[0] - prev[0]
                    rok = cols[1] - prev[1] == step
                    rdok = cols[2] - prev[2] == step
                    s["rel_fixed"] += rok and not rdok
                    s["rel_broken"] += rdok and not rok
                prev = cols
        # per part, and per part and extension (.c files are the harder half)
        for key in {part, part + (os.path.splitext(rel)[1] or "(none)")}:
            t = parts.setdefault(key, dict.fromkeys(s, 0))
            for k in s:
                t[k] += s[k]
    return {"corpus": corpus, "layout": layout, "parts": parts}


def score_orig(args, corpus, layout, files):
    """Input as it stands: lines and files changed, and lines that differ from
    the design's output."""
    src = os.path.join(args.work, "src", corpus)
    mine = os.path.join(args.work, "runs", corpus, name_of(layout))
    base = os.path.join(args.work, "runs", corpus, "none")
    by = {}
    for rel in files:
        o = read_lines(os.path.join(src, rel))
        m = read_lines(os.path.join(mine, rel))
        d = read_lines(os.path.join(base, rel)) if layout else m
        f = {"lines": len(o), "changed": 0, "files": 1, "files_changed": 0, "vs_design": 0}
        if len(m) == len(o):
            f["changed"] = sum(1 for x, y in zip(o, m) if x != y)
            f["files_changed"] = f["changed"] > 0
            if len(d) == len(m):
                f["vs_design"] = sum(1 for x, y in zip(m, d) if x != y)
        for key in ("", os.path.splitext(rel)[1] or "(none)"):
            t = by.setdefault(key, dict.fromkeys(f, 0))
            for k in f:
                t[k] += f[k]
    s = by[""]
    s["by_ext"] = by
    return {"corpus": corpus, "layout": layout, "orig": s}


def pct(a, b):
    return 100.0 * a / b if b else 0.0


def cmd_score(args):
    kernel, lib, skipped = prepare(args)
    layouts = [""] + (args.layouts.split(",") if args.layouts else LAYOUTS + ["all"])
    runs = [("kernel-strip", l, kernel) for l in layouts] + [("kernel-orig", l, kernel) for l in layouts]
    if args.lib:
        runs += [("lib-strip", l, lib) for l in layouts]
    say = Reporter(args.results)
    say("kernel files: %d tuning, %d held out (%s); tvw %s"
        % (sum(1 for r in kernel if r.startswith("tune/")),
           sum(1 for r in kernel if r.startswith("held/")), args.list, " ".join(KERNEL_OPTS)))
    if args.lib:
        say("libstdc++: %d text files under %s (%d skipped: links, dot files, binary); tvw %s"
            % (len(lib), args.libdir, len(skipped), " ".join(LIB_OPTS)))
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        ran = list(pool.map(task_run, *zip(*[(args, c, l, f) for c, l, f in runs])))
        jobs = [pool.submit(score_orig if c == "kernel-orig" else score_strip, args, c, l, f)
                for c, l, f in runs]
        scores = [j.result() for j in jobs]
    faults = [f for r in ran for f in r["faults"]]

    by = {(s["corpus"], s["layout"]): s for s in scores}
    say("")
    say("## kernel, stripped (right = non-blank lines with the kernel's own leading white space)")
    say("%-14s %9s %9s | %7s %7s %7s | %9s %9s %9s" % (
        "layout", "tune %", "held %", "+right", "-wrong", "net", "orig chg%", "files chg", "vs design"))
    for l in layouts:
        st = by[("kernel-strip", l)]["parts"]
        t, h = st.get("tune", {}), st.get("held", {})
        o = by[("kernel-orig", l)]["orig"]
        say("%-14s %8.2f%% %8.2f%% | %7d %7d %+7d | %8.2f%% %4d/%-4d %9d" % (
            name_of(l), pct(t.get("right", 0), t.get("lines", 0)), pct(h.get("right", 0), h.get("lines", 0)),
            t.get("fixed", 0), t.get("broken", 0), t.get("fixed", 0) - t.get("broken", 0),
            pct(o["changed"], o["lines"]), o["files_changed"], o["files"], o["vs_design"]))
    d = by[("kernel-strip", "")]["parts"]
    o = by[("kernel-orig", "")]["orig"]
    say("design: tune %d of %d lines right, held %d of %d; as they stand %d of %d lines changed"
        % (d["tune"]["right"], d["tune"]["lines"], d["held"]["right"], d["held"]["lines"],
           o["changed"], o["lines"]))
    for l in ("", "all"):
        if ("kernel-strip", l) not in by:
            continue
        st = by[("kernel-strip", l)]["parts"]
        ob = by[("kernel-orig", l)]["orig"]["by_ext"]
        say("  %s by extension: " % name_of(l) + "; ".join(
            "%s tune %.2f%% held %.2f%%, as they stand %.2f%% of lines, %d of %d files changed" % (
                ext, pct(st["tune" + ext]["right"], st["tune" + ext]["lines"]),
                pct(st["held" + ext]["right"], st["held" + ext]["lines"]),
                pct(ob[ext]["changed"], ob[ext]["lines"]), ob[ext]["files_changed"], ob[ext]["files"])
            for ext in (".c", ".h")))
    say("(+right/-wrong/net: tuning lines the layout turns right / wrong against the design;"
        " orig chg%: lines changed on the files as they stand;"
        " vs design: lines there that differ from the design's output)")

    if args.lib:
        say("")
        say("## libstdc++, stripped, each rule against the design (%s; right = the original's column)"
            % " ".join(LIB_OPTS))
        say("%-14s %9s %9s %11s %11s %9s  %-9s %9s %9s" % (
            "layout", "right %", "changed", "wrong-turn", "right-turn", "wrong/chg", "condition",
            "rel-wrong", "rel-right"))
        for l in layouts:
            s = by[("lib-strip", l)]["parts"]["all"]
            if not l:
                say("%-14s %8.2f%% %9s %11s %11s %9s  %s" % ("none", pct(s["right"], s["lines"]), "-", "-", "-", "-", "-"))
                continue
            ok = s["broken"] <= 0.01 * s["moved"] or s["fixed"] >= s["broken"]
            say("%-14s %8.2f%% %9d %11d %11d %8.2f%%  %-9s %9d %9d" % (
                name_of(l), pct(s["right"], s["lines"]), s["moved"], s["broken"], s["fixed"],
                pct(s["broken"], s["moved"]), "met" if ok else "NOT MET", s["rel_broken"], s["rel_fixed"]))
        say("(changed: non-blank lines whose white space differs from the design's; condition:"
            " wrong-turn <= 1 % of changed, or right-turn >= wrong-turn; rel-: the same with a line"
            " right when its step from the non-blank line before is the original's)")

    say("")
    say("## idempotence and safety (every run above, run twice)")
    seen = {}
    for r in ran:
        corpus, layout = r["task"].split(".", 1)
        seen.setdefault(corpus, {}).setdefault(r["findings"], []).append(layout)
    for corpus, counts in seen.items():
        say("tvw findings (unbalanced nesting and the like) in %s: %s" % (corpus, "; ".join(
            "%d with %s" % (n, "every layout" if len(counts) == 1 else ",".join(ls))
            for n, ls in counts.items())))
    if faults:
        say("!!! %d FAULTS: output not idempotent or changed beyond leading white space !!!" % len(faults))
        for task, rel, fault in faults[:200]:
            say("!!! %s %s: %s" % (task, rel, fault))
    else:
        say("all %d runs idempotent; every output differs from its input only in leading white space"
            % len(ran))
    say.close()
    return 1 if faults else 0


class Reporter:
    def __init__(self, path):
        self.f = open(path, "a") if path else None

    def __call__(self, text):
        print(text, flush=True)
        if self.f:
            self.f.write(text + "\n")

    def close(self):
        if self.f:
            self.f.close()


# --- misses -------------------------------------------------------------------------

TOKEN = re.compile(rb'/\*|\*/|//|"(?:\\.|[^"\\\n])*"?|\'(?:\\.|[^\'\\\n])*\'?|\n')
NOT_LABELS = {b"default", b"public", b"private", b"protected", b"case"}
LABEL = re.compile(rb"^([A-Za-z_]\w*)[ \t]*:(?!:)")


def comment_starts(data):
    """Per line: does it begin inside a block comment?"""
    inside, line_comment, flags = False, False, [False]
    for m in TOKEN.finditer(data):
        t = m.group()
        if t == b"\n":
            line_comment = False
            flags.append(inside)
        elif line_comment:
            continue
        elif inside:
            if t == b"*/":
                inside = False
        elif t == b"/*":
            inside = True
        elif t == b"//":
            line_comment = True
    return flags


def code_end(line):
    """The line's last code characters, its trailing comment dropped (roughly)."""
    s = re.sub(rb"/\*.*?\*/", b"", line)
    s = s.split(b"//", 1)[0]
    return s.rstrip(b" \t\r")


def classify(lines, comments, i):
    text = lines[i].lstrip(b" \t")
    prev = next((lines[j] for j in range(i - 1, -1, -1) if nonblank(lines[j])), b"")
    if comments[i]:
        return "inside a comment, line starts with *" if text.startswith(b"*") else "inside a comment, other text"
    if text.startswith(b"#"):
        return "directive (#)"
    if i > 0 and lines[i - 1].rstrip(b" \t\r").endswith(b"\\"):
        return "after a line ending in \\ (macro body)"
    m = LABEL.match(text)
    if text.startswith((b"case ", b"case\t", b"default:", b"default :")):
        return "case/default label"
    if m and m.group(1) not in NOT_LABELS and not re.match(rb"^\w+[ \t]*:[ \t]*\d", text):
        return "label (word:)"
    if re.match(rb"else\b", text):
        return "starts with else"
    if text.startswith(b")"):
        return "starts with )"
    if text.startswith((b"{", b"}")):
        return "starts with { or }"
    end = code_end(prev)
    if end.endswith(b"("):
        return "after a line ending in ("
    if end.endswith(b","):
        return "after a line ending in ,"
    if end.endswith(b")"):
        return "after a line ending in )"
    if end.endswith((b";", b"{", b"}", b":")) or prev.lstrip().startswith(b"#") or end.endswith(b"*/"):
        return "after a statement end (; { } : #)"
    return "after a line ending mid-statement"


def shown(rel):
    """A file's name as the corpus has it, without the tune/held folder."""
    part, _, rest = rel.partition("/")
    return rest if part in ("tune", "held") else rel


def cmd_misses(args):
    kernel, lib, _ = prepare(args)
    corpus = "lib-strip" if args.lib else "kernel-strip"
    files = lib if args.lib else [r for r in kernel if r.startswith("tune/")]
    ws = (lambda l: columns(lead(l))) if args.lib else lead
    layout = "" if args.layout in ("none", "") else args.layout
    todo = [(corpus, "")] + ([(corpus, layout)] if layout else [])
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        ran = list(pool.map(task_run, *zip(*[(args, c, l, files) for c, l in todo])))
    for r in ran:
        for task, rel, fault in r["faults"]:
            print("!!! %s %s: %s" % (task, rel, fault))
    mine = os.path.join(args.work, "runs", corpus, name_of(layout))
    base = os.path.join(args.work, "runs", corpus, "none")
    orig = os.path.join(args.work, "src", corpus.replace("strip", "orig"))
    misses, total = [], 0
    for rel in files:
        with open(os.path.join(orig, rel), "rb") as f:
            data = f.read()
        o = data.split(b"\n")
        m = read_lines(os.path.join(mine, rel))
        d = read_lines(os.path.join(base, rel))
        if len(m) != len(o) or len(d) != len(o):
            continue
        comments = None
        for i, (lo, lm, ld) in enumerate(zip(o, m, d)):
            if not nonblank(lo):
                continue
            total += 1
            if ws(lm) == ws(lo):
                continue
            if comments is None:
                comments = comment_starts(data)
            misses.append((classify(o, comments, i), rel, i, lead(lo), lead(lm), ws(ld) == ws(lo)))
    dump = os.path.join(args.work, "misses-%s%s.txt" % ("lib-" if args.lib else "", name_of(layout)))
    with open(dump, "w") as f:
        for kind, rel, i, want, got, base_ok in misses:
            f.write("%s:%d\t%s\texpected %s\tgot %s%s\n" % (
                shown(rel), i + 1, kind, show_ws(want), show_ws(got),
                "\tdesign right" if base_ok else ""))
    print("white space shown as \\t for a tab and . for a blank (\\t*N, .*N: runs of N), (N) its column; | the line before as the original has it (its number when blank lines come between), > the line")
    print("layout %s: %d of %d non-blank %s lines missed (%.2f %% right%s); all of them in %s"
          % (name_of(layout), len(misses), total, "libstdc++" if args.lib else "tuning",
             pct(total - len(misses), total), ", in columns" if args.lib else "", dump))
    rng = random.Random(1)
    print_kinds(misses, args.n, layout, orig, rng)
    if layout:
        broken = [x for x in misses if x[5]]
        print("\n######## turned wrong by %s: %d lines the design had right, by kind" % (layout, len(broken)))
        print_kinds(broken, args.n, layout, orig, rng)


def print_kinds(misses, n, layout, orig, rng):
    """Per kind of miss: counts, the commonest offsets and about N samples in
    all, shared out by the kinds' sizes."""
    kinds = {}
    for x in misses:
        kinds.setdefault(x[0], []).append(x)
    for kind, xs in sorted(kinds.items(), key=lambda kv: -len(kv[1])):
        offsets = {}
        for x in xs:
            off = columns(x[4]) - columns(x[3])
            offsets[off] = offsets.get(off, 0) + 1
        deeper = sum(c for off, c in offsets.items() if off > 0)
        same = offsets.get(0, 0)
        extra = (", %d the design had right" % sum(1 for x in xs if x[5])) if layout else ""
        common = ", ".join("%+d: %d" % kv for kv in sorted(offsets.items(), key=lambda kv: -kv[1])[:5])
        print("\n== %s: %d lines (%d deeper than the original, %d shallower, %d same column%s)"
              % (kind, len(xs), deeper, len(xs) - deeper - same, same, extra))
        print("   got minus expected, in columns: %s" % common)
        k = max(1, round(n * len(xs) / len(misses))) if n > 0 else 0
        for x in sorted(rng.sample(xs, min(k, len(xs))), key=lambda x: (x[1], x[2])):
            print_miss(x, layout, orig)


def print_miss(x, layout, orig):
    kind, rel, i, want, got, base_ok = x
    with open(os.path.join(orig, rel), "rb") as f:
        o = f.read().split(b"\n")
    print("%s:%d  expected %s  got %s%s" % (shown(rel), i + 1, show_ws(want), show_ws(got),
                                            "  (design right)" if base_ok and layout else ""))
    j = next((j for j in range(i - 1, -1, -1) if nonblank(o[j])), None)
    if j is not None:  # the line before, blank lines skipped
        print("    |%s %s" % ("" if j == i - 1 else "%d" % (j + 1),
                             o[j].decode("latin-1").replace("\t", "\\t").rstrip()))
    print("    > %s" % o[i].lstrip(b" \t").decode("latin-1").rstrip())


# --- peers --------------------------------------------------------------------------

def peer_commands(args):
    w = args.work
    unc = os.path.join(w, "uncrustify.cfg")
    with open(unc, "w") as f:
        f.write("indent_columns=8\nindent_with_tabs=1\ninput_tab_size=8\noutput_tab_size=8\n"
                "indent_label=1\nindent_switch_case=0\nalign_keep_tabs=true\n"
                "indent_func_call_param=false\nindent_paren_close=2\n")
    return {
        "vim": ["vim", "-es", "-N", "-u", "NONE", "-i", "NONE",
                "-c", "set cindent sw=8 ts=8 noet cinoptions=:0,l1,t0,g0,(0,W8",
                "-c", 'argdo execute "normal! gg=G" | update', "-c", "qa!"],
        "astyle": ["astyle", "--style=linux", "--indent=tab=8", "--suffix=none", "--quiet"],
        "clang-format": ["clang-format", "-i", "--style=file:" + os.path.join(w, "clang-format.kernel")],
        "uncrustify": ["uncrustify", "-c", unc, "--replace", "--no-backup", "-q"],
        "indent": ["indent", "-npro", "-linux"],
    }


def run_peer(args, peer, corpus, files):
    cmd = peer_commands(args)[peer]
    src = os.path.join(args.work, "src", corpus)
    out = os.path.join(args.work, "peers", corpus, peer)
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(src, out)
    env = dict(os.environ, VERSION_CONTROL="none", SIMPLE_BACKUP_SUFFIX=".~indent~")
    chunk = 40
    for k in range(0, len(files), chunk):
        names = files[k:k + chunk]
        if peer.startswith("astyle"):  # astyle stops at the first name holding a comma
            for n in [n for n in names if "," in n]:
                with open(os.path.join(out, n), "rb") as f:
                    data = f.read()
                p = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                with open(os.path.join(out, n), "wb") as f:
                    f.write(p.stdout)
            names = [n for n in names if "," not in n]
        if peer == "uncrustify":  # one file it cannot parse would stop the rest
            for n in names:
                subprocess.run(cmd + [n], cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            continue
        if names:
            subprocess.run(cmd + names, cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, env=env)
    return peer, corpus


def aligned(o, m, key):
    """Pairs (i, j) of lines of o and m that match under key, in order."""
    if len(o) == len(m) and all(key(x) == key(y) for x, y in zip(o, m)):
        return list(zip(range(len(o)), range(len(m))))
    sm = difflib.SequenceMatcher(None, [key(x) for x in o], [key(y) for y in m], autojunk=False)
    return [(a + k, b + k) for a, b, n in sm.get_matching_blocks() for k in range(n)]


def score_peer(args, peer, files):
    orig = os.path.join(args.work, "src", "kernel-orig")
    parts = {}
    for corpus in ("kernel-strip", "kernel-orig"):
        for rel in files:
            part = rel.split("/", 1)[0]
            s = parts.setdefault(part, {"lines": 0, "right": 0, "all": 0, "changed": 0, "files_changed": 0})
            o = read_lines(os.path.join(orig, rel))
            m = read_lines(os.path.join(args.work, "peers", corpus, peer, rel))
            if corpus == "kernel-strip":
                pairs = aligned(o, m, lambda x: x.strip(b" \t\r"))
                s["lines"] += sum(1 for x in o if nonblank(x))
                s["right"] += sum(1 for i, j in pairs if nonblank(o[i]) and lead(o[i]) == lead(m[j]))
            else:
                pairs = aligned(o, m, lambda x: x)
                s["all"] += len(o)
                kept = sum(1 for i, j in pairs if o[i] == m[j])
                s["changed"] += len(o) - kept
                s["files_changed"] += kept != len(o) or len(m) != len(o)
    return peer, parts


def cmd_peers(args):
    kernel, _, _ = prepare(args)
    peers = list(peer_commands(args))
    say = Reporter(args.results)
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        list(pool.map(run_peer, *zip(*[(args, p, c, kernel) for p in peers
                                         for c in ("kernel-strip", "kernel-orig")])))
        scores = list(pool.map(score_peer, *zip(*[(args, p, kernel) for p in peers])))
    say("")
    say("## peers on the same kernel files (lines aligned by their text where a tool joins or splits lines)")
    say("%-14s %9s %9s %10s %10s" % ("tool", "tune %", "held %", "orig chg%", "files chg"))
    for peer, parts in scores:
        t, h = parts["tune"], parts["held"]
        say("%-14s %8.2f%% %8.2f%% %9.2f%% %5d/%d" % (
            peer, pct(t["right"], t["lines"]), pct(h["right"], h["lines"]),
            pct(t["changed"] + h["changed"], t["all"] + h["all"]),
            t["files_changed"] + h["files_changed"], len(kernel)))
    for peer, cmd in peer_commands(args).items():
        say("  %s: %s" % (peer, " ".join(cmd)))
    with open(os.path.join(args.work, "uncrustify.cfg")) as f:
        say("  uncrustify.cfg: " + " ".join(f.read().split()))
    say("  clang-format.kernel: the kernel's own .clang-format with ColumnLimit: 0")
    say.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("pick")
    p.add_argument("corpus")
    p.add_argument("out")
    p.add_argument("--seed", type=int, default=PICK_SEED)
    for name in ("score", "misses", "peers"):
        p = sub.add_parser(name)
        if name == "misses":
            p.add_argument("layout")
            p.add_argument("n", type=int)
        p.add_argument("--tvw", required=True)
        p.add_argument("--corpus", required=True)
        p.add_argument("--list", required=True)
        p.add_argument("--work", required=True)
        p.add_argument("--lib", action="store_true")
        p.add_argument("--libdir", default="/usr/include/c++/12")
        p.add_argument("--layouts", default="")
        p.add_argument("--jobs", type=int, default=8)
        p.add_argument("--results", default="")
    args = ap.parse_args()
    if args.cmd == "pick":
        return cmd_pick(args)
    for k in ("tvw", "corpus", "list", "work", "libdir", "results"):
        if getattr(args, k):
            setattr(args, k, os.path.abspath(getattr(args, k)))
    os.makedirs(args.work, exist_ok=True)
    return {"score": cmd_score, "misses": cmd_misses, "peers": cmd_peers}[args.cmd](args)


if __name__ == "__main__":
    try:
        sys.exit(main() or 0)
    except BrokenPipeError:  # a reader such as head went away
        sys.exit(0)

#!/usr/bin/python3
"""Converts copies of HTML pages with veradiroz-cli and checks, with the HTML5
parser html5lib, that every page reads the same afterwards.

Both versions are parsed the way a browser parses them (Windows-1252 unless
the page says otherwise) into a document tree: elements, attribute values,
text, script and style contents, comments. The trees must be equal, once
the copyright sign is read as "(c)": that is the one change the default
entries mean to make, and a "(c)" left alone (in a comment) is no fault. An
umlaut written as an entity reads the same as the umlaut itself, so any
other difference is a fault: an entity inside a script, a style or a
comment, a broken tag, a changed line end.

With line ends kept, the converted bytes must also differ from the original
only where an entity was written: with the default entities put back into
both, the two are the same bytes.

--include-scripts runs the conversion with that option and turns the check
around: a page whose scripts or styles hold an umlaut or "(c)" must then
read differently, the others the same. That shows the check sees the fault
the default guards against.

    check_pages.py --cli PATH --work DIR [--include-scripts] [--random N] PAGE...
"""

import argparse
import random
import shutil
import subprocess
import sys
from pathlib import Path
from xml.dom import Node

import html5lib

XHTML = "http://www.w3.org/1999/xhtml"
RAW_TEXT = {"script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext"}
SEARCHED = ["\xe4", "\xc4", "\xf6", "\xd6", "\xfc", "\xdc", "\xdf", "(c)"]
ENTITIES = {
    b"&auml;": b"\xe4", b"&Auml;": b"\xc4", b"&ouml;": b"\xf6", b"&Ouml;": b"\xd6",
    b"&uuml;": b"\xfc", b"&Uuml;": b"\xdc", b"&szlig;": b"\xdf", b"&copy;": b"(c)",
}


def parse(data):
    return html5lib.parse(data, treebuilder="dom", useChardet=False)


def is_raw(node):
    return node.nodeType == Node.ELEMENT_NODE and node.namespaceURI == XHTML and node.tagName in RAW_TEXT


def read(node):
    """The tree as a flat list of records; adjacent text is joined."""
    out = []

    def text(s):
        s = s.replace("\u00a9", "(c)")
        if out and out[-1][0] == "text":
            out[-1] = ("text", out[-1][1] + s)
        else:
            out.append(("text", s))

    for child in node.childNodes:
        t = child.nodeType
        if t == Node.TEXT_NODE:
            text(child.data)
        elif t == Node.COMMENT_NODE:
            out.append(("comment", child.data.replace("\u00a9", "(c)")))
        elif t == Node.DOCUMENT_TYPE_NODE:
            out.append(("doctype", child.name, child.publicId, child.systemId))
        elif t == Node.ELEMENT_NODE:
            attributes = []
            for i in range(child.attributes.length):
                a = child.attributes.item(i)
                attributes.append((a.name, a.value.replace("\u00a9", "(c)")))
            out.append(("element", child.namespaceURI, child.tagName, tuple(sorted(attributes))))
            out.extend(read(child))
            out.append(("end", child.tagName))
    return out


def raw_text_searched(node):
    """Whether any raw-text element's text holds a default search text."""
    for child in node.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            if is_raw(child):
                body = "".join(c.data for c in child.childNodes if c.nodeType == Node.TEXT_NODE)
                if any(s in body for s in SEARCHED):
                    return True
            if raw_text_searched(child):
                return True
    return False


def first_difference(want, got):
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            return f"record {i}: expected {w!r}, read {g!r}"
    return f"expected {len(want)} records, read {len(got)}"


def without_entities(data):
    for entity, plain in ENTITIES.items():
        data = data.replace(entity, plain)
    return data


# Random pages: umlauts only where an entity reads the same (text, quoted
# attribute values) or where nothing may be replaced (raw text, comments),
# among tags that open and close raw text in the tricky ways.
PIECES = [
    "\xe4", "\xdf", "\xd6", "(c)", "text ", " ", "\n", "\r\n", "<p>", "</p>", "<b>", "</b>", "a > b ", "x < y ",
    "<script>", "<SCRIPT type='module'>", "<script data-x=\"a>b\">", "<script/>", "</script>", "</SCRIPT >",
    "</script/>", "</scriptx>", "</script x='>'>", "<style>", "<Style media=\"a>b\">", "</style>", "</STYLE>",
    "<xmp>", "</xmp>", "<iframe>", "</iframe>", "<noembed>", "</noembed>", "<noframes>", "</noframes>",
    "<title>", "</title>", "<textarea>", "</textarea>", "<!-- ", " -->", "--!>", "<!-->", "<!--<script>",
    "<a title=\"\xe4 <script> (c)\">", "<img alt='>\xfc'>", "<span class=x>", "</span>", "<!DOCTYPE html>",
    "var s = \"Gr\xfc\xdfe\"; ", "function f(c) { return c; } ", "if (a < b) {} ", "'</scr' + 'ipt>' ",
]


def random_page(rng):
    page = "".join(rng.choice(PIECES) for _ in range(rng.randrange(1, 60)))
    if rng.randrange(20) == 0:
        page += "<plaintext>" + "".join(rng.choice(PIECES) for _ in range(5))
    return page.encode("cp1252")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--include-scripts", action="store_true")
    parser.add_argument("--random", type=int, default=0, help="also this many random pages")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    if args.include_scripts and args.random:
        parser.error("--include-scripts checks the given pages only")

    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    originals = {}
    for page in args.pages:
        data = Path(page).read_bytes()
        originals[work / Path(page).name] = (page, data)
    rng = random.Random(args.seed)
    for i in range(args.random):
        originals[work / f"random{i:04d}.html"] = (f"random page {i} (seed {args.seed})", random_page(rng))
    for path, (_, data) in originals.items():
        path.write_bytes(data)

    command = [args.cli, "convert", "--defaults"]
    if args.include_scripts:
        command.append("--include-scripts")
    subprocess.run(command + [str(p) for p in originals], check=True)

    faults = []
    changed = 0
    for path, (name, before) in originals.items():
        after = path.read_bytes()
        changed += after != before
        old = parse(before)
        want = read(old)
        got = read(parse(after))
        same = want == got
        if args.include_scripts:
            if same == raw_text_searched(old):
                faults.append(f"{name}: expected to read {'differently' if same else 'the same'}"
                              + ("" if same else ": " + first_difference(want, got)))
            continue
        if not same:
            faults.append(f"{name}: reads differently after conversion, {first_difference(want, got)}")
        elif without_entities(after) != without_entities(before):
            faults.append(f"{name}: bytes changed beyond the entities written")
    if changed == 0:
        faults.append("no page was changed at all: the conversion did not run")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(originals)} pages, {changed} changed, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

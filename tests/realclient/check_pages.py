#!/usr/bin/python3
"""Converts copies of HTML pages with veradiroz-cli and checks, with the HTML5
parser html5lib, that every page reads the same afterwards.

Both versions are parsed the way a browser parses them (Windows-1252 unless
the page says otherwise, a <meta> late in the head included) into a
document tree: elements, attribute values, text, script and style contents,
comments; once with scripting on and once with it off, where <noscript>
holds markup. The trees must be equal, once the copyright sign in text is read
as "(c)": that is the one change the default entries mean to make, and a
"(c)" left alone (in a comment) is no fault. Attribute values must be equal
as they are: "(c)" there is code or a link as often as not. An umlaut
written as an entity reads the same as the umlaut itself, so any other
difference is a fault: an entity inside a script, a style, a CDATA section
or a comment, a broken tag, a changed line end.

A page named .xhtml, .xht or .xml is read as a browser reads it, as XML
(expat, with HTML's entities only where an XHTML doctype gives them): a
named reference XML does not know is an error there. A page holding NUL
bytes is no text: converting it must fail and leave it as it was.

With line ends kept, the converted bytes must also differ from the original
only where an entity was written: with the default entities put back into
both, the two are the same bytes.

--include-scripts runs the conversion with that option and turns the check
around: a page whose scripts or styles hold an umlaut or "(c)" must then
read differently, the others the same. That shows the check sees the fault
the default guards against. --include-attributes does the same for "(c)" in
attribute values and umlauts in names. --all-named converts with the full
named set instead of the defaults, --all-numeric with the full numeric set
(both check the trees only).

--classic converts with the flags that give the output of earlier releases
(both rules above turned, "(c)" literally, Windows-1252, CR LF): a page may
then read differently only where its scripts, styles, CDATA, attribute values
or names hold a default search text. Those flags read a UTF-8 page as
Windows-1252 as earlier releases did; where that changes what such a page
says, it is noted, not counted as a fault.

    check_pages.py --cli PATH --work DIR [--include-scripts | --include-attributes]
                   [--all-named | --all-numeric | --classic] [--random N] PAGE...
"""

import argparse
import html.entities
import random
import re
import shutil
import subprocess
import sys
import xml.parsers.expat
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


def valid_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def page_encoding(data):
    """The encoding the program reads a page in, as far as these pages go:
    UTF-8 where its bytes are UTF-8 beyond ASCII."""
    try:
        return "cp1252" if data.isascii() else "utf-8" if data.decode("utf-8") else "cp1252"
    except UnicodeDecodeError:
        return "cp1252"


def decided_encoding(data):
    """The encoding a browser reads the page in."""
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"))
    parser.parse(data, useChardet=False)
    return parser.documentEncoding


def parse(data, scripting=True, encoding=None):
    return html5lib.parse(data, treebuilder="dom", useChardet=False, scripting=scripting,
                          override_encoding=encoding)


def mended_encoding(data):
    """Windows-1252 for a page that declares UTF-8 but whose bytes are not:
    browsers show a replacement character for each such byte, the program
    reads the page as Windows-1252, and each character it writes as an
    entity then reads as meant. The others stay bytes that read as
    replacement characters, as before (see alike)."""
    try:
        data.decode("utf-8")
        return None
    except UnicodeDecodeError:
        return "windows-1252" if decided_encoding(data) == "utf-8" else None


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
                attributes.append((a.name, a.value))
            out.append(("element", child.namespaceURI, child.tagName, tuple(sorted(attributes))))
            out.extend(read(child))
            out.append(("end", child.tagName))
    return out


XML_NAMES = {"amp", "lt", "gt", "quot", "apos"}
XHTML_IDS = [b"-//W3C//DTD XHTML 1.0 Transitional//EN", b"-//W3C//DTD XHTML 1.1//EN",
             b"-//W3C//DTD XHTML 1.0 Strict//EN", b"-//W3C//DTD XHTML 1.0 Frameset//EN"]
# What a browser gives an XHTML 1.x document: HTML's named entities.
HTML_ENTITY_DTD = "".join(f'<!ENTITY {name} "&#{code};">\n' for name, code in html.entities.name2codepoint.items()
                          if name not in XML_NAMES).encode()


def is_xml(path):
    return Path(path).suffix.lower() in (".xhtml", ".xht", ".xml")


def read_xml(data):
    """An XML page as the same kind of records, or the error that stops it."""
    out = []
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    if any(b'PUBLIC "' + i + b'"' in data[:2048] for i in XHTML_IDS):
        parser.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_ALWAYS)

        def external(context, base, system_id, public_id):
            sub = parser.ExternalEntityParserCreate(context)
            sub.Parse(HTML_ENTITY_DTD, True)
            return 1
        parser.ExternalEntityRefHandler = external

    def text(s):
        s = s.replace("\u00a9", "(c)")
        if out and out[-1][0] == "text":
            out[-1] = ("text", out[-1][1] + s)
        else:
            out.append(("text", s))

    parser.StartElementHandler = lambda name, attrs: out.append(("element", name, tuple(sorted(attrs.items()))))
    parser.EndElementHandler = lambda name: out.append(("end", name))
    parser.CharacterDataHandler = text
    parser.CommentHandler = lambda data: out.append(("comment", data.replace("\u00a9", "(c)")))
    try:
        parser.Parse(data, True)
    except xml.parsers.expat.ExpatError as error:
        return [("error", str(error))]
    return out


def attributes_searched(node):
    """Whether any attribute value holds "(c)", or a name (of a doctype, a
    tag or an attribute) a default search text: --include-attributes
    converts names too."""
    for child in node.childNodes:
        if child.nodeType == Node.DOCUMENT_TYPE_NODE:
            if any(s in (n or "") for n in (child.name, child.publicId, child.systemId) for s in SEARCHED):
                return True
        if child.nodeType == Node.ELEMENT_NODE:
            if any(s in child.tagName for s in SEARCHED):
                return True
            for i in range(child.attributes.length):
                a = child.attributes.item(i)
                if "(c)" in a.value or any(s in a.name for s in SEARCHED):
                    return True
            if attributes_searched(child):
                return True
    return False


def cdata_searched(data):
    """Whether a CDATA section (or what begins as one) holds a default search text."""
    return any(any(t.encode("cp1252") in section for t in SEARCHED)
               for section in re.findall(rb"<!\[CDATA\[(.*?)(?:\]\]>|>)", data, re.S))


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


def alike(want, got):
    """Whether the records read the same, but that a replacement character
    read may stand for any character beyond ASCII (a copyright sign, which
    reads as "(c)", included): the reading of a page mended only in part."""
    if isinstance(want, str) and isinstance(got, str):
        pattern = "".join(r"(?:\(c\)|\ufffd)" if piece == "(c)" else
                          f"[{re.escape(piece)}\ufffd]" if piece >= "\x80" else re.escape(piece)
                          for piece in re.findall(r"\(c\)|.", want, re.S))
        return re.fullmatch(pattern, got, re.S) is not None
    if isinstance(want, tuple) and isinstance(got, tuple) or isinstance(want, list) and isinstance(got, list):
        return len(want) == len(got) and all(alike(w, g) for w, g in zip(want, got))
    return want == got


def first_difference(want, got):
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            return f"record {i}: expected {w!r}, read {g!r}"
    return f"expected {len(want)} records, read {len(got)}"


def without_entities(data, encoding="cp1252"):
    """The bytes with the default entities put back, in the page's encoding."""
    for entity, plain in ENTITIES.items():
        data = data.replace(entity, plain.decode("cp1252").encode(encoding))
    return data


# Random pages: umlauts only where an entity reads the same (text, quoted
# attribute values) or where nothing may be replaced (raw text, comments),
# among tags that open and close raw text in the tricky ways, <noscript>
# read both ways among them.
PIECES = [
    "\xe4", "\xdf", "\xd6", "(c)", "text ", " ", "\n", "\r\n", "<p>", "</p>", "<b>", "</b>", "a > b ", "x < y ",
    "<script>", "<SCRIPT type='module'>", "<script data-x=\"a>b\">", "<script/>", "</script>", "</SCRIPT >",
    "</script/>", "</scriptx>", "</script x='>'>", "<style>", "<Style media=\"a>b\">", "</style>", "</STYLE>",
    "<xmp>", "</xmp>", "<iframe>", "</iframe>", "<noembed>", "</noembed>", "<noframes>", "</noframes>",
    "<title>", "</title>", "<textarea>", "</textarea>", "<!-- ", " -->", "--!>", "<!-->", "<!--<script>",
    "<a title=\"\xe4 <script> (c)\">", "<img alt='>\xfc'>", "<span class=x>", "</span>", "<!DOCTYPE html>",
    "var s = \"Gr\xfc\xdfe\"; ", "function f(c) { return c; } ", "if (a < b) {} ", "'</scr' + 'ipt>' ",
    "<noscript>", "</noscript>", "<NOSCRIPT><style>", "<noscript><!--", "<noscript><math><mi>", "</math>",
]


def random_page(rng):
    page = "".join(rng.choice(PIECES) for _ in range(rng.randrange(1, 60)))
    if rng.randrange(20) == 0:
        page += "<plaintext>" + "".join(rng.choice(PIECES) for _ in range(5))
    return page.encode("cp1252")


CLASSIC = ["--encoding", "windows-1252", "--line-ends", "crlf", "--include-scripts", "--include-attributes",
           "--literal-entries"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--include-scripts", action="store_true")
    parser.add_argument("--include-attributes", action="store_true")
    parser.add_argument("--all-named", action="store_true")
    parser.add_argument("--all-numeric", action="store_true")
    parser.add_argument("--classic", action="store_true")
    parser.add_argument("--random", type=int, default=0, help="also this many random pages")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    turned = args.include_scripts or args.include_attributes
    if turned and args.random:
        parser.error("--include-scripts and --include-attributes check the given pages only")
    if args.include_scripts and args.include_attributes:
        parser.error("one rule at a time")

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

    if args.all_named + args.all_numeric + args.classic > 1 or (args.classic and turned):
        parser.error("one mode at a time")
    command = [args.cli, "convert", "--all-named" if args.all_named else "--all-numeric" if args.all_numeric
               else "--defaults"]
    if args.classic:
        command += CLASSIC
    if args.include_scripts:
        command.append("--include-scripts")
    if args.include_attributes:
        command.append("--include-attributes")
    faults = []
    # A file that is no text fails the run it is in: each is converted on its own.
    binary = {p for p, (_, data) in originals.items() if b"\0" in data}
    for path in binary:
        result = subprocess.run(command + [str(path)], capture_output=True)
        if result.returncode != 1 or path.read_bytes() != originals[path][1]:
            faults.append(f"{originals[path][0]}: no text, but converted (status {result.returncode})")
    subprocess.run(command + [str(p) for p in originals if p not in binary], check=True)

    changed = 0
    notes = []
    for path, (name, before) in originals.items():
        if path in binary:
            continue
        after = path.read_bytes()
        changed += after != before
        if is_xml(path):
            if turned:
                continue  # the pages that show a rule's fault are HTML pages
            want = read_xml(before)
            got = read_xml(after)
            if want[0][0] == "error":
                faults.append(f"{name}: not even the original reads as XML: {want[0][1]}")
            elif want != got:
                faults.append(f"{name}: reads differently as XML after conversion, {first_difference(want, got)}")
            continue
        mended = mended_encoding(before)
        if args.classic and not before.endswith((b"\r\n", b"\r")):
            # CR LF after every line, the last one included.
            before += b"\r\n"
        old = parse(before, encoding=mended)
        want = read(old)
        got = read(parse(after))
        same = alike(want, got) if mended else want == got
        if args.classic:
            if not same:
                encoding = mended or decided_encoding(before)
                if encoding != "windows-1252":
                    notes.append(f"{name}: a {encoding} page reads differently with the classic flags, "
                                 f"{first_difference(want, got)}")
                elif not (raw_text_searched(old) or cdata_searched(before) or attributes_searched(old)):
                    faults.append(f"{name}: reads differently with the classic flags, {first_difference(want, got)}")
            continue
        if turned:
            broken = (raw_text_searched(old) or cdata_searched(before)) if args.include_scripts \
                else attributes_searched(old)
            if same == broken:
                faults.append(f"{name}: expected to read {'differently' if same else 'the same'}"
                              + ("" if same else ": " + first_difference(want, got)))
            continue
        if not same:
            faults.append(f"{name}: reads differently after conversion, {first_difference(want, got)}")
            continue
        want = read(parse(before, scripting=False, encoding=mended))
        got = read(parse(after, scripting=False))
        if not (alike(want, got) if mended else want == got):
            faults.append(f"{name}: reads differently with scripting off after conversion, "
                          f"{first_difference(want, got)}")
        elif not (args.all_named or args.all_numeric or args.classic) and \
                without_entities(after, page_encoding(before)) != without_entities(before, page_encoding(before)):
            faults.append(f"{name}: bytes changed beyond the entities written")
    if changed == 0:
        faults.append("no page was changed at all: the conversion did not run")
    for note in notes:
        print("note: " + note, file=sys.stderr)
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(originals)} pages, {changed} changed, {len(faults)} faults"
          + (f", {len(notes)} notes" if notes else ""))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

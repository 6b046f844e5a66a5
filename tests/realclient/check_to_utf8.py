#!/usr/bin/python3
"""Moves copies of HTML pages to UTF-8 with veradiroz-cli to-utf8 and checks
that every page reads the same afterwards, as html5lib (and, with
--chromium, headless Chromium) reads it.

Each page is read before as a browser reads it (its declaration, a <meta>
late in the head included, Windows-1252 when it declares nothing) and after
in the encoding the moved page declares, which must be UTF-8: the moved
bytes must be valid UTF-8, and html5lib must find UTF-8 declared. Then the
document trees must be equal, <meta> declarations of the encoding left
aside: elements, attribute values, text, the title, script and style
contents, comments, and the links resolved against the page's address.
The line ends must be the same ones in the same order, and check --to-utf8
must pass on the moved pages. A page read as XML (.xhtml) is read with
expat before and after. A page with NUL bytes must be refused and left as
it was.

Pages are read with scripting on and with it off, where <noscript> holds
markup. A page that declares UTF-8 but whose bytes are not UTF-8 is read by
browsers with a replacement character for each such byte; the move reads it
as Windows-1252, as the program decides it, and mends it. Such a page is read
before as Windows-1252 (html5lib told so, Chromium given the page recoded
here, unless it reads the page so by itself), and must read that way after
the move.

--decode-entities moves the pages with that option: references become
characters, which must read the same too. --recursive moves the pages in a
folder of their own with one `to-utf8 -r FOLDER` and checks them with one
`check --to-utf8 -r FOLDER`, as a site is moved. --jobs runs that many
Chromiums at once.

    check_to_utf8.py --cli PATH --work DIR [--decode-entities] [--chromium PATH]
                     [--jobs N] [--recursive] [--random N] PAGE...
"""

import argparse
import concurrent.futures
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from urllib.parse import urljoin

import html5lib

from check_pages import first_difference, is_xml, random_page, read, read_xml, valid_utf8

BASE = "http://example.test/ordner/seite.html"
LINKS = {"href", "src", "action", "cite", "data", "poster"}
DECLARATION = re.compile(r"(?i)charset\s*=\s*[\"']?[^;\"'\s]*")
REFERENCES = [b"&auml;", b"&Ouml;", b"&nbsp;", b"&shy;", b"&copy", b"&copy=", b"&copyx", b"&#150;", b"&#x20AC;",
              b"&lt;", b"&amp;", b"&quot;", b"&#39;", b"&hellip;", b"&euro", b"<a href=\"?a=1&copy=2&auml;\">",
              b"<p title='&ouml;&#39;' data-x=&uuml;>", b"&#8203;", b"&bogus;", b"&#0;"]
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"]


def parse(data, scripting=True, encoding=None):
    """The page's records, and the encoding html5lib read it in."""
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"))
    document = parser.parse(data, useChardet=False, scripting=scripting, override_encoding=encoding)
    return read(document), parser.documentEncoding


def without_comments(records):
    """The records without comments and the blanks right after them."""
    return [r for i, r in enumerate(records) if r[0] != "comment" and not (
        i > 0 and records[i - 1][0] == "comment" and r[0] == "text" and not r[1].strip())]


def windows_1252(data):
    """The bytes read as Windows-1252 the way browsers read it, where the five
    bytes Python's codec leaves out stand for the C1 controls."""
    return "".join(data[i:i + 1].decode("cp1252", errors="ignore") or chr(data[i]) for i in range(len(data)))


def declares(record):
    if record[0] != "element" or record[2] != "meta":
        return False
    attributes = dict(record[3])
    return "charset" in attributes or attributes.get("http-equiv", "").strip().lower() == "content-type"


def without_declarations(records):
    """The records with the <meta> elements that declare the encoding left
    out, each with the blanks after it (a declaration written goes on a line
    of its own, which adds blanks to the head)."""
    out = []
    skip = 0
    for record in records:
        if skip == 2:
            skip = 1
            if record == ("end", "meta"):
                continue
        if skip == 1:
            skip = 0
            if record[0] == "text" and not record[1].strip():
                continue
        if declares(record):
            skip = 2
            continue
        out.append(record)
    return out


def title(records):
    for i, record in enumerate(records):
        if record[0] == "element" and record[2] == "title":
            return records[i + 1][1] if i + 1 < len(records) and records[i + 1][0] == "text" else ""
    return None


def links(records):
    return [urljoin(BASE, value.strip()) for record in records if record[0] == "element"
            for name, value in record[3] if name in LINKS]


def line_ends(data):
    """The line ends in order, but for those after declarations: one written
    goes on a line of its own."""
    return re.findall(rb"\r\n|\r|\n", re.sub(rb"(?i)<meta[^>]*charset[^>]*>(\r\n|\r|\n)", b"", data))


def dump_dom(chromium, page):
    with tempfile.TemporaryDirectory() as profile:
        result = subprocess.run([chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", "--dump-dom",
                                 page.resolve().as_uri()], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"chromium failed on {page}: {result.stderr.decode(errors='replace')[-500:]}")
    # The declarations say other things before and after, and one may be new.
    return re.sub(rb"(?i)<meta[^>]*charset[^>]*>\s*", b"", result.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--decode-entities", action="store_true")
    parser.add_argument("--chromium")
    parser.add_argument("--jobs", type=int, default=1, help="Chromiums at once")
    parser.add_argument("--recursive", action="store_true")
    parser.add_argument("--random", type=int, default=0, help="also this many random pages")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()

    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    (work / "before").mkdir(parents=True)
    site = work / "site" if args.recursive else work
    site.mkdir(exist_ok=True)
    originals = {}
    for page in args.pages:
        originals[site / Path(page).name] = (page, Path(page).read_bytes())
    rng = random.Random(args.seed)
    for i in range(args.random):
        page = random_page(rng)
        # References of each kind, anywhere: in text, values, scripts, tags.
        for _ in range(rng.randrange(8)):
            at = rng.randrange(len(page) + 1)
            page = page[:at] + rng.choice(REFERENCES) + page[at:]
        originals[site / f"random{i:04d}.html"] = (f"random page {i} (seed {args.seed})", page)
    for path, (_, data) in originals.items():
        path.write_bytes(data)
        (work / "before" / path.name).write_bytes(data)

    options = ["--decode-entities"] if args.decode_entities else []
    faults = []
    binary = {p for p, (_, data) in originals.items() if b"\0" in data}
    for path in binary:
        result = subprocess.run([args.cli, "to-utf8", *options, str(path)], capture_output=True)
        if result.returncode != 1 or path.read_bytes() != originals[path][1]:
            faults.append(f"{originals[path][0]}: no text, but moved (status {result.returncode})")
    if args.recursive and binary:
        parser.error("--recursive takes pages that are text")
    pages = ["-r", str(site)] if args.recursive else [str(p) for p in originals if p not in binary]
    subprocess.run([args.cli, "to-utf8", *options, *pages], check=True)
    check = subprocess.run([args.cli, "check", "--to-utf8", *options, *pages], capture_output=True, text=True)
    if check.returncode != 0:
        faults.append(f"check --to-utf8 fails after to-utf8: {check.stdout}{check.stderr}")

    changed = 0
    in_chromium = []
    for path, (name, before) in originals.items():
        if path in binary:
            continue
        after = path.read_bytes()
        changed += after != before
        try:
            after.decode("utf-8")
        except UnicodeDecodeError as error:
            faults.append(f"{name}: not UTF-8 after the move: {error}")
            continue
        if line_ends(after) != line_ends(before):
            faults.append(f"{name}: the line ends changed")
        if is_xml(path):
            want, got = read_xml(before), read_xml(after)
            if want[0][0] == "error":
                faults.append(f"{name}: not even the original reads as XML: {want[0][1]}")
            elif want != got:
                faults.append(f"{name}: reads differently as XML after the move, {first_difference(want, got)}")
            continue
        _, declared = parse(before)
        mended = "windows-1252" if declared == "utf-8" and not valid_utf8(before) else None
        if mended:
            # Where Chromium reads the bytes as UTF-8 too, it is given them
            # recoded; it may not (a <meta> after the body's first text is
            # one it passes over, as the program does), and then it reads
            # the page as it stands.
            (work / "mended").mkdir(exist_ok=True)
            (work / "mended" / path.name).write_bytes(windows_1252(before).encode("utf-8"))
        # With scripting off <noscript> holds markup, which must read the same too.
        for scripting, way in ((True, ""), (False, " (scripting off)")):
            want, _ = parse(before, scripting, mended)
            got, encoding = parse(after, scripting)
            if encoding != "utf-8":
                faults.append(f"{name}{way}: read as {encoding} after the move")
            want, got = without_declarations(want), without_declarations(got)
            # A declaration must come before a comment that never closes; the
            # comment then lies in the head, not before it, and reads the
            # same, as does the blank after it, which the head now keeps.
            if [r for r in want if r[0] == "comment"] == [r for r in got if r[0] == "comment"]:
                want = without_comments(want)
                got = without_comments(got)
            if title(want) != title(got):
                faults.append(f"{name}{way}: the title reads {title(got)!r}, not {title(want)!r}")
            if links(want) != links(got):
                faults.append(f"{name}{way}: the links resolve differently: "
                              f"{first_difference(links(want), links(got))}")
            if want != got:
                faults.append(f"{name}{way}: reads differently after the move, {first_difference(want, got)}")
        if args.chromium and not name.startswith("random page"):
            in_chromium.append((name, path))

    def compare_in_chromium(name, path):
        old = dump_dom(args.chromium, work / "before" / path.name)
        new = dump_dom(args.chromium, path)
        if old == new:
            return None
        mended = work / "mended" / path.name
        if mended.exists() and dump_dom(args.chromium, mended) == new:
            return None
        at = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
        return (f"{name}: Chromium reads it differently after the move, at {at}: "
                f"{old[max(0, at - 40):at + 40]!r} / {new[max(0, at - 40):at + 40]!r}")

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        faults.extend(f for f in pool.map(lambda page: compare_in_chromium(*page), in_chromium) if f)
    if changed == 0:
        faults.append("no page was changed at all: the move did not run")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(originals)} pages, {changed} moved, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

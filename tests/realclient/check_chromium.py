#!/usr/bin/python3
"""Loads XHTML pages in headless Chromium before and after veradiroz-cli
converts them, and checks that the converted page loads without an XML error
and reads as before (the copyright sign in text read as "(c)").

A local .xhtml file is parsed as XML, which knows only five named entities
unless an XHTML 1.x doctype gives it HTML's: "&uuml;" where XML does not
know it makes the whole page an error page. --expect-errors converts with
the encoding chosen (which reads every file as HTML, named references and
all) and turns the check around: a page without such a doctype must then
fail, which shows that the check sees the fault.

--read-the-same loads every page (HTML or XHTML) in a frame of a page of
its own and compares what Chromium made of it before and after conversion
with the defaults, the full named set and the full numeric set: the
encoding it decided, whether XML failed, the title and the whole text
(script and style text included), the links as resolved URLs (whose query
is sent in the page's encoding), what scripts left in the body's data
attributes, and the computed styles of paragraphs and cells. A copyright
sign before a year reads as "(c)". A page that declares UTF-8 over
Windows-1252 bytes reads with replacement characters before; the program
reads it as Windows-1252, and each character converted may then read as
meant. With --scripting-off the frame is
sandboxed without scripts, so that Chromium reads <noscript> as markup.
--classic adds the flags that give the output of earlier releases as a
fourth mode: they convert scripts, styles and attribute values too, so a
page whose scripts or styles hold an umlaut or "(c)" reads differently
there, and every page is read as Windows-1252.

    check_chromium.py --cli PATH --work DIR [--expect-errors | --read-the-same [--scripting-off]] PAGE...
"""

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from check_pages import XHTML_IDS, first_difference, read_xml, valid_utf8

# Chromium refuses to start as root with its sandbox.
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"] + (["--no-sandbox"] if os.geteuid() == 0 else [])


def dump_dom(chromium, page):
    """The page's document as Chromium builds it, serialized."""
    with tempfile.TemporaryDirectory() as profile:
        result = subprocess.run([chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", "--dump-dom",
                                 page.resolve().as_uri()], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"chromium failed on {page}: {result.stderr.decode(errors='replace')[-500:]}")
    return result.stdout


MODES = {"defaults": ["--defaults"], "all named": ["--defaults", "--all-named"],
         "all numeric": ["--defaults", "--all-numeric"]}

# Reads the framed page once it has loaded; file URLs may read each other
# with --allow-file-access-from-files.
FRAME = """<!DOCTYPE html><meta charset="utf-8"><body><script>
function read(frame) {
  var d = frame.contentDocument, out = {};
  out.charset = d.characterSet;
  out.xmlError = d.getElementsByTagName("parsererror").length > 0;
  out.title = d.title;
  out.text = d.documentElement ? d.documentElement.textContent : "";
  var folder = d.URL.replace(/[^\/]*$/, "");
  out.links = Array.from(d.querySelectorAll("a[href]"), function (a) { return a.href.replace(folder, ""); });
  out.data = d.body ? Object.assign({}, d.body.dataset) : {};
  out.styles = Array.from(d.querySelectorAll("p, td"), function (e) {
    var w = d.defaultView;
    return [w.getComputedStyle(e).color, w.getComputedStyle(e, "::after").content];
  });
  return out;
}
</script><iframe SANDBOX src="NAME" onload="document.body.setAttribute('data-read', JSON.stringify(read(this)))"></iframe>
"""


def read_in_frame(chromium, page, scripting=True):
    frame = page.with_name("frame-" + page.name + ".html")
    frame.write_text(FRAME.replace("NAME", page.name).replace("SANDBOX", "" if scripting else
                                                             'sandbox="allow-same-origin"'))
    with tempfile.TemporaryDirectory() as profile:
        result = subprocess.run([chromium, *CHROMIUM_FLAGS, "--allow-file-access-from-files",
                                 f"--user-data-dir={profile}", "--dump-dom", frame.resolve().as_uri()],
                                capture_output=True, timeout=120)
    found = re.search(rb'data-read="([^"]*)"', result.stdout)
    if result.returncode != 0 or not found:
        raise RuntimeError(f"chromium did not read {page}: {result.stderr.decode(errors='replace')[-500:]}")
    record = json.loads(html.unescape(found.group(1).decode()))
    for key in ("title", "text"):
        record[key] = re.sub(r"\u00a9(?= \d)", "(c)", record[key])
    # The declaration a page may gain stands on a line of its own, and the
    # classic flags end the last line with CR LF: white space between the
    # head's tags or at the end is no text a reader sees.
    record["text"] = re.sub(r"\s+", " ", record["text"]).strip()
    return record


def mended_alike(want, got):
    """Whether what Chromium read after equals what it read before, but that
    each replacement character before may now be the character meant: the
    page declares UTF-8 over Windows-1252 bytes, and each character
    converted mends it. The character meant may be a no-break space, which
    the reading folds with the blanks beside it or drops at the end. In a
    link the replacement's escape may become the escapes of the character
    meant."""
    if isinstance(want, str) and isinstance(got, str):
        pattern = "".join(r"(?:[^\x00-\x7f]|\(c\)| )*" if "\ufffd" in piece else
                          "(?:%[0-9A-F]{2}){1,6}" if piece == "%EF%BF%BD" else re.escape(piece)
                          for piece in re.findall(r"[ \ufffd]*\ufffd[ \ufffd]*|%EF%BF%BD|.", want, re.S))
        return re.fullmatch(pattern, got, re.S) is not None
    if isinstance(want, list) and isinstance(got, list):
        return len(want) == len(got) and all(mended_alike(w, g) for w, g in zip(want, got))
    if isinstance(want, dict) and isinstance(got, dict):
        return want.keys() == got.keys() and all(mended_alike(want[k], got[k]) for k in want)
    return want == got


def read_the_same(args):
    work = Path(args.work)
    faults = []
    for page in map(Path, args.pages):
        if b"\0" in page.read_bytes():
            continue  # no text: converting it fails, and check_pages.py sees to that
        before = work / "before" / page.name
        before.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(page, before)
        want = read_in_frame(args.chromium, before, not args.scripting_off)
        if want["xmlError"]:
            faults.append(f"{page}: not even the original loads as XML")
            continue
        mended = want["charset"] == "UTF-8" and not valid_utf8(page.read_bytes())
        for mode, options in MODES.items():
            after = work / mode.replace(" ", "-") / page.name
            after.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(page, after)
            subprocess.run([args.cli, "convert", *options, str(after)], check=True)
            got = read_in_frame(args.chromium, after, not args.scripting_off)
            for key in want:
                if want[key] != got[key] and not (mended and key != "charset" and mended_alike(want[key], got[key])):
                    faults.append(f"{page} ({mode}): {key} reads {got[key]!r}, was {want[key]!r}")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(args.pages)} pages in Chromium in {len(MODES)} modes, {len(faults)} faults")
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--expect-errors", action="store_true")
    parser.add_argument("--read-the-same", action="store_true")
    parser.add_argument("--scripting-off", action="store_true")
    parser.add_argument("--classic", action="store_true", help="also with the classic flags")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()

    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    if args.classic:
        MODES["classic"] = ["--defaults", "--encoding", "windows-1252", "--line-ends", "crlf", "--include-scripts",
                            "--include-attributes", "--literal-entries"]
    if args.read_the_same:
        return read_the_same(args)
    faults = []
    for page in map(Path, args.pages):
        before = work / ("before-" + page.name)
        after = work / page.name
        shutil.copyfile(page, before)
        shutil.copyfile(page, after)
        command = [args.cli, "convert", "--defaults"]
        if args.expect_errors:
            command += ["--encoding", "utf-8" if b'encoding="UTF-8"' in page.read_bytes()[:100] else "windows-1252"]
        subprocess.run(command + [str(after)], check=True)
        old = dump_dom(args.chromium, before)
        new = dump_dom(args.chromium, after)
        if b"<parsererror" in old:
            faults.append(f"{page}: not even the original loads as XML")
            continue
        broken = b"<parsererror" in new
        if args.expect_errors:
            named = any(i in page.read_bytes()[:2048] for i in XHTML_IDS)
            if broken == named:
                faults.append(f"{page}: expected {'no ' if named else ''}XML error with named references")
            continue
        if broken:
            faults.append(f"{page}: the converted page is an XML error page")
            continue
        want = read_xml(old)
        got = read_xml(new)
        if want[0][0] == "error":
            faults.append(f"{page}: Chromium's document does not read back as XML: {want[0][1]}")
        elif want != got:
            faults.append(f"{page}: reads differently after conversion, {first_difference(want, got)}")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(args.pages)} pages in Chromium, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

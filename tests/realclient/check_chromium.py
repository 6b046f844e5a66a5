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

    check_chromium.py --cli PATH --work DIR [--expect-errors] PAGE...
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from check_pages import XHTML_IDS, first_difference, read_xml

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"]


def dump_dom(chromium, page):
    """The page's document as Chromium builds it, serialized."""
    with tempfile.TemporaryDirectory() as profile:
        result = subprocess.run([chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", "--dump-dom",
                                 page.resolve().as_uri()], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"chromium failed on {page}: {result.stderr.decode(errors='replace')[-500:]}")
    return result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--expect-errors", action="store_true")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()

    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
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

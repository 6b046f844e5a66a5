#!/usr/bin/env python3
"""Converts a page holding every non-ASCII character of Windows-1252 with
--all-named and with --all-numeric, and decodes the result the way a
browser does: it must be pure ASCII and give back exactly the page's text,
whatever charset the page declares. The page is tried in Windows-1252 and
in UTF-8, where each of these characters is several bytes."""
import html
import html.entities
import itertools
import os
import re
import subprocess
import sys
import tempfile

cli = sys.argv[1]

special = []
for byte in range(0x80, 0x100):
    try:
        special.append(bytes([byte]).decode("cp1252"))
    except UnicodeDecodeError:
        pass
assert len(special) == 123, len(special)

# Every character between letters and at the line's ends, so that a
# reference that swallows its neighbours shows.
text = "".join("x" + c for c in special) + "\r\n" + "".join(special) + "\r\n" + special[0] + "<p>" + special[-1]
pages = {"windows-1252": text.encode("cp1252"), "utf-8": text.encode("utf-8")}
expected = text + "\r\n"

# Names where HTML 4.01 has them; Ž and ž only have HTML5 names.
html5_only = {"Zcaron": "\u017D", "zcaron": "\u017E"}

failures = []
with tempfile.TemporaryDirectory() as folder:
    sets = (("--all-named", r"&[A-Za-z][A-Za-z0-9]*;"), ("--all-numeric", r"&#[0-9]+;"))
    for (encoding, page), (option, reference) in itertools.product(pages.items(), sets):
        case = f"{option} on {encoding}"
        path = os.path.join(folder, "page.html")
        with open(path, "wb") as f:
            f.write(page)
        subprocess.run([cli, "convert", option, "--line-ends", "crlf", path], check=True)
        with open(path, "rb") as f:
            out = f.read()
        try:
            ascii_text = out.decode("ascii")
        except UnicodeDecodeError as e:
            failures.append(f"{case}: not ASCII at byte {e.start}")
            continue
        # Pure ASCII now, a page that read as UTF-8 by its bytes alone says so.
        want = ('<meta charset="utf-8">' if encoding == "utf-8" else "") + expected
        decoded = html.unescape(ascii_text)
        if decoded != want:
            at = next((i for i, (a, b) in enumerate(zip(decoded, want)) if a != b), min(len(decoded), len(want)))
            failures.append(f"{case}: decodes to {decoded[at:at + 20]!r} where the page has {want[at:at + 20]!r}")
        found = re.findall(r"&[^;]*;", ascii_text)
        if len(found) != sum(c > "\x7f" for c in text) or any(not re.fullmatch(reference, r) for r in found):
            failures.append(f"{case}: references of the wrong kind: {sorted(set(found))}")
        if option == "--all-named":
            for name in {r[1:-1] for r in found}:
                if name not in html.entities.name2codepoint and name not in html5_only:
                    failures.append(f"{case}: &{name}; is no HTML 4.01 name")
                if name in html5_only and html.unescape(f"&{name};") != html5_only[name]:
                    failures.append(f"{case}: &{name}; is not {html5_only[name]}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)

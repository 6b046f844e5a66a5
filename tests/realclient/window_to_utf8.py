#!/usr/bin/python3
"""Moves a copy of a folder of pages to UTF-8 in the real window and undoes
it, driven through the accessibility bus as a user clicks: "Ordner
hinzufügen..." with the folder typed into the folder chooser, "Nach UTF-8
umstellen" on the page "Optionen", "Start !", then "Rückgängig".

After the move every page must be valid UTF-8 and hold the bytes that
`veradiroz-cli to-utf8 -r` writes for the same folder; after the undo every
page must hold its bytes of before, and no file may be left over. Warnings
the window shows (pages that send forms) are read and acknowledged. With
--screenshots the screen is saved after the move and after the undo.

Run inside an X server and a session bus started there:
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \\
      window_to_utf8.py --window PATH --cli PATH --work DIR [--screenshots DIR] FOLDER
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "ui" / "atspi"))
from check_viewer import GLib, find_app, pump, pyatspi, wait_for  # noqa: E402

# A list of thousands of files is thousands of accessible cells: the walk
# never enters lists and tables, whose own interfaces answer what is asked.
LEAVES = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE}


def walk(node):
    yield node
    if node.getRole() in LEAVES:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def named(root, role, name):
    return next((node for node in walk(root) if node.getRole() == role and node.name == name), None)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def press(node):
    node.queryAction().doAction(0)


def text_of(node):
    def one(label):
        if "Text" in pyatspi.listInterfaces(label):
            return label.queryText().getText(0, -1) or label.name
        return label.name
    return "\n".join(one(child) for child in walk(node) if child.getRole() == pyatspi.ROLE_LABEL)


class Window:
    def __init__(self, app):
        self.app = app
        self.warnings = []

    def acknowledge(self):
        """Presses OK on a warning the window shows, and keeps its text."""
        for i in range(self.app.childCount):
            top = self.app.getChildAtIndex(i)
            if top is not None and top.name == "Warnung":
                ok = named(top, pyatspi.ROLE_PUSH_BUTTON, "OK")
                if ok is not None:
                    self.warnings.append(text_of(top))
                    press(ok)
                    wait_for("the warning to close", lambda: self.gone(top))
                    return True
        return False

    @staticmethod
    def gone(top):
        try:
            return not top.getState().contains(pyatspi.STATE_SHOWING)
        except GLib.GError:
            return True

    def until(self, what, condition):
        def step():
            # A box closing, or a list refilled, leaves objects gone while
            # they are read: the next step reads them again.
            try:
                self.acknowledge()
                return condition()
            except GLib.GError:
                return None
        return wait_for(what, step)


def table_rows(app):
    table = named(app, pyatspi.ROLE_TABLE, "Dateien")
    return table.queryTable().nRows if table is not None else -1


def status(app):
    bar = next((node for node in walk(app) if node.getRole() == pyatspi.ROLE_STATUS_BAR), None)
    return text_of(bar) if bar is not None else ""


def screenshot(folder, name):
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(Path(folder) / name)], check=True)


def same_tree(left, right):
    """The names of the files that differ, are missing or are new."""
    compared = filecmp.dircmp(left, right)
    out = compared.left_only + compared.right_only + compared.funny_files
    out += [name for name in compared.common_files if not filecmp.cmp(left / name, right / name, shallow=False)]
    for sub in compared.common_dirs:
        out += [f"{sub}/{name}" for name in same_tree(left / sub, right / sub)]
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("folder")
    args = parser.parse_args()

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    site, pristine, by_cli = work / "site", work / "pristine", work / "cli"
    for copy in (site, pristine, by_cli):
        shutil.copytree(args.folder, copy, symlinks=True)
    subprocess.run([args.cli, "to-utf8", "-r", str(by_cli)], check=True, stderr=subprocess.DEVNULL)
    pages = sum(1 for path in site.rglob("*") if path.is_file())

    env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               XDG_CONFIG_HOME=str(work / "config"))
    window = subprocess.Popen([str(Path(args.window).resolve())], env=env, cwd=work)
    faults = []
    try:
        app = wait_for("the window on the bus", lambda: find_app("veradiroz"))
        ui = Window(app)
        add = ui.until("Ordner hinzufügen...",
                       lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "Ordner hinzufügen..."))
        press(add)

        def chooser():
            for i in range(app.childCount):
                top = app.getChildAtIndex(i)
                if top is not None and top.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER):
                    fields = [n for n in walk(top) if n.getRole() == pyatspi.ROLE_TEXT
                              and n.getState().contains(pyatspi.STATE_EDITABLE)]
                    if fields:
                        return top, fields[0]
            return None

        dialog, field = wait_for("the folder chooser", chooser)
        field.queryEditableText().setTextContents(str(site))
        choose = wait_for("the chooser's button", lambda: next(
            (n for n in walk(dialog) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
             and n.name in ("Auswählen", "Choose", "Öffnen", "Open") and enabled(n)), None))
        press(choose)
        ui.until(f"{pages} files listed", lambda: table_rows(app) == pages)

        options = ui.until("the page Optionen", lambda: named(app, pyatspi.ROLE_PAGE_TAB, "Optionen"))
        files_page = named(app, pyatspi.ROLE_PAGE_TAB, "Dateien")
        press(options)
        radio = ui.until("Nach UTF-8 umstellen", lambda: named(app, pyatspi.ROLE_RADIO_BUTTON, "Nach UTF-8 umstellen"))
        ui.until("the page Optionen shown", lambda: radio.getState().contains(pyatspi.STATE_SHOWING))
        press(radio)
        ui.until("the job chosen", lambda: radio.getState().contains(pyatspi.STATE_CHECKED))
        start = ui.until("Start !", lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "Start !"))
        undo = named(app, pyatspi.ROLE_PUSH_BUTTON, "Rückgängig")
        ui.until("Start ! enabled", lambda: enabled(start))
        press(start)
        ui.until("the move to finish", lambda: enabled(undo) and enabled(start))
        # The warning may come a moment after the buttons.
        ui.until("the warnings read", lambda: True)
        screenshot(args.screenshots, "after-move-optionen.png")
        press(files_page)
        screenshot(args.screenshots, "after-move-dateien.png")
        print(f"after the move: {status(app)!r}")

        moved = sorted(site.rglob("*"))
        for path in moved:
            if path.is_file():
                try:
                    path.read_bytes().decode("utf-8")
                except UnicodeDecodeError as error:
                    faults.append(f"{path.name}: not UTF-8 after the move: {error}")
        unlike_cli = same_tree(by_cli, site)
        if unlike_cli:
            faults.append(f"{len(unlike_cli)} files differ from what to-utf8 -r writes, e.g. {unlike_cli[:5]}")
        print(f"{pages} files, {pages - len(same_tree(pristine, site))} left as they were by the move")

        press(undo)
        ui.until("the undo to finish", lambda: not enabled(undo) and enabled(start))
        ui.until("the warnings read", lambda: True)
        screenshot(args.screenshots, "after-undo-dateien.png")
        print(f"after the undo: {status(app)!r}")
        not_back = same_tree(pristine, site)
        if not_back:
            faults.append(f"{len(not_back)} files not back byte for byte after the undo, e.g. {not_back[:5]}")

        close = ui.until("Schließen", lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "Schließen"))
        press(close)
        window.wait(timeout=120)
    finally:
        if window.poll() is None:
            window.kill()
            window.wait()
    for warning in ui.warnings:
        lines = warning.splitlines()
        print(f"warning shown: {lines[0] if lines else ''!r} ({len(lines)} lines)")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{pages} files moved to UTF-8 and back in the window, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

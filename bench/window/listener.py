#!/usr/bin/python3
"""Listens on the accessibility bus as a screen reader does, so that the
program under test sends its events out rather than to nobody: registers
for every object, window and focus event, asks each event's source for its
name and role (which the program answers on its own thread, as it would a
screen reader) and counts what arrives. Prints the count when stopped
(SIGTERM)."""
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

events = 0


def on_event(event):
    global events
    events += 1
    try:
        event.source.name
        event.source.getRole()
    except Exception:  # the source may be gone by now
        pass


def stop(*_):
    print(f"listener: {events} events", file=sys.stderr)
    sys.stderr.flush()
    pyatspi.Registry.stop()
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
pyatspi.Registry.registerEventListener(on_event, "object", "window", "focus")
print("listener: ready", file=sys.stderr, flush=True)
pyatspi.Registry.start()

"""Reads one program's accessibility tree over AT-SPI, as a screen reader does.

    atspi_tree.py PID

Each line read from standard input asks for the tree once more; the answer is
one line of JSON on standard output: {"windows": [NODE, ...]} with every
window of the program whose process is PID, or {"error": TEXT}. A NODE is
    {"role": "push button", "name": "...", "description": "...",
     "states": ["focusable", ...], "labelledBy": ["...", ...],
     "children": [NODE, ...]}
with the role and state names of AT-SPI. The program must keep answering
the bus meanwhile (a Qt program: run its event loop while it waits).
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# A web page can be large; the tree is cut there rather than never answer.
MAX_NODES = 4000
# How long the program may take to show up on the bus.
APPEAR_SECONDS = 30


def find_application(pid):
    deadline = time.monotonic() + APPEAR_SECONDS
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went away meanwhile
                pass
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def state_names(node):
    states = node.get_state_set()
    names = []
    for value in range(Atspi.StateType.LAST_DEFINED):
        state = Atspi.StateType(value)
        if states.contains(state):
            names.append(state.value_nick)
    return names


def labelled_by(node):
    names = []
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() != Atspi.RelationType.LABELLED_BY:
            continue
        for i in range(relation.get_n_targets()):
            names.append(relation.get_target(i).get_name() or "")
    return names


def describe(node, budget):
    budget[0] -= 1
    entry = {
        "role": node.get_role_name() or "",
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": state_names(node),
        "labelledBy": labelled_by(node),
        "children": [],
    }
    for i in range(node.get_child_count()):
        if budget[0] <= 0:
            break
        try:
            child = node.get_child_at_index(i)
            if child is not None:
                entry["children"].append(describe(child, budget))
        except GLib.Error:
            pass  # an object that went away while the tree was read
    return entry


def main():
    pid = int(sys.argv[1])
    app = None
    for _ in sys.stdin:
        try:
            if app is None:
                app = find_application(pid)
            if app is None:
                answer = {"error": "no application of process %d on the accessibility bus" % pid}
            else:
                # Every answer is read afresh from the program, never from a
                # cache that its events may not have reached yet.
                app.clear_cache()
                budget = [MAX_NODES]
                windows = [app.get_child_at_index(i) for i in range(app.get_child_count())]
                answer = {"windows": [describe(w, budget) for w in windows if w is not None]}
        except Exception as error:  # reported to the test, which fails with it
            answer = {"error": "%s: %s" % (type(error).__name__, error)}
        sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

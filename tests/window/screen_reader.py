#!/usr/bin/python3
# screen_reader.py EDITOR ADMIN: walks the question editor's window as a
# screen reader does, over the accessibility bus (AT-SPI, pyatspi), on a demo
# bank made by ADMIN in a folder of its own: the login dialog answered through
# its button's action; the window a frame named "Form1"; the grid a table with
# a row for each record, its columns named by their titles, its cells' texts
# as shown and the indicator column as row headers; the current cell focused
# and selected, moving with Down and Ctrl+End with a focus event each time;
# the editors named by their fields, editable, showing the current record; the
# picture box named by its field, telling whether it holds a picture; an edit
# made through an editor's accessible text written to the bank on leaving the
# record. Runs on a display and a session bus of its own (with-window-manager.sh
# and with-accessibility-bus.sh); keys are typed with xdotool.

import os
import sqlite3
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

EDITOR, ADMIN = sys.argv[1], sys.argv[2]
COLUMNS = ["#", "Запитання", "А", "Б", "В", "Г", "Відповідь", "Малюнок"]
OPTIONS = ["А", "Б", "В", "Г"]
failures = []


def check(ok, what):
    print(("PASS   : " if ok else "FAIL!  : ") + what)
    if not ok:
        failures.append(what)
    return ok


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        try:
            value = condition()
        except Exception:  # the tree is still being built
            value = None
        if value:
            return value
        time.sleep(0.05)
    return None


def states(accessible):
    return set(accessible.getState().getStates())


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def find(accessible, predicate, depth=8):
    if predicate(accessible):
        return accessible
    if depth == 0 or accessible.childCount > 64:
        return None
    for child in children(accessible):
        found = child and find(child, predicate, depth - 1)
        if found:
            return found
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app and app.name.lower() == "quizbank":
            return app
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def bank_rows(path):
    with sqlite3.connect("file:" + path + "?mode=ro", uri=True) as db:
        return db.execute('SELECT "#", "Запитання", "А", "Б", "В", "Г", "Відповідь", "Малюнок" IS NOT NULL '
                          'FROM "Одна відповідь" ORDER BY "#"').fetchall()


def main():
    home = tempfile.mkdtemp(prefix="quizbank-a11y-")
    env = dict(os.environ, XDG_DATA_HOME=home, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    subprocess.run([ADMIN, "create", "--demo"], env=env, check=True, stdout=subprocess.DEVNULL)
    bank = os.path.join(home, "quizbank", "Питання.mdb")
    rows = bank_rows(bank)

    focused = []

    def on_focus(event):
        if event.detail1 == 1:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    editor = subprocess.Popen([EDITOR], env=env)
    try:
        # The login, through the dialog's own button.
        dialog = wait_for(lambda: find(application(), lambda a: a.getRoleName() == "dialog"))
        if not check(dialog is not None and dialog.name == "Database Login", "the login dialog is there"):
            return
        ok = find(dialog, lambda a: a.getRoleName() == "push button" and a.name == "OK")
        ok.queryAction().doAction(0)

        frame = wait_for(lambda: find(application(), lambda a: a.getRoleName() == "frame" and a.name == "Form1"))
        if not check(frame is not None, "the window is a frame named Form1"):
            return
        table_object = wait_for(lambda: find(frame, lambda a: a.getRoleName() == "table"))
        if not check(table_object is not None, "the grid is a table"):
            return
        table = table_object.queryTable()

        # Size, headers, cells as shown.
        check(table.nRows == len(rows), "a row for each record: %d" % table.nRows)
        check(table.nColumns == len(COLUMNS), "a column for each grid column: %d" % table.nColumns)
        headers = [table.getColumnHeader(c).name for c in range(table.nColumns)]
        check(headers == COLUMNS, "the columns are named by their titles: %s" % headers)
        check([table.getRowHeader(r).name for r in range(table.nRows)] == [str(r + 1) for r in range(len(rows))],
              "the indicator column's row headers number the rows")
        for r in (0, len(rows) - 1):
            shown = [table.getAccessibleAt(r, c).name for c in range(7)]
            want = [str(rows[r][0]), "(MEMO)", *rows[r][2:7]]
            check(shown == want, "row %d's cells read as shown: %s" % (r + 1, shown))

        def current():
            for r in range(table.nRows):
                cell = table.getAccessibleAt(r, 0)
                if pyatspi.STATE_SELECTED in states(cell) and pyatspi.STATE_FOCUSED in states(cell):
                    return r
            return None

        check(wait_for(lambda: current() == 0), "the first record's cell is focused and selected")

        def editors():
            found = {}
            for name in ["Запитання", *OPTIONS]:
                found[name] = find(frame, lambda a, n=name: a.getRoleName() == "text" and a.name == n)
            return found if all(found.values()) else None

        memos = wait_for(editors)
        if not check(memos is not None, "the five editors are named Запитання, А, Б, В, Г"):
            return
        check(all(pyatspi.STATE_EDITABLE in states(m) and pyatspi.STATE_READ_ONLY not in states(m)
                  for m in memos.values()), "the editors are editable before any editing")

        def texts():
            return {name: memo.queryText().getText(0, -1) for name, memo in memos.items()}

        # Down: the next record, told with a focus event on its cell.
        del focused[:]
        key("Down")
        check(wait_for(lambda: current() == 1), "Down moves the current cell to the second record")
        check(wait_for(lambda: any(a.getRoleName() == "table cell" and a.name == str(rows[1][0]) for a in focused)),
              "Down sends a focus event for the second record's cell")
        want = {"Запитання": rows[1][1], **{o: rows[1][2 + i] for i, o in enumerate(OPTIONS)}}
        check(wait_for(lambda: texts() == want), "the editors show the second record: %s" % texts())

        # Ctrl+End: the last record; its picture is in the picture box.
        del focused[:]
        key("ctrl+End")
        last = len(rows) - 1
        check(wait_for(lambda: current() == last), "Ctrl+End moves the current cell to the last record")
        check(wait_for(lambda: any(a.getRoleName() == "table cell" and a.name == str(rows[last][0]) for a in focused)),
              "Ctrl+End sends a focus event for the last record's cell")
        picture = find(frame, lambda a: a.getRoleName() == "image")
        check(picture is not None and picture.name == "Малюнок", "the picture box is named by its field")
        if rows[last][7]:
            check(wait_for(lambda: picture.description.startswith("Picture, ")),
                  "the picture box tells it holds a picture: %r" % picture.description)
        action = picture.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("Press" in names, "the picture box offers its import as an action: %s" % names)

        # An edit through the accessible text, written on leaving the record.
        key("Up")
        check(wait_for(lambda: current() == last - 1), "Up moves back one record")
        wanted = "Відповідь, вписана з читача екрана"
        option = memos["Б"]
        option.queryEditableText().setTextContents(wanted)
        check(wait_for(lambda: option.queryText().getText(0, -1) == wanted), "the editor takes the tool's text")
        check(bank_rows(bank)[last - 1][3] == rows[last - 1][3], "nothing is written before leaving the record")
        key("Up")
        check(wait_for(lambda: bank_rows(bank)[last - 1][3] == wanted), "leaving the record writes the edit")
    finally:
        editor.terminate()
        try:
            editor.wait(10)
        except subprocess.TimeoutExpired:
            editor.kill()
            editor.wait()


main()
print("Totals: %d failed" % len(failures))
sys.exit(1 if failures else 0)

#!/usr/bin/python3
# kept_typing.py EDITOR ADMIN: the built editor, on a virtual display with a
# window manager (with-window-manager.sh), keeps typing that SIGTERM cannot
# write and offers it back. A demo bank made by ADMIN in a data folder of its
# own: the login answered, text typed at the end of the question editor,
# another program holding the bank's write lock, SIGTERM: exit status 1,
# standard error says why and names the file kept (mode 0600). The next
# start offers it in the box "Unwritten Record"; Enter (Yes) puts the text
# back into the record, and SIGTERM then writes it. Keys and clicks are
# typed with xdotool.

import os
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

EDITOR, ADMIN = sys.argv[1], sys.argv[2]
TYPED = " kept"
failures = []


def check(ok, what):
    print(("PASS   : " if ok else "FAIL!  : ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def window(name, seconds=30):
    """The id of the visible window of that title, or None after that long.
    Asked again until then: a search that meets a window closing under it
    (the login dialog going as the main window comes) ends with an X error
    and finds nothing."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                                 capture_output=True, text=True, timeout=seconds).stdout.split()
        except subprocess.TimeoutExpired:
            out = []
        if out:
            return out[0]
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def press(win, *keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def question1(bank):
    with sqlite3.connect("file:" + bank + "?mode=ro", uri=True) as db:
        return db.execute('SELECT "Запитання" FROM "Одна відповідь" ORDER BY "#" LIMIT 1').fetchone()[0]


def log_in():
    login = window("Database Login")
    if not check(login is not None, "the login dialog is there"):
        return False
    press(login, "Return")
    return True


def end(editor, seconds=30):
    editor.send_signal(signal.SIGTERM)
    try:
        out, err = editor.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        editor.kill()
        out, err = editor.communicate()
    return editor.returncode, err


def main(home):
    state = os.path.join(home, "state")
    env = dict(os.environ, XDG_DATA_HOME=home, XDG_STATE_HOME=state)
    subprocess.run([ADMIN, "create", "--demo"], env=env, check=True, stdout=subprocess.DEVNULL)
    bank = os.path.join(home, "quizbank", "Питання.mdb")
    before = question1(bank)

    editor = subprocess.Popen([EDITOR], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if not log_in():
        editor.kill()
        return
    form = window("Form1")
    if not check(form is not None, "the window is there"):
        editor.kill()
        return
    # A click into the question's editor (under the grid's question column),
    # then the typing at its end.
    subprocess.run(["xdotool", "windowactivate", "--sync", form, "mousemove", "--window", form, "150", "280", "click", "1"],
                   check=True)
    press(form, "ctrl+End")
    subprocess.run(["xdotool", "type", "--delay", "20", TYPED], check=True)
    time.sleep(0.5)

    # Another program holds the bank's write lock past the busy timeout.
    other = sqlite3.connect(bank, isolation_level=None)
    other.execute("BEGIN EXCLUSIVE")
    status, err = end(editor)
    other.execute("ROLLBACK")
    other.close()
    check(status == 1, "SIGTERM with the bank locked ends with exit status 1 (%s)" % status)
    check("The current record was not written: Could not update; currently locked." in err,
          "standard error says the record was not written: %r" % err)
    folder = os.path.join(state, "quizbank")
    files = os.listdir(folder) if os.path.isdir(folder) else []
    if not check(len(files) == 1, "one file keeps the typing: %s" % files):
        return
    kept = os.path.join(folder, files[0])
    check('The typed values were kept in "%s"' % kept in err, "standard error names it")
    check(stat.S_IMODE(os.stat(kept).st_mode) == 0o600, "it is its owner's only")
    check(question1(bank) == before, "the bank holds the question as it was")

    # The next start offers it back; Enter takes the default, Yes.
    editor = subprocess.Popen([EDITOR], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if not log_in():
        editor.kill()
        return
    box = window("Unwritten Record")
    if not check(box is not None, "the box \"Unwritten Record\" comes"):
        editor.kill()
        return
    press(box, "Return")
    time.sleep(0.5)
    check(window("Unwritten Record", 2) is None, "the box is gone")
    check(not os.path.exists(kept), "the file is gone")
    status, err = end(editor)
    check(status == 0, "the second SIGTERM ends with exit status 0 (%s): %r" % (status, err))
    check(question1(bank) == before + TYPED, "the typing put back is written: %r" % question1(bank))


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="quizbank-kept-") as folder:
        main(folder)
    print("Totals: %d failed" % len(failures))
    sys.exit(1 if failures else 0)

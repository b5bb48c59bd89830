#!/usr/bin/python3
"""The editor as a screen reader sees it: the real program, read through AT-SPI (the accessibility
bus that Orca reads) and driven with real keys.

Runs inside an X server and a D-Bus session of its own:
    tests/support/with-xvfb.sh -- dbus-run-session -- accessibility_test.py ADMIN_EDITOR_PROGRAM ADMINDB_PROGRAM

With ADMIN_TEST_LANGUAGE naming a language other than English (and the user's language set to it
in the environment), every name the screen reader hears is expected as that language's catalog has
it: the compiled catalog installed beside the program, read here with Python's own gettext.
"""

import gettext
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import pyatspi
from gi.repository import GLib

EDITOR = None  # set from the command line
ADMINDB = None
T = gettext.NullTranslations().gettext  # the catalog's text for a source text


def translated(source):
    """A source text as the window shows it: translated, its mnemonic marker left out."""
    return T(source).replace("&", "")


def history_title_start():
    """What the history window's title begins with, before the file's name."""
    return T('History of "%s"').split("%s")[0]


def mnemonic(source):
    """The key that presses a button, as the catalog gives it."""
    text = T(source)
    return text[text.index("&") + 1].lower()

NAMES = ["Alice", "Bob", "Carol"]
GRANTED = {"Alice": [1, 4]}  # permissions by catalogue index; the others hold none
PERMISSIONS = [
    "getposition", "kick", "ban", "ipban", "hostban", "banipmask", "banhostmask", "showid", "showip",
    "showhostname", "mute", "kill", "observe", "lockobserve", "weaponban", "grenadeban", "lockserver",
    "nextlevel", "prevlevel", "restart", "forceverify", "lifecycle", "queen", "exosuit", "maskloss",
    "friendlyfire", "popupnames", "locationdamage", "classweapons", "showcity", "cityban",
]
RECORD_SIZE = 98


def record(name):
    granted = GRANTED.get(name, [])
    permissions = bytes(1 if p in granted else 0 for p in range(31))
    return name.encode("cp1252").ljust(21, b"\0") + b"\0" * 25 + b"\0" * 21 + permissions


def admindb(names):
    return struct.pack("<i", len(names)) + b"".join(record(n) for n in names)


def names_in(data):
    count = struct.unpack_from("<i", data)[0]
    return [data[4 + i * RECORD_SIZE:4 + i * RECORD_SIZE + 21].split(b"\0")[0].decode("cp1252")
            for i in range(count)]


def read_names(path):
    with open(path, "rb") as f:
        return names_in(f.read())


def pump(seconds):
    """Lets AT-SPI events arrive for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def wait_for(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if predicate():
                return True
        except Exception:  # an object may go away while it is read
            pass
        pump(0.05)
    return predicate()


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def relation_targets(acc, relation_type):
    for relation in acc.getRelationSet():
        if relation.getRelationType() == relation_type:
            return [relation.getTarget(i) for i in range(relation.getNTargets())]
    return []


def key(*keys):
    """Real key presses, sent to the window with the input focus."""
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)
    pump(0.5)  # a button pressed by its Alt+ key is clicked a quarter of a second later


class ScreenReaderView(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="admin-editor-a11y-")
        with open(os.path.join(self.dir, "admindb"), "wb") as f:
            f.write(admindb(NAMES))
        self.events = []
        self.listener = lambda event: self.events.append(
            (event.type, event.source.name if event.source else None, event.detail1))
        pyatspi.Registry.registerEventListener(
            self.listener, "object:state-changed:selected", "object:selection-changed",
            "object:state-changed:focused", "object:active-descendant-changed",
            "object:state-changed:checked")
        self.editor = subprocess.Popen([EDITOR], cwd=self.dir)
        self.assertTrue(wait_for(lambda: self.frame() is not None, 30), "no frame on the accessibility bus")
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.editor.pid)],
                                check=True, capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        self.main_window = window
        pump(0.3)

    def tearDown(self):
        pyatspi.Registry.deregisterEventListener(
            self.listener, "object:state-changed:selected", "object:selection-changed",
            "object:state-changed:focused", "object:active-descendant-changed",
            "object:state-changed:checked")
        self.editor.terminate()
        self.editor.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def frame(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.get_process_id() != self.editor.pid:
                continue
            for j in range(app.childCount):
                child = app.getChildAtIndex(j)
                if child is not None and child.getRoleName() == "frame" and child.name == translated("Admin Editor"):
                    return child
        return None

    def history_dialog(self):
        frame = self.frame()
        app = frame.parent if frame is not None else None
        for j in range(app.childCount if app is not None else 0):
            child = app.getChildAtIndex(j)
            # GTK shows wxWidgets' dialog as a frame of its own.
            if child is not None and child.getRoleName() in ("dialog", "frame") \
                    and child.name.startswith(history_title_start()):
                return child
        return None

    def find(self, role, name=None, within=None):
        found = [a for a in walk(within or self.frame())
                 if a.getRoleName() == role and (name is None or a.name == name)]
        self.assertEqual(len(found), 1, f"{role} {name!r}: {[a.name for a in found]}")
        return found[0]

    def admin_list(self):
        return self.find("list", translated("Administrators"))

    def rows(self):
        lst = self.admin_list()
        return [lst.getChildAtIndex(i) for i in range(lst.childCount)]

    def selected_names(self):
        return [row.name for row in self.rows() if "selected" in states(row)]

    def field_text(self, role, name):
        text = self.find(role, name).queryText()
        return text.getText(0, text.characterCount)

    def test_fields_are_named_by_their_labels(self):
        for role, name in [("text", translated("name")), ("text", translated("id")),
                           ("password text", translated("password"))]:
            with self.subTest(field=name):
                field = self.find(role, name)
                label = self.find("label", name)
                self.assertEqual([t.name for t in relation_targets(field, pyatspi.RELATION_LABELLED_BY)], [name])
                self.assertEqual(relation_targets(label, pyatspi.RELATION_LABEL_FOR), [field])
                # Nothing selected: the field takes no input, and says so.
                self.assertNotIn("enabled", states(field))
        for button in [translated("&Add"), translated("&Write to file"), translated("&Close")]:
            with self.subTest(button=button):
                self.assertEqual(relation_targets(self.find("push button", button), pyatspi.RELATION_LABELLED_BY),
                                 [], "no label claims a button")

    def test_list_rows_names_and_selection_follow_the_keys(self):
        lst = self.admin_list()
        self.assertEqual([row.getRoleName() for row in self.rows()], ["list item"] * 3)
        self.assertEqual([row.name for row in self.rows()], NAMES)
        self.assertEqual(self.selected_names(), [])
        self.assertEqual(lst.querySelection().nSelectedChildren, 0)
        self.assertIn("focused", states(lst), "the start-up focus is in the list")
        self.assertTrue(all("showing" in states(row) for row in self.rows()))

        self.events.clear()
        key("Down")
        self.assertTrue(wait_for(lambda: self.selected_names() == ["Alice"]), self.selected_names())
        self.assertEqual(lst.querySelection().getSelectedChild(0).name, "Alice")
        self.assertIn("focused", states(self.rows()[0]))
        self.assertTrue(wait_for(lambda: ("object:state-changed:selected", "Alice", 1) in self.events), self.events)
        self.assertIn(("object:selection-changed", translated("Administrators"), 0), self.events)
        self.assertEqual(self.field_text("text", translated("name")), "Alice")
        self.assertIn("enabled", states(self.find("text", translated("name"))))

        self.events.clear()
        key("Down")
        self.assertTrue(wait_for(lambda: self.selected_names() == ["Bob"]), self.selected_names())
        self.assertTrue(wait_for(lambda: ("object:state-changed:selected", "Bob", 1) in self.events), self.events)
        self.assertIn(("object:state-changed:selected", "Alice", 0), self.events)
        self.assertIn(("object:active-descendant-changed", translated("Administrators"), 1), self.events)

        # A row found by typing the start of its name is read out as one reached with the arrows.
        self.events.clear()
        key("c")
        self.assertTrue(wait_for(lambda: self.selected_names() == ["Carol"]), self.selected_names())
        self.assertIn("focused", states(self.rows()[2]))
        self.assertTrue(wait_for(lambda: ("object:active-descendant-changed", translated("Administrators"), 2)
                                 in self.events),
                        self.events)

    def permissions(self):
        lst = self.find("list", translated("Permissions"))
        return [lst.getChildAtIndex(i) for i in range(lst.childCount)]

    def checked_names(self):
        return [item.name for item in self.permissions() if "checked" in states(item)]

    def test_permissions_are_named_check_boxes_whose_changes_are_announced(self):
        items = self.permissions()
        self.assertEqual([item.name for item in items], PERMISSIONS)
        self.assertEqual({item.getRoleName() for item in items}, {"check box"})
        self.assertEqual([item.childCount for item in items], [0] * 31, "one object per permission")
        self.assertTrue(all("checkable" in states(item) for item in items))
        self.assertEqual(self.checked_names(), [])
        # Nothing selected: the permissions take no input, and say so.
        self.assertNotIn("enabled", states(items[0]))

        # Selecting an admin shows its permissions, and each change of a check mark is announced.
        self.events.clear()
        key("Down")
        self.assertTrue(wait_for(lambda: self.checked_names() == ["kick", "hostban"]), self.checked_names())
        self.assertIn("enabled", states(self.permissions()[0]))
        self.assertTrue(wait_for(lambda: ("object:state-changed:checked", "hostban", 1) in self.events), self.events)
        self.assertIn(("object:state-changed:checked", "kick", 1), self.events)

        # Space in the list ticks the focused permission, the first one when the list is entered.
        key("Tab", "Tab", "Tab", "Tab")
        lst = self.find("list", translated("Permissions"))
        self.assertTrue(wait_for(lambda: "focused" in states(lst)), states(lst))
        self.events.clear()
        key("space")
        self.assertTrue(wait_for(lambda: "getposition" in self.checked_names()), self.checked_names())
        self.assertTrue(wait_for(lambda: ("object:state-changed:checked", "getposition", 1) in self.events),
                        self.events)

        key("Down", "space")
        self.assertTrue(wait_for(lambda: self.checked_names() == ["getposition", "hostban"]), self.checked_names())
        self.assertTrue(wait_for(lambda: ("object:state-changed:checked", "kick", 0) in self.events), self.events)
        self.assertIn("focused", states(self.permissions()[1]))
        self.assertIn(("object:active-descendant-changed", translated("Permissions"), 1), self.events)

    def press(self, source):
        """Presses a button by its mnemonic; one the test's keyboard cannot type (a Cyrillic letter
        on its US keymap) is pressed through the button's action, as a screen reader does."""
        letter = mnemonic(source)
        if letter.isascii():
            key("alt+" + letter)
        else:
            self.find("push button", translated(source)).queryAction().doAction(0)
            pump(0.5)

    def open_without_waiting(self, source):
        """Presses a button that opens a modal window: by its mnemonic, or by the keyboard's focus and
        Space where the keymap cannot type it (its action would wait for the window to close)."""
        letter = mnemonic(source)
        if letter.isascii():
            key("alt+" + letter)
        else:
            self.find("push button", translated(source)).queryComponent().grabFocus()
            pump(0.3)
            key("space")

    def test_added_admin_is_named_as_typed_and_written(self):
        self.press("&Add")
        self.assertTrue(wait_for(lambda: len(self.rows()) == 4), [r.name for r in self.rows()])
        self.assertEqual(self.selected_names(), ["New"])
        name = self.find("text", translated("name"))
        self.assertTrue(wait_for(lambda: "focused" in states(name)), states(name))

        key("Z", "o", "e")
        self.assertTrue(wait_for(lambda: self.rows()[3].name == "Zoe"), [r.name for r in self.rows()])
        self.press("&Write to file")
        path = os.path.join(self.dir, "admindb")
        self.assertTrue(wait_for(lambda: read_names(path) == NAMES + ["Zoe"]))

        self.press("&Delete")
        self.assertTrue(wait_for(lambda: [r.name for r in self.rows()] == NAMES), [r.name for r in self.rows()])
        self.assertEqual(self.selected_names(), ["Carol"])

    def test_history_dialog_names_its_rows_text_and_buttons(self):
        for args in (["set", "Bob", "--grant", "kick", "--reason", "bob kicks too"],
                     ["add", "Dave", "--reason", "new moderator"]):
            subprocess.run([ADMINDB, *args], cwd=self.dir, check=True, capture_output=True)
        self.open_without_waiting("&History...")
        self.assertTrue(wait_for(lambda: self.history_dialog() is not None), "no history dialog")
        dialog = self.history_dialog()
        # Xvfb has no window manager to give the new window the keyboard, as a desktop would.
        # The editor's visible window that is not its main one (found by its process, as its
        # title is in the user's language).
        def dialog_window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.editor.pid)],
                                   capture_output=True, text=True).stdout.split()
            return [w for w in found if w != self.main_window]
        self.assertTrue(wait_for(lambda: dialog_window()), "the history window is not shown")
        window = dialog_window()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        pump(0.3)
        versions = self.find("list", translated("Versions"), dialog)
        rows = lambda: [versions.getChildAtIndex(i) for i in range(versions.childCount)]
        self.assertTrue(wait_for(lambda: len(rows()) == 2), [r.name for r in rows()])
        self.assertEqual([r.getRoleName() for r in rows()], ["list item"] * 2)
        # A row is read whole: the version, who wrote it, the command, the reason, what it changed.
        self.assertTrue(rows()[0].name.startswith("@1, "), rows()[0].name)
        self.assertIn("admindb add, new moderator, added \"Dave\"", rows()[0].name)
        self.assertIn("admindb set, bob kicks too, changed \"Bob\": permissions granted kick", rows()[1].name)
        self.assertIn("selected", states(rows()[0]))
        self.assertTrue(wait_for(lambda: "focused" in states(versions)), states(versions))

        changes = self.find("text", translated("Changes"), dialog)
        self.assertNotIn("editable", states(changes))
        text = lambda: changes.queryText().getText(0, changes.queryText().characterCount)
        self.assertIn("removed  \"Dave\" (was #4)", text())
        for button in ["&Restore", "&Close"]:
            with self.subTest(button=button):
                self.assertIn("enabled", states(self.find("push button", translated(button), dialog)))
        self.find("check box", translated("&Only changes of the selected admin"), dialog)

        self.events.clear()
        key("Down")
        self.assertTrue(wait_for(lambda: "selected" in states(rows()[1])), [states(r) for r in rows()])
        self.assertTrue(wait_for(lambda: ("object:state-changed:selected", rows()[1].name, 1) in self.events),
                        self.events)
        self.assertIn(("object:active-descendant-changed", translated("Versions"), 1), self.events)
        self.assertTrue(wait_for(lambda: "revoked kick" in text()), text())

        key("Escape")
        self.assertTrue(wait_for(lambda: self.history_dialog() is None), "Esc closes the dialog")
        self.assertEqual(read_names(os.path.join(self.dir, "admindb")), NAMES + ["Dave"])


if __name__ == "__main__":
    # pyatspi's own calls of deprecated libatspi names are not this test's concern.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    EDITOR = os.path.abspath(sys.argv.pop(1))
    ADMINDB = os.path.abspath(sys.argv.pop(1))
    language = os.environ.get("ADMIN_TEST_LANGUAGE", "en")
    if language != "en":
        catalogs = os.path.join(os.path.dirname(EDITOR), os.pardir, "share", "locale")
        T = gettext.translation("admin-editor", catalogs, languages=[language]).gettext
        if T("&Add") == "&Add":
            sys.exit(f"the {language} catalog in {catalogs} does not translate the window")
    unittest.main(verbosity=2)

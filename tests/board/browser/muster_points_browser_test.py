#!/usr/bin/python3
"""The board's muster points in a real browser, on a phone-sized window: the device silent past
its threshold named at the top, a punch at a muster point's reader turning the person's card safe
"by reader <name>" with the flag of another group's point, and the downloaded roll call said to be
out of date once that mark changed it.

The site, the programs and the browser are those of board_browser_test.py; the settings gain a
muster point (the Office Door's key 1, the Office group's, so the site's Production people are
flagged there) and a silent threshold of 10 minutes before the board starts.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_browser_test as board  # noqa: E402  (the shared site, programs and browser)


class MusterPointPrograms(board.Programs):
    def start_board(self):
        if not getattr(self, "points_set", False):
            self.run("muster-points", "add", "541531002", "--key", "1", "--group", "Office")
            self.run("settings", "set", "device-silent-minutes", "10")
            self.points_set = True
        super().start_board()


def setUpModule():
    board.PROGRAMS = MusterPointPrograms()


def tearDownModule():
    if board.PROGRAMS:
        board.PROGRAMS.stop()


NOTES_SCRIPT = """
return Array.from(document.querySelectorAll("#device-notes li")).map((item) => item.textContent);
"""

FLAG_SCRIPT = """
const [name] = arguments;
const item = Array.from(document.querySelectorAll(".person"))
  .find((item) => item.querySelector(".name").textContent === name);
const flag = item && item.querySelector(".wrong-point");
return flag && !flag.hidden ? flag.textContent : "";
"""


# The page's clock, as the phone's language writes it ("08:25", "08:25 AM").
CLOCK = r"\d\d:\d\d(:\d\d)?( [AP]M)?"


class MusterPointsTest(unittest.TestCase):
    # The browsers of board_browser_test.py, checked for script errors at the end.
    setUp = board.BoardTest.setUp
    tearDown = board.BoardTest.tearDown
    open = board.BoardTest.open

    def test_a_reader_marks_safe_flags_another_groups_point_and_dates_the_roll_call(self):
        anna = self.open()
        board.log_in(anna, "anna")
        # Main Entrance's last punch was 20 minutes ago; the Office Door's 5.
        board.wait_for(anna, lambda: anna.execute_script(NOTES_SCRIPT) ==
                       ["Main Entrance: nothing for 20 min"],
                       message="the silent device is not named: %r" %
                       anna.execute_script(NOTES_SCRIPT))
        self.assertTrue(anna.find_element(board.By.ID, "device-notes").is_displayed())

        board.ensure_muster(anna)
        note = anna.find_element(board.By.ID, "roll-call-note")
        self.assertFalse(note.is_displayed())
        status, _ = board.fetch(anna, "GET", "/api/rollcall.csv")
        self.assertEqual(status, 200)
        board.wait_for(anna, note.is_displayed, message="the download is not noted")
        self.assertRegex(note.text, "^Roll call saved at " + CLOCK + "$")

        # Ana (Production) badges at the Office's point.
        ana = board.name_of("2")
        board.PROGRAMS.simulator_control(
            "/control/punch", '{"device_id":"541531002","user_id":"2","tna_key":1}')
        board.wait_for(anna, lambda: board.part_of(anna, ana) == "accounted",
                       message="the reader's punch did not mark Ana safe")
        self.assertRegex(board.status_line(anna, ana),
                         "^Safe, marked by reader Office Door at " + CLOCK + "$")
        self.assertEqual(anna.execute_script(FLAG_SCRIPT, ana),
                         "⚑ At Office Door, another group's muster point")
        board.wait_for(anna, lambda: note.text.endswith(" is out of date"),
                       message="the saved roll call is not said out of date: %r" % note.text)
        self.assertRegex(note.text, "^Roll call saved at " + CLOCK + " is out of date$")
        # Nobody else carries a flag, and nothing runs off a phone's width.
        for userid in ("4", "5", "6", "8"):
            self.assertEqual(anna.execute_script(FLAG_SCRIPT, board.name_of(userid)), "")
        self.assertLessEqual(anna.execute_script(
            "return document.documentElement.scrollWidth"), 390)
        board.screenshot(anna, "board_muster_points.png")
        folder = os.environ.get("QUILLMERE_BOARD_SCREENSHOTS")
        if folder:
            anna.execute_script("""
              Array.from(document.querySelectorAll(".person"))
                .find((item) => item.querySelector(".wrong-point:not([hidden])"))
                .scrollIntoView();""")
            anna.save_screenshot(os.path.join(folder, "board_reader_mark.png"))


if __name__ == "__main__":
    board.run_tests()

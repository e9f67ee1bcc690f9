#!/usr/bin/python3
"""The warden's board in a real browser: Debian's chromium driven by chromium-driver.

The tests start bs2sim (a small site whose punches they write themselves, dated minutes ago) and
`quillmere-cli serve` on free loopback ports with a scratch settings folder, then use the board
as wardens do, on a phone-sized window (390x844).

Environment: QUILLMERE_CLI and QUILLMERE_BS2SIM name the programs; QUILLMERE_BOARD_SCREENSHOTS, when
set, names a folder where the tests save pictures of the page. Without chromium the tests are
skipped (exit code 77, which CTest reports as skipped) with a message saying so; chromium without
its driver or selenium is a failure.
"""

import datetime
import json
import os
import re
import shutil
import signal
import sqlite3
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from browser_support import browser, free_port, run_tests

try:
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:  # run_tests() says what is missing
    pass

PASSWORDS = {"ada": "ada-board-password", "anna": "anna-board-password",
             "ben": "ben-board-password", "vera": "vera-board-password"}
# The first account must be an admin.
ROLES = {"ada": "admin", "anna": "warden", "ben": "warden", "vera": "viewer"}
WAIT = 20  # seconds a page may take to show what the server already holds


# --- The site ---------------------------------------------------------------------------------

def iso(minutes_ago):
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=minutes_ago)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


# Each user's punches as (device, key, minutes ago); key 1 is "in", key 2 "out".
PUNCHES = {
    "2": ("Ana Puig", [("541531001", 1, 180)]),
    "3": ("Bernat Vidal", [("541531001", 1, 120), ("541531001", 2, 60)]),
    "4": ("Carla Núñez", [("541531002", 1, 50)]),
    "5": ("David O'Brien", [("541531001", 1, 170), ("541531002", 1, 30)]),
    "6": ("Elena \"Lena\" Ruiz", [("541531001", 1, 20)]),
    "7": ("Ferran Soler", [("541531002", 2, 10)]),
    "8": ("Gemma Font", [("541531002", 1, 5)]),
    "9": ("Hugo Mas", []),
}
ZONE_OF_DEVICE = {"541531001": "Plant#Hall", "541531002": "Offices"}


def site_fixture():
    events = []
    for userid, (_, punches) in PUNCHES.items():
        for device, key, minutes in punches:
            events.append({"datetime": iso(minutes), "device_id": device, "user_id": userid,
                           "event_type_id": 4865, "tna_key": key})
    events.sort(key=lambda event: event["datetime"])
    for number, event in enumerate(events, 1):
        event["id"] = number

    def device(device_id, name):
        zone = ZONE_OF_DEVICE[device_id]
        return {"id": device_id, "name": name,
                "device_type_id": {"id": 8, "name": "BioStation 2"}, "status": 1,
                "tna": {"mode": "1", "required": False, "fixed_code": 1,
                        "tna_keys": [{"enabled": True, "label": "In"},
                                     {"enabled": True, "label": "Out"}]},
                "keys": {"1": {"clock": "in", "zone": zone}, "2": {"clock": "out", "zone": zone}}}

    return {
        "user_groups": [{"id": "1", "name": "All Users"},
                        {"id": "1001", "name": "Production", "parent_id": "1"}],
        "users": [{"user_id": userid, "name": name, "user_group_id": "1001"}
                  for userid, (name, _) in PUNCHES.items()],
        "zones": ["Plant", "Plant#Hall", "Offices"],
        "devices": [device("541531001", "Main Entrance"), device("541531002", "Office Door")],
        "events": events,
    }


def inside_now():
    """userid -> zone of everyone whose latest punch is an "in" one: who the site says is inside."""
    inside = {}
    for userid, (_, punches) in PUNCHES.items():
        if punches:
            device, key, _ = min(punches, key=lambda punch: punch[2])
            if key == 1:
                inside[userid] = ZONE_OF_DEVICE[device]
    return inside


def name_of(userid):
    return PUNCHES[userid][0]


# --- The programs ------------------------------------------------------------------------------

class Programs:
    """bs2sim and the board's server, in a scratch folder."""

    def __init__(self):
        self.simulator = self.board = self.drain = None
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="qm-board-browser-")
        self.env = dict(os.environ, QUILLMERE_CONFIG_DIR=os.path.join(self.folder, "config"),
                        TZ="Europe/Madrid")
        self.cli = os.environ["QUILLMERE_CLI"]
        fixture = os.path.join(self.folder, "site.json")
        with open(fixture, "w", encoding="utf-8") as out:
            json.dump(site_fixture(), out)
        reg = os.path.join(self.folder, "site.reg")
        self.simulator = subprocess.Popen(
            [os.environ["QUILLMERE_BS2SIM"], "--fixture", fixture, "--stream", "--control",
             "--write-site-settings", reg],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.simulator.stdout.readline()
        match = re.match(r"listening on (http://127\.0\.0\.1:(\d+))", first)
        if not match:
            raise RuntimeError(f"bs2sim said {first!r}")
        self.simulator_url = match.group(1)
        self.run("settings", "import", reg)
        self.run("login-test", "--protocol", "http", "--ip", "127.0.0.1", "--port",
                 match.group(2), "--user", "admin", stdin="admin\n")
        for account, role in ROLES.items():
            self.run("wardens", "add", account, "--role", role, stdin=PASSWORDS[account] + "\n")
        self.port = free_port()
        self.start_board()

    def run(self, *args, stdin=""):
        done = subprocess.run([self.cli, *args], input=stdin, env=self.env, text=True,
                              capture_output=True, timeout=120, check=False)
        if done.returncode != 0:
            raise RuntimeError(f"quillmere-cli {' '.join(args)}: {done.stderr}")
        return done.stdout

    def start_board(self):
        self.board = subprocess.Popen(
            [self.cli, "serve", "--listen", f"127.0.0.1:{self.port}"], env=self.env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.url = f"https://127.0.0.1:{self.port}"
        # The server prints its address once it listens; what it prints after is read away.
        for line in self.board.stdout:
            if self.url in line:
                break
        else:
            raise RuntimeError("quillmere-cli serve ended without listening")
        self.drain = threading.Thread(target=self.board.stdout.read, daemon=True)
        self.drain.start()

    def kill_board(self):
        self.board.send_signal(signal.SIGKILL)
        self.board.wait()
        self.drain.join(timeout=10)
        self.board.stdout.close()

    def simulator_control(self, path, body=None, method="POST"):
        request = urllib.request.Request(self.simulator_url + path, method=method,
                                         data=None if body is None else body.encode())
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.read().decode()

    def stop(self):
        for process in (self.board, self.simulator):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process is self.board and self.drain:
                self.drain.join(timeout=10)
            if process:
                process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


PROGRAMS = None


def setUpModule():
    global PROGRAMS
    PROGRAMS = Programs()


def tearDownModule():
    if PROGRAMS:
        PROGRAMS.stop()


# --- The browser -------------------------------------------------------------------------------

def wait_for(driver, condition, timeout=WAIT, message=""):
    return WebDriverWait(driver, timeout, poll_frequency=0.05).until(
        lambda _: condition(), message)


def log_in(driver, account):
    driver.get(PROGRAMS.url + "/login")
    driver.find_element(By.ID, "account").send_keys(account)
    driver.find_element(By.ID, "password").send_keys(PASSWORDS[account])
    driver.find_element(By.ID, "sign-in").click()
    wait_for(driver, lambda: driver.find_element(By.ID, "inside-count").text not in ("", "–"),
             message=f"{account}'s board shows no count")


# What the page shows of the people, read in one step (the list changes under the reader).
PEOPLE_SCRIPT = """
return Array.from(document.querySelectorAll(".person")).map((item) => ({
  name: item.querySelector(".name").textContent,
  part: item.parentElement.id.replace("-list", ""),
  where: item.querySelector(".where").textContent,
  status: item.querySelector(".status-text").textContent,
  walkUp: item.querySelector(".walk-up-tag").hidden ? "" :
          item.querySelector(".walk-up-tag").textContent,
}));
"""


def people_shown(driver):
    return driver.execute_script(PEOPLE_SCRIPT)


def names_in(driver, part):
    return [person["name"] for person in people_shown(driver) if person["part"] == part]


def shown(driver, name):
    return next((person for person in people_shown(driver) if person["name"] == name), None)


def status_line(driver, name):
    person = shown(driver, name)
    return person["status"] if person else None


def part_of(driver, name):
    person = shown(driver, name)
    return person["part"] if person else None


def fetch(driver, method, path, body=None, token=None):
    """The page's own fetch (its cookie, its origin): returns (status, JSON answer or text)."""
    return driver.execute_async_script(
        """
        const [method, path, body, token, done] = arguments;
        const headers = {"Content-Type": "application/json"};
        if (token !== null) headers["X-CSRF-Token"] = token;
        fetch(path, {method, headers, credentials: "same-origin",
                     body: body === null ? undefined : JSON.stringify(body)})
          .then(async (reply) => {
            const text = await reply.text();
            let answer = text;
            try { answer = JSON.parse(text); } catch (error) {}
            done([reply.status, answer]);
          })
          .catch((error) => done([0, String(error)]));
        """, method, path, body, token)


def mark_with_fresh_token(driver, userid, status):
    """A mark sent by the page's session with a token of its own; the answer's status code."""
    _, session = fetch(driver, "GET", "/api/session")
    return fetch(driver, "POST", "/api/marks", {"userid": userid, "status": status},
                 session["csrf"])[0]


def mark_buttons_shown(driver):
    return any(button.is_displayed()
               for button in driver.find_elements(By.CSS_SELECTOR, "button.mark"))


def ensure_muster(driver):
    status, board = fetch(driver, "GET", "/api/board")
    if status == 200 and not (board["muster"] and not board["muster"]["ended"]):
        wait_for(driver, lambda: driver.find_element(By.ID, "start-muster").is_displayed())
        driver.find_element(By.ID, "start-muster").click()
    wait_for(driver, lambda: driver.find_element(By.ID, "end-muster").is_displayed(),
             message="the muster did not open")


def mark(driver, name, status):
    """Taps the status's button on the person's card."""
    buttons = driver.execute_script(
        """
        const [name, status] = arguments;
        return Array.from(document.querySelectorAll(".person"))
          .filter((item) => item.querySelector(".name").textContent === name)
          .map((item) => item.querySelector("button.mark-" + status));
        """, name, status)
    buttons[0].click()


def screenshot(driver, name):
    folder = os.environ.get("QUILLMERE_BOARD_SCREENSHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(os.path.join(folder, name))


# The page's own fetch stood in for: "down" fails every request as a lost network does; "500"
# answers the marks with a server failure; "newer" answers them as a board that keeps a later
# mark of ben's; "up" lets all through. The marks' bodies are recorded.
FETCH_SCRIPT = """
const mode = arguments[0];
if (!window.realFetch) {
  window.realFetch = window.fetch;
  window.marksPosted = [];
  window.marksFailed = 0;
  window.fetch = (path, options) => {
    const isMark = String(path) === "/api/marks";
    if (isMark && options && options.body) window.marksPosted.push(JSON.parse(options.body));
    if (window.fetchMode === "down") return Promise.reject(new TypeError("Failed to fetch"));
    if (window.fetchMode === "500" && isMark) {
      window.marksFailed += 1;
      return Promise.resolve(new Response(JSON.stringify({error: "Internal error"}),
        {status: 500, headers: {"Content-Type": "application/json"}}));
    }
    if (window.fetchMode === "newer" && isMark) {
      // The board kept a later mark of ben's; this one is only audited.
      const body = JSON.parse(options.body);
      return Promise.resolve(new Response(JSON.stringify({applied: false,
        person: {userid: body.userid, name: "Ana Puig", status: "safe", marked_by: "ben"}}),
        {status: 200, headers: {"Content-Type": "application/json"}}));
    }
    return window.realFetch(path, options);
  };
}
window.fetchMode = mode;
"""


def set_network(driver, mode):
    driver.execute_script(FETCH_SCRIPT, mode)


def kept_queue(driver):
    return driver.execute_script(
        "return JSON.parse(localStorage.getItem('quillmere-board-queue') || '[]')")


def tr_status(status):
    return {"safe": "Safe", "unsafe": "Unsafe (needs help)", "left": "Left", "unknown": "Not known"}[status]


def other_status(driver, name):
    """A status that moves the person to the other part of the list."""
    return "safe" if part_of(driver, name) == "unaccounted" else "unsafe"


def network_back(driver):
    """The phone says its network is back."""
    driver.execute_script("window.dispatchEvent(new Event('online'))")


def server_person(driver, userid):
    status, board = fetch(driver, "GET", "/api/board")
    return next(p for p in board["people"] if p["userid"] == userid) if status == 200 else None


def audited_marks(userid, since_id):
    with sqlite3.connect(os.path.join(PROGRAMS.folder, "config", "muster.db")) as db:
        return db.execute("SELECT count(*) FROM audit WHERE action = 'mark' AND subject = ? "
                          "AND id > ?", (userid, since_id)).fetchone()[0]


def last_audit_id():
    with sqlite3.connect(os.path.join(PROGRAMS.folder, "config", "muster.db")) as db:
        return db.execute("SELECT coalesce(max(id), 0) FROM audit").fetchone()[0]


class BoardTest(unittest.TestCase):
    def setUp(self):
        self.drivers = []

    def tearDown(self):
        # The page's script raised nothing in any browser (refused requests are logged by the
        # browser as network errors, which some tests cause on purpose).
        errors = []
        for driver in self.drivers:
            try:
                errors += [entry["message"] for entry in driver.get_log("browser")
                           if entry["level"] == "SEVERE" and entry.get("source") != "network"]
            finally:
                driver.quit()
        self.assertEqual(errors, [])

    def open(self, language="en-GB"):
        driver = browser(language)
        self.drivers.append(driver)
        return driver

    def anna_marks(self, userid, status):
        """Anna's board, with a muster open and the user marked accounted for (safe or left)."""
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        name = name_of(userid)
        mark(anna, name, status)
        wait_for(anna, lambda: part_of(anna, name) == "accounted")
        return anna, name

    def test_log_in_and_see_who_the_site_says_is_inside(self):
        driver = self.open()
        driver.get(PROGRAMS.url + "/")
        wait_for(driver, lambda: driver.current_url.endswith("/login"),
                 message="a page without a session did not lead to the login page")
        screenshot(driver, "board_login.png")

        driver.find_element(By.ID, "account").send_keys("anna")
        driver.find_element(By.ID, "password").send_keys("not her password")
        driver.find_element(By.ID, "sign-in").click()
        wait_for(driver, lambda: driver.find_element(By.ID, "login-message").text ==
                 "Wrong account or password.")
        self.assertTrue(driver.current_url.endswith("/login"))

        log_in(driver, "anna")
        inside = inside_now()
        status, board = fetch(driver, "GET", "/api/board")
        self.assertEqual(status, 200)
        unaccounted = sorted(name_of(userid) for userid in inside
                             if not any(p["userid"] == userid and p["status"] in ("safe", "left")
                                        for p in board["people"]))
        wait_for(driver, lambda: driver.find_element(By.ID, "inside-count").text ==
                 str(len(inside)), message="the count inside is not the site's")
        self.assertEqual(driver.find_element(By.ID, "unaccounted-count").text,
                         str(len(unaccounted)))
        self.assertEqual(names_in(driver, "unaccounted"), unaccounted)
        for userid, zone in inside.items():
            person = shown(driver, name_of(userid))
            self.assertIsNotNone(person, name_of(userid))
            self.assertIn(zone.replace("#", " › ") + " since ", person["where"])
        self.assertIsNone(shown(driver, name_of("3")), "left at the last punch")
        self.assertIsNone(shown(driver, name_of("9")), "never punched")
        self.assertRegex(driver.find_element(By.ID, "as-of").text, r"^As of .+ · \d+ s ago$")
        screenshot(driver, "board.png")
        # A phone's width: nothing runs off the side.
        self.assertLessEqual(driver.execute_script(
            "return document.documentElement.scrollWidth"), 390)

        # Search as one types, by name (accents aside) or user id; the zone filter.
        search = driver.find_element(By.ID, "search")
        search.send_keys("nunez")
        wait_for(driver, lambda: names_in(driver, "unaccounted") == ["Carla Núñez"])
        search.clear()
        search.send_keys("6")
        wait_for(driver, lambda: names_in(driver, "unaccounted") == ['Elena "Lena" Ruiz'])
        search.clear()
        search.send_keys(" ")
        Select(driver.find_element(By.ID, "zone-filter")).select_by_value("Offices")
        offices = sorted(name_of(u) for u, zone in inside.items() if zone == "Offices")
        wait_for(driver, lambda: sorted(names_in(driver, "unaccounted") +
                                        names_in(driver, "accounted")) == offices,
                 message="the zone filter shows others")

    def test_a_mark_reaches_a_second_board_within_a_second(self):
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        ben = self.open()
        log_in(ben, "ben")
        wait_for(ben, lambda: ben.find_element(By.ID, "end-muster").is_displayed(),
                 message="ben's board does not show the open muster")
        # Touch targets a thumb hits: every control of the roll call at least 44 px each way.
        sizes = anna.execute_script("""
            return Array.from(document.querySelectorAll(
                "button.mark, #end-muster, #roll-call, #walk-up summary, #search, #zone-filter"))
              .filter((control) => control.offsetParent !== null)
              .map((control) => [control.getBoundingClientRect().width,
                                 control.getBoundingClientRect().height]);""")
        self.assertGreater(len(sizes), 8)
        self.assertGreaterEqual(min(min(size) for size in sizes), 44)
        ana = name_of("2")
        if part_of(ben, ana) != "unaccounted":
            mark(anna, ana, "unknown")
            wait_for(ben, lambda: part_of(ben, ana) == "unaccounted")
        before = int(ben.find_element(By.ID, "unaccounted-count").text)

        mark(anna, ana, "safe")
        wait_for(anna, lambda: (status_line(anna, ana) or "").startswith("Safe, marked by anna at"),
                 message="anna's board does not show her mark")
        # The server has the mark now; ben's board gets it pushed, without a reload.
        wait_for(ben, lambda: part_of(ben, ana) == "accounted", timeout=1.0,
                 message="ben's board did not show the mark within a second")
        self.assertTrue(status_line(ben, ana).startswith("Safe, marked by anna at "))
        self.assertEqual(ben.find_element(By.ID, "unaccounted-count").text, str(before - 1))

        # Needs help: back among the unaccounted, on both boards.
        david = name_of("5")
        mark(ben, david, "unsafe")
        wait_for(anna, lambda: (status_line(anna, david) or "").startswith(
            "Unsafe (needs help), marked by ben at "), message="anna does not see ben's mark")
        self.assertEqual(part_of(anna, david), "unaccounted")

        # A walk-up, added on the spot: on the other board, and in the roll call.
        anna.find_element(By.CSS_SELECTOR, "#walk-up summary").click()
        anna.find_element(By.ID, "walk-up-name").send_keys("Zoe Visitor")
        anna.find_element(By.ID, "add-walk-up").click()
        wait_for(ben, lambda: part_of(ben, "Zoe Visitor") == "accounted",
                 message="the walk-up did not reach ben's board")
        self.assertEqual(shown(ben, "Zoe Visitor")["walkUp"], "walk-up")
        status, csv = fetch(ben, "GET", "/api/rollcall.csv")
        self.assertEqual(status, 200)
        self.assertIn("Zoe Visitor", csv)
        screenshot(anna, "board_muster.png")

        # Ended from the phone, after the question: no more marks, on either board.
        anna.find_element(By.ID, "end-muster").click()
        anna.find_element(By.ID, "confirm-end-muster").click()
        wait_for(ben, lambda: ben.find_element(By.ID, "muster-state").text.startswith(
            "Last muster "), message="ben's board does not show the muster ended")
        self.assertFalse(mark_buttons_shown(ben))
        self.assertTrue(ben.find_element(By.ID, "start-muster").is_displayed())
        self.assertEqual(mark_with_fresh_token(ben, "2", "unsafe"), 409)
        self.assertEqual(status_line(anna, ana).split(",")[0], "Safe")

    def test_without_a_session_or_a_csrf_token_nothing_changes(self):
        stranger = self.open()
        stranger.get(PROGRAMS.url + "/")
        wait_for(stranger, lambda: stranger.current_url.endswith("/login"))
        self.assertEqual(fetch(stranger, "GET", "/api/board")[0], 401)
        self.assertEqual(fetch(stranger, "POST", "/api/marks",
                               {"userid": "8", "status": "safe"}, "0" * 32)[0], 401)

        anna, gemma = self.anna_marks("8", "left")
        self.assertEqual(fetch(anna, "POST", "/api/marks",
                               {"userid": "8", "status": "unsafe"}, None)[0], 403)
        self.assertEqual(fetch(anna, "POST", "/api/marks",
                               {"userid": "8", "status": "unsafe"}, "made-up-token")[0], 403)
        status, session = fetch(anna, "GET", "/api/session")
        self.assertEqual(status, 200)
        self.assertEqual(fetch(anna, "POST", "/api/marks", {"userid": "8", "status": "left"},
                               session["csrf"])[0], 200)
        status, answer = fetch(anna, "POST", "/api/marks", {"userid": "8", "status": "unsafe"},
                               session["csrf"])
        self.assertEqual((status, answer.get("error")), (403, "CSRF token refused"))
        status, board = fetch(anna, "GET", "/api/board")
        self.assertEqual([p["status"] for p in board["people"] if p["userid"] == "8"], ["left"])
        # The page itself goes on marking with the tokens its answers bring.
        mark(anna, gemma, "safe")
        wait_for(anna, lambda: (status_line(anna, gemma) or "").startswith("Safe, marked by anna"),
                 message="the page's own mark was refused after the refused requests")

        vera = self.open()
        log_in(vera, "vera")
        self.assertFalse(mark_buttons_shown(vera))
        self.assertFalse(vera.find_element(By.ID, "end-muster").is_displayed())
        self.assertEqual(mark_with_fresh_token(vera, "8", "unsafe"), 403)
        status, board = fetch(vera, "GET", "/api/board")
        self.assertEqual([p["status"] for p in board["people"] if p["userid"] == "8"], ["safe"])

    def test_the_page_speaks_the_phones_language(self):
        cases = [("ca-ES", "Entra", "encara a dins", "Sense localitzar"),
                 ("es-ES", "Entrar", "aún dentro", "Sin localizar"),
                 ("en-US", "Sign in", "still inside", "Unaccounted"),
                 ("de-DE", "Sign in", "still inside", "Unaccounted")]
        for language, sign_in, inside, unaccounted in cases:
            with self.subTest(language=language):
                driver = self.open(language)
                driver.get(PROGRAMS.url + "/login")
                wait_for(driver, lambda: driver.find_element(By.ID, "sign-in").text == sign_in,
                         message=f"the login page in {language}")
                log_in(driver, "vera")
                counts = driver.find_element(By.CSS_SELECTOR, ".count-inside").text
                self.assertIn(inside, counts)
                self.assertIn(unaccounted, driver.find_element(By.ID, "unaccounted-heading").text)
                if language == "ca-ES":
                    screenshot(driver, "board_ca.png")

    def test_offline_the_page_keeps_its_list_and_sends_the_kept_mark_with_its_time(self):
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        carla = name_of("4")
        if part_of(anna, carla) != "unaccounted":
            mark(anna, carla, "unknown")
            wait_for(anna, lambda: part_of(anna, carla) == "unaccounted")
        inside = anna.find_element(By.ID, "inside-count").text
        listed = sorted(names_in(anna, "unaccounted") + names_in(anna, "accounted"))

        # The board stops: the page goes on showing its last list, marked offline.
        PROGRAMS.kill_board()
        offline = anna.find_element(By.ID, "offline-banner")
        wait_for(anna, offline.is_displayed, message="the page does not say it is offline")
        self.assertRegex(offline.text, r"^Offline since \d\d:\d\d: the last list the board sent\.$")
        self.assertEqual(anna.find_element(By.ID, "inside-count").text, inside)
        self.assertEqual(sorted(names_in(anna, "unaccounted") + names_in(anna, "accounted")),
                         listed)

        # A mark made meanwhile waits on the phone, shown as made.
        mark(anna, carla, "safe")
        wait_for(anna, lambda: part_of(anna, carla) == "accounted",
                 message="the kept mark is not shown")
        self.assertTrue(status_line(anna, carla).startswith("Safe, marked by anna at "))
        self.assertTrue(status_line(anna, carla).endswith(" · waiting to be sent"))
        wait_for(anna, lambda: offline.text.endswith("1 mark waiting to be sent."))
        queue = anna.execute_script(
            "return JSON.parse(localStorage.getItem('quillmere-board-queue'))")
        self.assertEqual([(kept["userid"], kept["status"]) for kept in queue], [("4", "safe")])
        made = datetime.datetime.fromisoformat(queue[0]["made_at"].replace("Z", "+00:00"))
        stored = json.dumps(anna.execute_script("return Object.assign({}, localStorage)"))
        self.assertNotIn("csrf", stored.lower(), "a token kept on the phone")
        self.assertNotIn(PASSWORDS["anna"], stored)
        screenshot(anna, "board_offline.png")

        # Reloaded while the board is away (the mark stays on the phone), then the board comes
        # back, a second later at least, so the time it arrives is not the time it was made.
        # It comes back with a snapshot folder it cannot write: a line on the page says so.
        anna.refresh()
        wait_for(anna, lambda: datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
                 > made.replace(microsecond=0), message="the clock did not move on")
        gone = os.path.join(PROGRAMS.folder, "unplugged-stick")
        PROGRAMS.run("settings", "set", "muster-snapshot-folder-2", gone)
        PROGRAMS.start_board()
        log_in(anna, "anna")
        wait_for(anna, lambda: not (status_line(anna, carla) or "").endswith("waiting to be sent")
                 and part_of(anna, carla) == "accounted",
                 message="the kept mark was not sent when the board came back: " +
                 anna.find_element(By.ID, "action-message").text)
        wait_for(anna, lambda: anna.execute_script(
            "return JSON.parse(localStorage.getItem('quillmere-board-queue') || '[]').length")
                 == 0, message="the sent mark stays queued")
        self.assertFalse(anna.find_element(By.ID, "offline-banner").is_displayed())
        status, board = fetch(anna, "GET", "/api/board")
        self.assertEqual(status, 200)
        person = next(p for p in board["people"] if p["userid"] == "4")
        self.assertEqual((person["status"], person["marked_by"]), ("safe", "anna"))
        marked_at = datetime.datetime.fromisoformat(person["marked_at"])
        self.assertEqual(marked_at.replace(microsecond=0), made.replace(microsecond=0),
                         "the mark does not keep the time it was made")
        # The audit keeps both: when it arrived, and when it was made.
        with sqlite3.connect(os.path.join(PROGRAMS.folder, "config", "muster.db")) as db:
            at, detail = db.execute(
                "SELECT at, detail FROM audit WHERE action = 'mark' AND subject = '4' "
                "AND account = 'anna' ORDER BY id DESC LIMIT 1").fetchone()
        made_local = made.astimezone(marked_at.tzinfo).strftime("%Y-%m-%d %H:%M:%S")
        self.assertEqual(detail, f"safe, made at {made_local}")
        self.assertGreater(at, made_local)

        warnings = anna.find_element(By.ID, "warnings")
        wait_for(anna, warnings.is_displayed, message="no line for the snapshot folder")
        self.assertEqual(warnings.text,
                         f"The roll call's snapshot could not be written to {gone}: no such folder")
        PROGRAMS.run("settings", "delete", "muster-snapshot-folder-2")
        PROGRAMS.kill_board()
        PROGRAMS.start_board()

    def open_in_a_muster_with_the_list_kept(self):
        """anna's page, signed in, in an open muster, once it has kept the board's list."""
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        wait_for(anna, lambda: anna.execute_script(
            "return localStorage.getItem('quillmere-board-list') !== null"),
            message="the list is not kept")
        return anna

    def mark_offline(self, driver, userid):
        """A mark made while the page cannot reach the board; the status it was given."""
        name = name_of(userid)
        status = other_status(driver, name)
        set_network(driver, "down")
        mark(driver, name, status)
        wait_for(driver, lambda: (status_line(driver, name) or "").endswith("waiting to be sent"),
                 message="the kept mark is not shown")
        return name, status

    def test_a_kept_mark_waits_through_a_server_failure_and_names_its_muster(self):
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        name, status = self.mark_offline(anna, "8")
        self.assertEqual(anna.find_element(By.ID, "action-message").text,
                         f"{name}: {tr_status(status)} (kept on this phone; sent when the board "
                         "answers)")
        # The board answers again, but fails the mark: it stays on the phone and on the list.
        set_network(anna, "500")
        network_back(anna)
        wait_for(anna, lambda: anna.execute_script("return window.marksFailed") >= 1,
                 message="the kept mark was not sent")
        self.assertEqual([(kept["userid"], kept["status"]) for kept in kept_queue(anna)],
                         [("8", status)])
        self.assertTrue(status_line(anna, name).endswith(" · waiting to be sent"))
        # Once the board takes marks again it goes, once, carrying the muster it was made in.
        set_network(anna, "up")
        wait_for(anna, lambda: not kept_queue(anna), message="the kept mark was not sent again")
        self.assertEqual(server_person(anna, "8")["status"], status)
        muster = fetch(anna, "GET", "/api/board")[1]["muster"]["id"]
        posted = [body for body in anna.execute_script("return window.marksPosted")
                  if "made_at" in body]
        self.assertTrue(posted)
        self.assertEqual({body["muster_id"] for body in posted}, {muster})
        self.assertEqual({body["userid"] for body in posted}, {"8"})

    def test_a_mark_the_phone_cannot_keep_is_said_and_still_sent(self):
        anna = self.open_in_a_muster_with_the_list_kept()
        # A storage full while the kept list is in it: the list goes, the mark is kept.
        anna.execute_script("""
            const setItem = Storage.prototype.setItem;
            window.storageRefuses = "while-list";
            Storage.prototype.setItem = function (key, value) {
              if (window.storageRefuses === "always" || (window.storageRefuses === "while-list"
                  && this.getItem("quillmere-board-list") !== null)) {
                throw new DOMException("full", "QuotaExceededError");
              }
              return setItem.call(this, key, value);
            };""")
        name, status = self.mark_offline(anna, "5")
        self.assertEqual(anna.find_element(By.ID, "action-message").text,
                         f"{name}: {tr_status(status)} (kept on this phone; sent when the board "
                         "answers)")
        self.assertIsNone(anna.execute_script("return localStorage.getItem('quillmere-board-list')"))
        self.assertEqual([kept["userid"] for kept in kept_queue(anna)], ["5"])
        set_network(anna, "up")
        network_back(anna)
        wait_for(anna, lambda: not kept_queue(anna), message="the kept mark was not sent")
        self.assertEqual(server_person(anna, "5")["status"], status)

        # A storage that refuses everything: the page says the mark is not kept on the phone,
        # holds it itself and sends it.
        anna.execute_script("window.storageRefuses = 'always'")
        name, status = self.mark_offline(anna, "5")
        self.assertEqual(anna.find_element(By.ID, "action-message").text,
                         f"{name}: {tr_status(status)}, NOT kept on this phone (its storage is "
                         "full or refused): it is lost if this page closes before the board "
                         "answers.")
        self.assertEqual(kept_queue(anna), [])
        screenshot(anna, "board_not_kept.png")
        set_network(anna, "up")
        network_back(anna)
        wait_for(anna, lambda: (server_person(anna, "5") or {}).get("status") == status,
                 message="the mark held in memory was not sent")
        wait_for(anna, lambda: not status_line(anna, name).endswith("waiting to be sent"))

    def test_an_ended_session_clears_the_kept_list_and_keeps_the_waiting_marks(self):
        anna = self.open_in_a_muster_with_the_list_kept()
        _, status = self.mark_offline(anna, "8")
        self.assertEqual([kept["userid"] for kept in kept_queue(anna)], ["8"])
        # The session ends (its cookie gone) while the page is open: when the network is back,
        # the board's refusal takes the page to the login.
        anna.delete_all_cookies()
        set_network(anna, "up")
        network_back(anna)
        wait_for(anna, lambda: anna.current_url.endswith("/login"),
                 message="an ended session did not lead to the login page")
        self.assertIsNone(anna.execute_script("return localStorage.getItem('quillmere-board-list')"))
        self.assertEqual([(kept["userid"], kept["status"]) for kept in kept_queue(anna)],
                         [("8", status)])
        # A page opened without a session (the server sends it to the login) keeps no list
        # either.
        anna.execute_script("localStorage.setItem('quillmere-board-list', '{}')")
        anna.get(PROGRAMS.url + "/")
        wait_for(anna, lambda: anna.current_url.endswith("/login"))
        wait_for(anna, lambda: anna.execute_script(
            "return localStorage.getItem('quillmere-board-list')") is None,
            message="the login page left the list kept")
        self.assertEqual([kept["userid"] for kept in kept_queue(anna)], ["8"])
        # Signed in again, the waiting mark goes.
        log_in(anna, "anna")
        wait_for(anna, lambda: not kept_queue(anna), message="the kept mark was not sent")
        self.assertEqual(server_person(anna, "8")["status"], status)

    def test_two_tabs_send_their_shared_waiting_marks_once(self):
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        first = anna.current_window_handle
        # A second tab of the same board, opened by the first (so one script reaches both).
        anna.execute_script("window.secondTab = window.open('/', 'second-board')")
        wait_for(anna, lambda: anna.execute_script(
            "const page = window.secondTab.document.getElementById('inside-count');"
            "return Boolean(page) && !['', '\u2013'].includes(page.textContent)"),
            message="the second tab shows no count")
        anna.switch_to.window(first)
        since = last_audit_id()
        made = dict([self.mark_offline(anna, "5"), self.mark_offline(anna, "8")])
        self.assertEqual(len(kept_queue(anna)), 2)
        set_network(anna, "up")
        # Both tabs hear the network come back at once, and both go for the waiting marks.
        anna.execute_script("window.dispatchEvent(new Event('online'));"
                            "window.secondTab.dispatchEvent(new Event('online'))")
        wait_for(anna, lambda: not kept_queue(anna), message="the kept marks were not sent")
        for name in made:
            wait_for(anna, lambda n=name: not status_line(anna, n).endswith("waiting to be sent"))
        for userid in ("5", "8"):
            self.assertEqual(server_person(anna, userid)["status"], made[name_of(userid)])
            self.assertEqual(audited_marks(userid, since), 1, f"{userid} marked other than once")

    def test_a_kept_mark_behind_a_newer_one_is_not_counted_as_sent(self):
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        name, _ = self.mark_offline(anna, "2")
        set_network(anna, "newer")
        network_back(anna)
        message = anna.find_element(By.ID, "action-message")
        wait_for(anna, lambda: message.text.startswith(f"{name}: a newer mark"),
                 message="the page does not say a newer mark stands: " + message.text)
        self.assertEqual(message.text, f"{name}: a newer mark by ben stands; this one was not "
                         "applied.")
        self.assertEqual(kept_queue(anna), [])

    def test_signing_out_asks_before_losing_waiting_marks_and_keeps_another_accounts(self):
        anna = self.open()
        log_in(anna, "anna")
        ensure_muster(anna)
        muster = fetch(anna, "GET", "/api/board")[1]["muster"]["id"]
        # Ben's mark, made on this phone offline before anna signed in.
        bens = {"id": "ben-1", "userid": "6", "status": "left", "account": "ben",
                "made_at": datetime.datetime.now(datetime.timezone.utc).isoformat(),
                "muster_id": muster}
        anna.execute_script("localStorage.setItem('quillmere-board-queue', JSON.stringify("
                            "[arguments[0]]))", bens)
        self.mark_offline(anna, "4")
        set_network(anna, "up")
        anna.find_element(By.ID, "sign-out").click()
        alert = WebDriverWait(anna, WAIT).until(lambda _: anna.switch_to.alert)
        self.assertEqual(alert.text, "1 mark waiting to be sent will be lost. Sign out?")
        alert.dismiss()
        self.assertFalse(anna.current_url.endswith("/login"))
        self.assertEqual(len(kept_queue(anna)), 2)
        anna.find_element(By.ID, "sign-out").click()
        WebDriverWait(anna, WAIT).until(lambda _: anna.switch_to.alert).accept()
        wait_for(anna, lambda: anna.current_url.endswith("/login"), message="not signed out")
        self.assertEqual([kept["id"] for kept in kept_queue(anna)], ["ben-1"])
        # Ben signs in on this phone: his mark goes, marked by him.
        log_in(anna, "ben")
        wait_for(anna, lambda: not kept_queue(anna), message="ben's kept mark was not sent")
        person = server_person(anna, "6")
        self.assertEqual((person["status"], person["marked_by"]), ("left", "ben"))

    def test_stale_list_and_lost_board_say_since_when_and_come_back(self):
        anna, elena = self.anna_marks("6", "safe")

        # BioStar 2 refuses the searches: the refresh that the next punch brings fails and the
        # list goes stale. (Bernat punches out again: who is inside stays as it was.)
        again_out = json.dumps({"device_id": "541531001", "user_id": "3", "tna_key": 2})
        PROGRAMS.simulator_control("/control/fault", "events/search=status:503")
        try:
            PROGRAMS.simulator_control("/control/punch", again_out)
            banner = anna.find_element(By.ID, "stale-banner")
            wait_for(anna, banner.is_displayed, message="no stale banner")
            self.assertRegex(banner.text, r"^Not current since .+: .+")
            screenshot(anna, "board_stale.png")
        finally:
            PROGRAMS.simulator_control("/control/faults", method="DELETE")
        PROGRAMS.simulator_control("/control/punch", again_out)
        wait_for(anna, lambda: not anna.find_element(By.ID, "stale-banner").is_displayed(),
                 message="the stale banner stayed after the server came back")

        # The board killed outright: the page says so, and once it is back the muster and the
        # marks are all there.
        PROGRAMS.kill_board()
        lost = anna.find_element(By.ID, "connection-banner")
        wait_for(anna, lost.is_displayed, message="no banner for the lost board")
        self.assertRegex(lost.text, r"^Connection to the board lost since \d\d:\d\d:\d\d")
        PROGRAMS.start_board()
        again = self.open()
        log_in(again, "ben")
        wait_for(again, lambda: again.find_element(By.ID, "end-muster").is_displayed(),
                 message="the muster did not survive the kill")
        self.assertTrue(status_line(again, elena).startswith("Safe, marked by anna at "))


if __name__ == "__main__":
    run_tests()

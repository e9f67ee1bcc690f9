#!/usr/bin/python3
"""The presence report in a real browser: Debian's chromium driven by chromium-driver.

The tests start bs2sim with its demo site (the generated one `quillmere-cli demo` shows) and
`quillmere-cli serve` on free loopback ports with a scratch settings folder, then use the report
page as an operator does on a desktop (1366x768) and on a phone (390x844), and compare what it
shows and gives with what `quillmere-cli report` prints for the same choices.

Environment: QUILLMERE_CLI and QUILLMERE_BS2SIM name the programs; QUILLMERE_BOARD_SCREENSHOTS, when
set, names a folder where the tests save report_web.png, report_web_phone.png and
report_web_stale.png. Without chromium the
tests are skipped (exit code 77); chromium without its driver or selenium is a failure.
"""

import base64
import datetime
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unicodedata
import unittest
import urllib.request
import zoneinfo

from browser_support import browser, free_port, run_tests

try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:  # run_tests() says what is missing
    pass

TIME_ZONE = "Europe/Madrid"
PASSWORDS = {"ada": "ada-board-password", "otto": "otto-board-password",
             "vera": "vera-board-password", "wes": "wes-board-password"}
ROLES = {"ada": "admin", "otto": "operator", "vera": "viewer", "wes": "warden"}
WAIT = 30


class Programs:
    """bs2sim's demo site and the board's server, in a scratch folder."""

    def __init__(self):
        self.simulator = self.board = None
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="qm-report-browser-")
        self.env = dict(os.environ, QUILLMERE_CONFIG_DIR=os.path.join(self.folder, "config"),
                        TZ=TIME_ZONE)
        self.cli = os.environ["QUILLMERE_CLI"]
        reg = os.path.join(self.folder, "site.reg")
        self.simulator = subprocess.Popen(
            [os.environ["QUILLMERE_BS2SIM"], "--control", "--write-site-settings", reg],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        match = re.match(r"listening on (http://127\.0\.0\.1:(\d+))", self.simulator.stdout.readline())
        if not match:
            raise RuntimeError("bs2sim did not start")
        self.simulator_url = match.group(1)
        threading.Thread(target=self.simulator.stdout.read, daemon=True).start()
        self.run("settings", "import", reg)
        self.run("login-test", "--protocol", "http", "--ip", "127.0.0.1", "--port",
                 match.group(2), "--user", "admin", stdin="admin\n")
        for account, role in ROLES.items():
            self.run("wardens", "add", account, "--role", role, stdin=PASSWORDS[account] + "\n")
        port = free_port()
        self.board = subprocess.Popen(
            [self.cli, "serve", "--listen", f"127.0.0.1:{port}"], env=self.env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.url = f"https://127.0.0.1:{port}"
        for line in self.board.stdout:
            if self.url in line:
                break
        else:
            raise RuntimeError("quillmere-cli serve ended without listening")
        threading.Thread(target=self.board.stdout.read, daemon=True).start()

    def run(self, *args, stdin=""):
        done = subprocess.run([self.cli, *args], input=stdin.encode(), env=self.env,
                              capture_output=True, timeout=120, check=False)
        if done.returncode != 0:
            raise RuntimeError(f"quillmere-cli {' '.join(args)}: {done.stderr.decode()}")
        return done.stdout

    def fault(self, assignment):
        request = urllib.request.Request(self.simulator_url + "/control/fault", method="POST",
                                         data=assignment.encode())
        with urllib.request.urlopen(request, timeout=10) as reply:
            reply.read()

    def rename_user(self, user_id, name):
        """Gives a user of the site another name, through the server's own API."""
        login = urllib.request.Request(
            self.simulator_url + "/api/login", method="POST",
            data=json.dumps({"User": {"login_id": "admin", "password": "admin"}}).encode(),
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(login, timeout=10) as reply:
            session = reply.headers["bs-session-id"]
        change = urllib.request.Request(
            self.simulator_url + f"/api/users/{user_id}", method="PUT",
            data=json.dumps({"User": {"name": name}}).encode(),
            headers={"Content-Type": "application/json", "bs-session-id": session})
        with urllib.request.urlopen(change, timeout=10) as reply:
            reply.read()

    def release_held(self):
        request = urllib.request.Request(self.simulator_url + "/control/release_held",
                                         method="POST", data=b"")
        with urllib.request.urlopen(request, timeout=10) as reply:
            reply.read()

    def stop(self):
        for process in (self.board, self.simulator):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


PROGRAMS = None


def setUpModule():
    global PROGRAMS
    PROGRAMS = Programs()


def tearDownModule():
    if PROGRAMS:
        PROGRAMS.stop()


def desktop(language="en-GB"):
    return browser(language, 1366, 768, mobile=False, time_zone=TIME_ZONE)


def phone(language="en-GB"):
    return browser(language, 390, 844, mobile=True, time_zone=TIME_ZONE)


def wait_for(driver, condition, timeout=WAIT, message=""):
    return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda _: condition(), message)


def screenshot(driver, name):
    folder = os.environ.get("QUILLMERE_BOARD_SCREENSHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        driver.save_screenshot(os.path.join(folder, name))


def log_in(driver, account, landing):
    driver.get(PROGRAMS.url + "/login")
    driver.find_element(By.ID, "account").send_keys(account)
    driver.find_element(By.ID, "password").send_keys(PASSWORDS[account])
    driver.find_element(By.ID, "sign-in").click()
    wait_for(driver, lambda: driver.current_url == PROGRAMS.url + landing,
             message=f"{account} did not land on {landing}")


def fetch(driver, method, path, body=None, token=None, binary=False):
    """The page's own fetch (its cookie, its origin): (status, text or base64 of the body)."""
    return driver.execute_async_script(
        """
        const [method, path, body, token, binary, done] = arguments;
        const headers = {"Content-Type": "application/json"};
        if (token !== null) headers["X-CSRF-Token"] = token;
        fetch(path, {method, headers, credentials: "same-origin",
                     body: body === null ? undefined : JSON.stringify(body)})
          .then(async (reply) => {
            if (!binary) { done([reply.status, await reply.text()]); return; }
            const bytes = new Uint8Array(await reply.arrayBuffer());
            let text = "";
            for (const byte of bytes) text += String.fromCharCode(byte);
            done([reply.status, btoa(text)]);
          })
          .catch((error) => done([0, String(error)]));
        """, method, path, body, token, binary)


# What the page lists, read in one step: each row with the zone and clock type of its table.
ROWS_SCRIPT = """
return Array.from(document.querySelectorAll("table.report-table")).flatMap((table) =>
  Array.from(table.tBodies[0].rows).map((row) => ({
    zone: table.dataset.zone, event: table.dataset.event,
    cells: Array.from(row.cells).map((cell) => cell.textContent)})));
"""


def rows_shown(driver):
    return driver.execute_script(ROWS_SCRIPT)


def folded(text):
    return "".join(c for c in unicodedata.normalize("NFD", text)
                   if not unicodedata.combining(c)).lower()


def past_moment(hours_ago):
    moment = datetime.datetime.now(zoneinfo.ZoneInfo(TIME_ZONE)) - datetime.timedelta(hours=hours_ago)
    return moment.strftime("%Y-%m-%d"), moment.strftime("%H:%M")


def click(driver, element):
    """Clicks as an operator does: with the element scrolled into the middle of the window,
    clear of the Update bar that stays at its bottom."""
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", element)
    element.click()


def choose(driver, zone, date, time, read_back, clock_types, per_person=False):
    """Picks the choices as an operator does."""
    wait_for(driver, lambda: driver.find_elements(By.CSS_SELECTOR, "#zone-tree input"),
             message="no zone tree")
    radio = driver.find_element(By.CSS_SELECTOR, f'#zone-tree input[value="{zone}"]')
    click(driver, driver.find_element(By.CSS_SELECTOR, f'label[for="{radio.get_attribute("id")}"]'))
    click(driver, driver.find_element(By.CSS_SELECTOR, 'label[for="moment-at"]'))
    # A date and time field is typed in the browser's own way: its value is set as a picker does.
    for field, value in (("moment-date", date), ("moment-time", time)):
        driver.execute_script(
            "const f = document.getElementById(arguments[0]); f.value = arguments[1];"
            "f.dispatchEvent(new Event('change', {bubbles: true}));", field, value)
    Select(driver.find_element(By.ID, "read-back")).select_by_value(str(read_back))
    for clock in ("in", "out", "count"):
        box = driver.find_element(By.ID, f"clock-{clock}")
        if box.is_selected() != (clock in clock_types):
            click(driver, driver.find_element(By.CSS_SELECTOR, f'label[for="clock-{clock}"]'))
    box = driver.find_element(By.ID, "per-person")
    if box.is_selected() != per_person:
        click(driver, driver.find_element(By.CSS_SELECTOR, 'label[for="per-person"]'))


def run_and_wait(driver):
    before = driver.find_element(By.ID, "report-summary").text
    click(driver, driver.find_element(By.ID, "update"))
    wait_for(driver, lambda: driver.find_element(By.ID, "update").is_enabled()
             and driver.find_element(By.ID, "progress-box").get_attribute("hidden") is not None
             and (driver.find_element(By.ID, "report-summary").text != before
                  or driver.find_element(By.ID, "report-message").text),
             message="the run did not end on the page")


class ReportPageTest(unittest.TestCase):
    def setUp(self):
        self.drivers = []

    def tearDown(self):
        for driver in self.drivers:
            driver.quit()

    def open(self, make, language="en-GB"):
        driver = make(language)
        self.drivers.append(driver)
        return driver

    def cli_report(self, *args):
        return PROGRAMS.run("report", *args)

    def test_operator_runs_a_past_moment_and_sees_and_downloads_what_the_cli_prints(self):
        driver = self.open(desktop)
        log_in(driver, "otto", "/report")
        date, time = past_moment(3)
        choose(driver, "Plant", date, time, 12, ["in", "out", "count"])
        run_and_wait(driver)
        self.assertEqual(driver.find_element(By.ID, "report-message").text, "")

        options = ["--zone", "Plant", "--at", f"{date} {time}", "--read-back", "12",
                   "--clock-types", "in,out,count"]
        printed = json.loads(self.cli_report(*options, "--format", "json"))
        self.assertGreater(len(printed["rows"]), 5, "the demo site lists people in Plant")
        expected = [{"zone": row["zone"], "event": row["event"],
                     "cells": [row["name"] or ("" if row["userid"] else "(no user)"),
                               row["userid"], row["group"], row["datahora"], row["event"]]}
                    for row in printed["rows"]]
        self.assertEqual(rows_shown(driver), expected)
        self.assertTrue(all(row["zone"].startswith("Plant") for row in printed["rows"]))
        summary = driver.find_element(By.ID, "report-summary").text
        self.assertRegex(summary, rf"^\d+ people in {len(printed['rows'])} zone rows? \(read at ")
        window = driver.find_element(By.ID, "report-window").text
        self.assertIn(f"{date} {time}", window)
        self.assertIn("Plant", window)
        driver.execute_script("window.scrollTo(0, 0);")
        screenshot(driver, "report_web.png")

        # The downloads: CSV and JSON byte for byte as the CLI writes them, the PDF with every
        # name listed.
        for kind, form in (("csv", "csv"), ("json", "json")):
            status, body = fetch(driver, "GET", f"/api/report.{kind}", binary=True)
            self.assertEqual(status, 200)
            self.assertEqual(base64.b64decode(body),
                             self.cli_report(*options, "--format", form), kind)
        link = driver.find_element(By.ID, "download-pdf")
        self.assertTrue(link.is_displayed())
        self.assertEqual(link.get_attribute("href"), PROGRAMS.url + "/api/report.pdf")
        status, body = fetch(driver, "GET", "/api/report.pdf", binary=True)
        self.assertEqual(status, 200)
        pdf = os.path.join(PROGRAMS.folder, "report.pdf")
        with open(pdf, "wb") as out:
            out.write(base64.b64decode(body))
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                              text=True, check=True).stdout
        for row in printed["rows"]:
            self.assertIn(row["name"], text)
        self.assertIn(f"{date} {time}", text)

        # Sorting by name in the page's language: each table's names in collation order, accents
        # aside ("Àlex" beside "Alex").
        driver.find_element(By.CSS_SELECTOR, 'button.sort[data-column="name"]').click()
        for table in driver.execute_script(
                "return Array.from(document.querySelectorAll('table.report-table')).map((t) =>"
                " Array.from(t.tBodies[0].rows).map((r) => r.cells[0].textContent));"):
            keys = [folded(name) for name in table]
            self.assertEqual(keys, sorted(keys), table)
        self.assertEqual(driver.find_element(By.CSS_SELECTOR, 'th[aria-sort]').get_attribute(
            "aria-sort"), "ascending")

        # Searching by name, then by user id.
        search = driver.find_element(By.ID, "report-search")
        first = printed["rows"][0]
        search.send_keys(folded(first["name"].split()[0]).upper())
        names = [row["cells"][0] for row in rows_shown(driver)]
        self.assertIn(first["name"], names)
        self.assertTrue(all(folded(first["name"].split()[0]) in folded(name) for name in names))
        search.clear()
        search.send_keys(first["userid"], Keys.TAB)
        self.assertTrue(all(first["userid"] in row["cells"][1] or first["userid"] in row["cells"][0]
                            for row in rows_shown(driver)))
        self.assertIn(first["name"], [row["cells"][0] for row in rows_shown(driver)])

    def test_each_person_once_lists_as_the_cli_does(self):
        driver = self.open(desktop)
        log_in(driver, "ada", "/")
        driver.find_element(By.ID, "report-link").click()
        date, time = past_moment(2)
        choose(driver, "", date, time, 24, ["in", "count"], per_person=True)
        run_and_wait(driver)
        printed = json.loads(self.cli_report("--all-zones", "--at", f"{date} {time}",
                                             "--read-back", "24", "--clock-types", "in,count",
                                             "--per-person", "--format", "json"))
        self.assertEqual([row["cells"][1] for row in rows_shown(driver)],
                         [row["userid"] for row in printed["rows"]])
        self.assertEqual(len({row["userid"] for row in printed["rows"]}), len(printed["rows"]))

    def test_a_name_with_markup_is_shown_as_text(self):
        driver = self.open(desktop)
        log_in(driver, "otto", "/report")
        date, time = past_moment(2)
        printed = json.loads(self.cli_report("--all-zones", "--at", f"{date} {time}",
                                             "--read-back", "24", "--clock-types", "in,count",
                                             "--per-person", "--format", "json"))
        self.assertTrue(printed["rows"], "the demo site lists nobody to rename")
        user, name = printed["rows"][0]["userid"], printed["rows"][0]["name"]
        markup = '<img src=x onerror="document.title=\'owned\'"><b>Bold</b> & Co'
        try:
            PROGRAMS.rename_user(user, markup)
            choose(driver, "", date, time, 24, ["in", "count"], per_person=True)
            run_and_wait(driver)
            cells = {row["cells"][1]: row["cells"][0] for row in rows_shown(driver)}
            self.assertEqual(cells.get(user), markup)
            self.assertEqual(driver.find_elements(By.CSS_SELECTOR, "#report-groups img"), [])
            self.assertEqual(driver.find_elements(By.CSS_SELECTOR, "#report-groups b"), [])
            self.assertNotEqual(driver.title, "owned")
        finally:
            PROGRAMS.rename_user(user, name)

    def test_a_cancelled_and_a_failed_run_keep_the_last_list_marked_stale(self):
        driver = self.open(desktop)
        log_in(driver, "otto", "/report")
        date, time = past_moment(1)
        choose(driver, "Offices", date, time, 12, ["in"])
        run_and_wait(driver)
        listed = rows_shown(driver)
        self.assertTrue(listed)
        try:
            PROGRAMS.fault("events/search=hold")
            driver.find_element(By.ID, "update").click()
            cancel = driver.find_element(By.ID, "cancel-run")
            wait_for(driver, cancel.is_displayed, message="no Cancel while running")
            wait_for(driver, lambda: "Reading device" in driver.find_element(
                By.ID, "progress-text").text, message="no progress shown")
            cancel.click()
            stale = driver.find_element(By.ID, "report-stale")
            wait_for(driver, stale.is_displayed, message="a cancelled run left no stale banner")
            self.assertIn("the last run was cancelled", stale.text)
            self.assertEqual(driver.find_element(By.ID, "report-message").text,
                             "The report run was cancelled.")
            self.assertEqual(rows_shown(driver), listed)

            PROGRAMS.fault("events/search=status:503")
            driver.find_element(By.ID, "update").click()
            wait_for(driver, lambda: driver.find_element(By.ID, "report-message").text.startswith(
                "Update Report: "), message="a failed run said nothing")
            self.assertIn("503", driver.find_element(By.ID, "report-message").text)
            self.assertIn("the last run failed", stale.text)
            self.assertIn("HTTPProtocolError:503", stale.text)
            self.assertEqual(rows_shown(driver), listed)
            driver.execute_script("window.scrollTo(0, 0);")
            screenshot(driver, "report_web_stale.png")

            # While the next run goes, the banner still says why the list is not current.
            PROGRAMS.fault("events/search=hold")
            driver.find_element(By.ID, "update").click()
            wait_for(driver, lambda: "Reading device" in driver.find_element(
                By.ID, "progress-text").text, message="no progress shown")
            self.assertIn("HTTPProtocolError:503", stale.text)
        finally:
            PROGRAMS.fault("events/search=")
            PROGRAMS.release_held()
        run_and_wait(driver)
        self.assertFalse(driver.find_element(By.ID, "report-stale").is_displayed())

    def test_a_viewer_and_a_warden_get_no_report_page_and_no_download(self):
        for account in ("vera", "wes"):
            driver = self.open(phone)
            log_in(driver, account, "/")
            wait_for(driver, lambda: driver.find_element(By.ID, "signed-in").text)
            self.assertFalse(driver.find_element(By.ID, "report-link").is_displayed())
            for path in ("/report", "/api/report", "/api/report/form", "/api/report.pdf",
                         "/api/report.csv", "/api/report.json"):
                self.assertEqual(fetch(driver, "GET", path)[0], 403, f"{account} {path}")
            _, session = fetch(driver, "GET", "/api/session")
            token = json.loads(session)["csrf"]
            status, _ = fetch(driver, "POST", "/api/report/run",
                              {"zone": "", "clock_types": ["in"], "read_back": 12}, token)
            self.assertEqual(status, 403, account)
            driver.get(PROGRAMS.url + "/report")
            self.assertNotIn("report-form", driver.page_source)

    def test_every_control_is_labelled_and_reached_by_tab(self):
        driver = self.open(desktop)
        log_in(driver, "otto", "/report")
        wait_for(driver, lambda: driver.find_elements(By.CSS_SELECTOR, "#zone-tree input"))
        run_and_wait(driver)
        unlabelled = driver.execute_script(
            "return Array.from(document.querySelectorAll('input, select'))"
            ".filter((f) => f.labels.length === 0 && !f.getAttribute('aria-label'))"
            ".map((f) => f.id);")
        self.assertEqual(unlabelled, [])
        # A zone radio says its whole path, not only its last part.
        names = driver.execute_script(
            "return Object.fromEntries(Array.from(document.querySelectorAll("
            "'#zone-tree input')).map((f) => [f.value, f.getAttribute('aria-label')]));")
        for value, name in names.items():
            if value:
                self.assertEqual(name, " \u203a ".join(value.split("#")), value)
        self.assertTrue(any("#" in value for value in names), "no nested zone to check")
        reached = set()

        def tab_through(count):
            for _ in range(count):
                ActionChains(driver).send_keys(Keys.TAB).perform()
                element = driver.switch_to.active_element
                for attribute in ("id", "name", "data-column"):
                    reached.add(element.get_attribute(attribute))

        # From the first link of the page on.
        driver.execute_script("document.querySelector('header a').focus();")
        tab_through(30)
        # The date and time open with "Presence on", chosen from the keyboard.
        driver.find_element(By.ID, "moment-now").click()
        ActionChains(driver).send_keys(Keys.ARROW_DOWN).perform()
        self.assertTrue(driver.find_element(By.ID, "moment-at").is_selected())
        tab_through(8)  # a date field holds a stop for each of its parts
        for wanted in ("zone", "moment", "moment-date", "moment-time", "read-back", "clock-in",
                       "clock-out", "clock-count", "per-person", "by-group", "update",
                       "report-search", "report-sort", "download-pdf", "download-csv",
                       "download-json", "name", "sign-out"):
            self.assertIn(wanted, reached)
        # The clock types' colours never alone: each badge says its name.
        badges = driver.execute_script(
            "return Array.from(document.querySelectorAll('#report-groups .clock-badge'))"
            ".map((b) => b.textContent);")
        self.assertTrue(badges)
        self.assertTrue(set(badges) <= {"in", "out", "count"})

    def test_a_phone_in_another_time_zone_is_offered_the_servers_now(self):
        driver = self.open(lambda language="en-GB": browser(
            language, 390, 844, mobile=True, time_zone="Pacific/Auckland"))
        before = datetime.datetime.now(zoneinfo.ZoneInfo(TIME_ZONE))
        log_in(driver, "otto", "/report")
        wait_for(driver, lambda: driver.find_elements(By.CSS_SELECTOR, "#zone-tree input"))
        after = datetime.datetime.now(zoneinfo.ZoneInfo(TIME_ZONE))
        offered = (driver.find_element(By.ID, "moment-date").get_attribute("value") + " " +
                   driver.find_element(By.ID, "moment-time").get_attribute("value"))
        self.assertIn(offered, {before.strftime("%Y-%m-%d %H:%M"),
                                after.strftime("%Y-%m-%d %H:%M")})

    def test_the_page_in_catalan_and_on_a_phone(self):
        driver = self.open(phone, "ca")
        log_in(driver, "otto", "/report")
        wait_for(driver, lambda: driver.find_elements(By.CSS_SELECTOR, "#zone-tree input"))
        self.assertEqual(driver.find_element(By.ID, "update").text, "Actualitza")
        self.assertEqual(driver.find_element(By.CSS_SELECTOR, 'label[for="per-person"]').text,
                         "Cada persona un cop")
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "ca")
        date, time = past_moment(3)
        choose(driver, "Plant", date, time, 12, ["in", "out", "count"])
        run_and_wait(driver)
        self.assertRegex(driver.find_element(By.ID, "report-summary").text,
                         r"^\d+ persones en \d+ files de zona")
        width = driver.execute_script("return document.documentElement.scrollWidth")
        self.assertLessEqual(width, 390, "the page is wider than the phone")
        driver.execute_script("document.getElementById('result-heading').scrollIntoView();")
        screenshot(driver, "report_web_phone.png")


if __name__ == "__main__":
    run_tests()

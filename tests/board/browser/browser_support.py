"""What the browser tests share: Debian's chromium and chromium-driver, found on the PATH and
driven headless, and the way a test run is skipped without them."""

import os
import shutil
import socket
import sys
import tempfile
import unittest

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
SKIPPED = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:  # run_tests() says what is missing
    webdriver = None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def browser(language="en-GB", width=390, height=844, mobile=True, time_zone=None):
    """A headless chromium showing pages at width x height (a phone's, scaled 2, when mobile)."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--window-size={width},{height}",
                 f"--user-data-dir={tempfile.mkdtemp(prefix='qm-chromium-')}",
                 f"--lang={language}",
                 # The board's own self-signed certificate, in these tests only.
                 "--ignore-certificate-errors"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height,
                            "deviceScaleFactor": 2 if mobile else 1, "mobile": mobile})
    if time_zone:
        driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": time_zone})
    return driver


def run_tests():
    """Runs the calling script's tests; exit code 77 (skipped) without chromium."""
    if not CHROMIUM:
        print("SKIPPED: the browser tests need chromium, which is not installed "
              "(scripts/deps.sh installs it)")
        sys.exit(SKIPPED)
    missing = [name for name, found in (("chromium-driver", CHROMEDRIVER),
                                        ("python3-selenium", webdriver)) if not found]
    if missing:
        print(f"chromium is installed but {', '.join(missing)} is not (scripts/deps.sh installs "
              "it): the browser tests cannot run")
        sys.exit(1)
    unittest.main(module="__main__", verbosity=2)

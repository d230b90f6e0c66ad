"""The browser console in headless Chromium: zelkoran-console --http with a
headless door and its TCP caller. Without the token every request is
refused; with it the page lists the node, shows the page alert, answers it
with its button, sends what is typed to the caller, and shows the door's
screen as text that matches the door's own."""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from harness import BIN, TUNE, Bbs, Caller, HeadlessDoor, clean_env

CONSOLE = os.path.join(BIN, "zelkoran-console")
CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # pragma: no cover
    webdriver = None


def browser(profile):
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile):
        opts.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        opts.add_argument("--no-sandbox")  # Chromium will not start as root otherwise
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=opts)


@unittest.skipUnless(webdriver and CHROMIUM and CHROMEDRIVER, "needs chromium, chromium-driver and python3-selenium")
class BrowserConsole(unittest.TestCase):
    def setUp(self):
        self.rundir = tempfile.mkdtemp(prefix="zk-run-")
        self.addCleanup(shutil.rmtree, self.rundir, True)
        self.bbs = Bbs.for_test(self, node="1", remote=True, config={"NodeCount": 1}, SysopAvailable=1, PageLength=24)
        # The tune's alert (27.5 s) leaves a slow browser time to answer;
        # its sound goes to a file, so the card is fitted on any machine.
        subprocess.run([TUNE, self.bbs.path("zelkoran.hsc")], check=True, capture_output=True, timeout=30)
        self.door = HeadlessDoor(self.bbs, "tcp-listen:127.0.0.1:0,telnet", args=("1", "", "1"),
                                 ZELKORAN_RUN_DIR=self.rundir, ZELKORAN_AUDIO="wav:" + self.bbs.path("alert.wav"))
        self.addCleanup(self.door.kill)
        self.caller = Caller(self.door.listen_port())
        self.addCleanup(self.caller.hang_up)
        self.server = subprocess.Popen([CONSOLE, "--http", "127.0.0.1:0"], stdout=subprocess.PIPE, text=True,
                                       env=clean_env(ZELKORAN_RUN_DIR=self.rundir))
        self.addCleanup(self.server.stdout.close)
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.terminate)
        line = self.server.stdout.readline()
        m = re.match(r"open (http://127\.0\.0\.1:(\d+)/)\?token=([0-9a-f]{32})$", line.strip())
        self.assertTrue(m, line)
        self.base, self.token = m.group(1), m.group(3)

    def status(self, url):
        try:
            return urllib.request.urlopen(url, timeout=10).status
        except urllib.error.HTTPError as e:
            return e.code

    def test_token_alert_answer_typing_and_screen_text(self):
        for path in ("", "console.js", "cp437.js", "console.css", "ws", "../etc/passwd"):
            self.assertEqual(self.status(self.base + path), 403, path)
        self.assertEqual(self.status(self.base + "?token=" + "0" * 32), 403)
        self.assertEqual(self.status(self.base + "?token=" + self.token), 200)
        self.assertEqual(self.status(self.base + "nothing.html?token=" + self.token), 404)

        profile = tempfile.mkdtemp(prefix="zk-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        drv = browser(profile)
        self.addCleanup(drv.quit)
        wait = WebDriverWait(drv, 30, poll_frequency=0.1)
        drv.get(self.base + "?token=" + self.token)
        wait.until(lambda d: "Oskar Brand" in d.find_element(By.ID, "node-1").text)

        # The PC keys the browser keeps for itself are buttons: PgUp gives
        # the caller five minutes more, on the door's status line.
        self.caller.screen.wait(r"Reason to page sysop: \[")
        drv.find_element(By.CSS_SELECTOR, "#node-1 button.open").click()
        text = lambda: drv.execute_script("return document.getElementById('screen').textContent")
        wait.until(lambda d: "Left: 59" in text() or "Left: 60" in text())
        drv.find_element(By.XPATH, "//div[@id='keys']/button[text()='PgUp']").click()
        wait.until(lambda d: "Left: 64" in text() or "Left: 65" in text())

        self.caller.type("printer is on fire\r")
        alert = wait.until(lambda d: d.find_element(By.ID, "alert-1"))
        wait.until(lambda d: "printer is on fire" in alert.text)
        self.assertIn("Node 1: Oskar Brand pages the sysop", alert.text)
        alert.find_element(By.CLASS_NAME, "answer").click()
        self.caller.screen.wait(r"Marta Vell is here to chat with you!")

        screen = drv.find_element(By.ID, "screen")
        wait.until(lambda d: "is here to chat with you!" in screen.text)
        screen.send_keys("greetings from the browser")
        self.caller.screen.wait(r"greetings from the browser")
        # The page's text is the door's screen: the caller's line as the PC
        # shows it, the status line's bar in code page 437 glyphs.
        wait.until(lambda d: "greetings from the browser" in text())
        rows = text().split("\n")[:-1]
        self.assertEqual(len(rows), 25, rows)
        self.assertTrue(all(len(r) == 80 for r in rows), rows)
        self.assertTrue(any("█" in r for r in rows), rows)  # the page's bar, a CP437 block
        caller_rows = [r.rstrip() for r in self.caller.screen.rows() if "greetings" in r]
        self.assertTrue(any(c in r for r in rows for c in caller_rows), (rows, caller_rows))

        # Esc from the page's keyboard ends the chat.
        self.assertIsNone(self.door.proc.poll())
        screen.send_keys("\ue00c")
        self.caller.screen.wait(r"Thanks for calling!")
        self.caller.wait_closed()
        self.assertEqual(self.door.finish(), 0)


if __name__ == "__main__":
    unittest.main()

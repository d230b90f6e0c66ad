"""The browser console in headless Chromium: zelkoran-console --http with a
headless door and its TCP caller. Without the token every request is
refused; with it the page lists the node, shows the page alert with its
countdown, answers it with its button, sends what is typed to the caller,
shows the door's screen as text that matches the door's own, and says when
the run has ended. Its node list plays a page's sound with no node open
(also from a door on ZELKORAN_AUDIO=none) and lists the pages missed since
it was last open; accented text typed through the browser's own input
events (an input method's composition, a committed text) reaches the
caller as the same letters; a token file keeps the token across restarts."""
import json
import os
import re
import stat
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


def browser(profile, *flags):
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, *flags):
        opts.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        opts.add_argument("--no-sandbox")  # Chromium will not start as root otherwise
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=opts)


# Counts the page's sound: every AudioBufferSourceNode started.
COUNT_SOUND = """
window.zkSoundStarts = 0;
const zkStart = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (...args) { window.zkSoundStarts++; return zkStart.apply(this, args); };
"""


@unittest.skipUnless(webdriver and CHROMIUM and CHROMEDRIVER, "needs chromium, chromium-driver and python3-selenium")
class BrowserConsole(unittest.TestCase):
    def setUp(self):
        self.rundir = tempfile.mkdtemp(prefix="zk-run-")
        self.addCleanup(shutil.rmtree, self.rundir, True)

    def start_door(self, line="tcp-listen:127.0.0.1:0,telnet", audio=None):
        self.bbs = Bbs.for_test(self, node="1", remote=True, config={"NodeCount": 1}, SysopAvailable=1, PageLength=24)
        # The tune's alert (27.5 s) leaves a slow browser time to answer;
        # its sound goes to a file, so the card is fitted on any machine.
        subprocess.run([TUNE, self.bbs.path("zelkoran.hsc")], check=True, capture_output=True, timeout=30)
        self.door = HeadlessDoor(self.bbs, line, args=("1", "", "1"), ZELKORAN_RUN_DIR=self.rundir,
                                 ZELKORAN_AUDIO=audio or "wav:" + self.bbs.path("alert.wav"))
        self.addCleanup(self.door.kill)
        self.caller = Caller(self.door.listen_port())
        self.addCleanup(self.caller.hang_up)

    def start_server(self, *args):
        server = subprocess.Popen([CONSOLE, "--http", "127.0.0.1:0", *args], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, env=clean_env(ZELKORAN_RUN_DIR=self.rundir))
        self.addCleanup(server.stderr.close)
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        line = server.stdout.readline()
        m = re.match(r"open (http://127\.0\.0\.1:(\d+)/)\?token=([0-9a-f]{32})$", line.strip())
        self.assertTrue(m, (line, server.stderr.read() if server.poll() is not None else ""))
        self.base, self.token = m.group(1), m.group(3)
        return server

    def open_page(self, *flags, script=None):
        profile = tempfile.mkdtemp(prefix="zk-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        drv = browser(profile, *flags)
        self.addCleanup(drv.quit)
        if script:
            drv.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
        drv.get(self.base + "?token=" + self.token)
        return drv, WebDriverWait(drv, 30, poll_frequency=0.1)

    def status(self, url):
        try:
            return urllib.request.urlopen(url, timeout=10).status
        except urllib.error.HTTPError as e:
            return e.code

    def test_token_alert_answer_typing_screen_text_and_the_end(self):
        self.start_door()
        self.start_server()
        for path in ("", "console.js", "cp437.js", "console.css", "icon.svg", "pages.json", "ws", "../etc/passwd"):
            self.assertEqual(self.status(self.base + path), 403, path)
        self.assertEqual(self.status(self.base + "?token=" + "0" * 32), 403)
        for path in ("", "icon.svg", "pages.json"):
            self.assertEqual(self.status(self.base + path + "?token=" + self.token), 200, path)
        self.assertEqual(self.status(self.base + "nothing.html?token=" + self.token), 404)

        drv, wait = self.open_page()
        wait.until(lambda d: "Oskar Brand" in d.find_element(By.ID, "node-1").text)
        # The page names its own icon, so no request for favicon.ico is refused.
        self.assertTrue(drv.find_element(By.CSS_SELECTOR, "link[rel=icon]").get_attribute("href").endswith(
            "icon.svg?token=" + self.token))

        # The PC keys the browser keeps for itself are buttons that say what
        # they do: PgUp gives the caller five minutes more, on the door's
        # status line.
        self.caller.screen.wait(r"Reason to page sysop: \[")
        drv.find_element(By.CSS_SELECTOR, "#node-1 button.open").click()
        titles = {b.text: b.get_attribute("title") for b in drv.find_elements(By.CSS_SELECTOR, "#keys button")}
        self.assertEqual(sorted(titles), ["Alt-H", "Alt-X", "F1", "F10", "PgDn", "PgUp"])
        self.assertTrue(all(t.startswith(k + ": ") for k, t in titles.items()), titles)
        text = lambda: drv.execute_script("return document.getElementById('screen').textContent")
        wait.until(lambda d: "Left: 59" in text() or "Left: 60" in text())
        drv.find_element(By.XPATH, "//div[@id='keys']/button[text()='PgUp']").click()
        wait.until(lambda d: "Left: 64" in text() or "Left: 65" in text())
        # Alt-H asks first; saying no leaves the run going.
        drv.execute_script("window.confirm = (q) => { window.zkAsked = q; return false; }")
        drv.find_element(By.XPATH, "//div[@id='keys']/button[text()='Alt-H']").click()
        self.assertIn("Alt-H", drv.execute_script("return window.zkAsked"))
        time.sleep(0.5)
        self.assertIsNone(self.door.proc.poll())

        self.caller.type("printer is on fire\r")
        alert = wait.until(lambda d: d.find_element(By.ID, "alert-1"))
        wait.until(lambda d: "printer is on fire" in alert.text)
        self.assertIn("Node 1: Oskar Brand pages the sysop", alert.text)
        # The alert counts down the tune's 28 s and says how to answer.
        first = int(re.search(r"(\d+) s left\. Answer here, or press the space bar on the node's screen\.",
                              alert.text).group(1))
        self.assertLessEqual(first, 28)
        wait.until(lambda d: int(re.search(r"(\d+) s left", alert.text).group(1)) < first)
        alert.find_element(By.CLASS_NAME, "answer").click()
        self.caller.screen.wait(r"Marta Vell is here to chat with you!")

        screen = drv.find_element(By.ID, "screen")
        keyboard = drv.find_element(By.ID, "input")  # lies over the screen
        wait.until(lambda d: "is here to chat with you!" in screen.text)
        keyboard.send_keys("greetings from the browser")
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

        # Esc from the page's keyboard ends the chat; the page says the run
        # has ended, over the screen as it was left and in its notices.
        self.assertIsNone(self.door.proc.poll())
        keyboard.send_keys("\ue00c")
        self.caller.screen.wait(r"Thanks for calling!")
        self.caller.wait_closed()
        self.assertEqual(self.door.finish(), 0)
        note = wait.until(lambda d: d.find_element(By.ID, "screen-note").is_displayed() and
                          d.find_element(By.ID, "screen-note"))
        self.assertTrue(note.text.startswith("node 1: the run ended, exit 0."), note.text)
        self.assertIn("node 1: the run ended, exit 0", drv.find_element(By.ID, "notices").text)
        self.assertFalse(any(b.is_enabled() for b in drv.find_elements(By.CSS_SELECTOR, "#keys button")))

    def test_node_list_plays_a_page_and_lists_missed_pages(self):
        # A page nobody answered an hour ago, as a door logged it.
        with open(os.path.join(self.rundir, "pages.log"), "w") as f:
            f.write(json.dumps({"time": "", "epoch": int(time.time()) - 3600, "node": 1, "caller": "Ida Lang",
                                "reason": "the modem <b>sings</b>", "answered": False, "seconds": 28}) + "\n")
        # The door's own machine is silent; the console still gets the tune.
        self.start_door(audio="none")
        self.start_server()
        drv, wait = self.open_page("--autoplay-policy=no-user-gesture-required", script=COUNT_SOUND)
        wait.until(lambda d: "Oskar Brand" in d.find_element(By.ID, "node-1").text)
        missed = drv.find_element(By.ID, "missed-section")
        wait.until(lambda d: missed.is_displayed())
        self.assertIn("node 1: Ida Lang paged for 28 s: the modem <b>sings</b>", missed.text)  # text, not markup
        self.assertEqual(drv.execute_script("return window.zkSoundStarts"), 0)

        self.caller.screen.wait(r"Reason to page sysop: \[")
        self.caller.type("any sound?\r")
        wait.until(lambda d: d.find_element(By.ID, "alert-1"))
        wait.until(lambda d: d.execute_script("return window.zkSoundStarts") > 10)
        self.assertFalse(drv.find_element(By.ID, "screen-section").is_displayed())  # no node opened
        self.assertFalse(drv.find_element(By.ID, "audio-note").is_displayed())

        # Muted, it plays no more.
        drv.find_element(By.ID, "mute").click()
        time.sleep(0.5)
        muted = drv.execute_script("return window.zkSoundStarts")
        time.sleep(1.5)
        self.assertEqual(drv.execute_script("return window.zkSoundStarts"), muted)

        # Opened again later, the page lists no page as missed.
        drv.get(self.base + "?token=" + self.token)
        wait.until(lambda d: "Oskar Brand" in d.find_element(By.ID, "node-1").text)
        time.sleep(0.5)
        self.assertFalse(drv.find_element(By.ID, "missed-section").is_displayed())

    def test_accents_typed_through_the_browsers_input_events(self):
        self.start_door(line="tcp-listen:127.0.0.1:0,telnet,utf8")
        self.start_server()
        drv, wait = self.open_page()
        wait.until(lambda d: "Oskar Brand" in d.find_element(By.ID, "node-1").text)
        self.caller.screen.wait(r"Reason to page sysop: \[")
        self.caller.type("accents\r")
        wait.until(lambda d: d.find_element(By.ID, "alert-1")).find_element(By.CLASS_NAME, "answer").click()
        self.caller.screen.wait(r"Marta Vell is here to chat with you!")
        drv.find_element(By.ID, "input").click()
        # A dead key's composition (´ then e), and text an input method commits.
        drv.execute_cdp_cmd("Input.imeSetComposition", {"text": "´", "selectionStart": 1, "selectionEnd": 1})
        drv.execute_cdp_cmd("Input.insertText", {"text": "é"})
        drv.execute_cdp_cmd("Input.insertText", {"text": " ñandú à Noël"})
        self.caller.screen.wait(r"é ñandú à Noël")
        self.assertNotIn("´", self.caller.screen.text())
        self.assertEqual(self.caller.screen.text().count("é"), 1)  # the composition, once

    def test_a_token_file_keeps_the_token_across_restarts(self):
        work = tempfile.mkdtemp(prefix="zk-token-")
        self.addCleanup(shutil.rmtree, work, True)
        path = os.path.join(work, "token")
        first = self.start_server("--token-file", path)
        token = self.token
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        first.terminate()
        first.wait(10)
        self.start_server("--token-file", path)
        self.assertEqual(self.token, token)
        os.chmod(path, 0o644)
        r = subprocess.run([CONSOLE, "--http", "127.0.0.1:0", "--token-file", path], capture_output=True, text=True,
                           timeout=10, env=clean_env(ZELKORAN_RUN_DIR=self.rundir))
        self.assertEqual((r.returncode, r.stderr),
                         (1, "zelkoran-console: --token-file %s: may be read by others; chmod 600 it\n" % path))


if __name__ == "__main__":
    unittest.main()

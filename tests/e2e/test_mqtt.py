"""Node status and pages on MQTT, against Debian's mosquitto started by the
test on a free loopback port with a password file and an ACL: a page
publishes the readable line, the status and the page-started event; online
is 1 and the broker's will makes it 0 when the door is killed; with control
on a message on the answer topic answers the page (the caller gets the
greeting), without it nothing answers; a broker stopped in the middle of a
chat leaves the caller's echo alone and gets the retained state again when
it is back; zelkoran-console --mqtt lists the nodes of doors on two hosts;
a hostile reason stays inside its JSON string; only a door with a broker
maps libmosquitto and OpenSSL, and one on a machine without libmosquitto
says so in one line and runs on; a bad broker setting stops the door at
start-up with one line."""
import calendar
import ctypes
import json
import os
import signal
import subprocess
import time
import unittest

from harness import (BIN, DOOR, SYSOP_ACCOUNT, SYSOP_PASSWORD, Broker, Caller, HeadlessDoor, clean_env, door_env,
                     pager_bbs)

CONSOLE = os.path.join(BIN, "zelkoran-console")
LINE = "tcp-listen:127.0.0.1:0,telnet"
PREFIX = "zk-test"
NODE = PREFIX + "/node/1"
GREETING = r"Marta Vell is here to chat with you!"
CLONE_NEWUTS = 0x04000000
CLONE_NEWNS = 0x00020000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18


def on_host(name):
    """A preexec_fn: the door runs in a UTS namespace of its own, with that
    host name (as a door on another machine or in a container would)."""
    def enter():
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWUTS) != 0 or libc.sethostname(name.encode(), len(name)) != 0:
            os._exit(125)
    return enter


def installed_path(soname):
    """Where the dynamic loader finds the library of that name."""
    for line in subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout.splitlines():
        name, _, path = line.strip().partition(" => ")
        if name.split(" ")[0] == soname:
            return os.path.realpath(path)
    raise AssertionError("%s is not installed" % soname)


def without_file(path):
    """A preexec_fn: the door runs in a mount namespace of its own in which
    the file is empty (/dev/null over it), as if what it held were not there."""
    def enter():
        libc = ctypes.CDLL(None, use_errno=True)
        if (libc.unshare(CLONE_NEWNS) != 0 or libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0
                or libc.mount(b"/dev/null", path.encode(), None, MS_BIND, None) != 0):
            os._exit(125)
    return enter


class MqttTest(unittest.TestCase):
    def setUp(self):
        self.broker = Broker(self)
        self.sub = self.broker.subscribe(self, PREFIX + "/#")

    def door(self, bbs=None, preexec_fn=None, prefix=PREFIX, **env):
        bbs = bbs or pager_bbs(self)
        door = HeadlessDoor(bbs, LINE, preexec_fn=preexec_fn, **self.broker.door_env(prefix=prefix, **env))
        self.addCleanup(door.kill)
        caller = Caller(door.listen_port())
        self.addCleanup(caller.hang_up)
        caller.screen.wait(r"Reason to page sysop: \[")
        return door, caller

    def page(self, caller, reason="need help"):
        caller.type(reason + "\r")
        return json.loads(self.sub.wait(NODE + "/event", "page-started"))

    def test_a_page_is_published_and_the_will_clears_online(self):
        door, caller = self.door(PageLength=24)
        self.assertEqual(self.sub.wait(NODE + "/online"), "1")
        event = self.page(caller)
        self.assertEqual((event["event"], event["reason"], event["caller"], event["node"]),
                         ("page-started", "need help", "Oskar Brand", 1))
        self.assertGreater(event["pageSeconds"], 0)
        self.assertRegex(self.sub.wait(NODE, "paging"), r"^Oskar Brand paging: need help \(\d+ s left\)$")
        status = json.loads(self.sub.wait(NODE + "/status", '"paging"'))
        self.assertEqual((status["caller"], status["activity"], status["reason"], status["pid"], status["node"]),
                         ("Oskar Brand", "paging", "need help", door.proc.pid, 1))
        self.assertEqual(status["host"], os.uname().nodename)
        self.assertGreater(status["secondsLeft"], 3500)
        since = calendar.timegm(time.strptime(status["since"], "%Y-%m-%dT%H:%M:%SZ"))
        self.assertLessEqual(abs(since - time.time()), 60)
        self.assertEqual(status["type"], "status")
        # The retained topics are there for a client that comes later.
        late = self.broker.subscribe(self, NODE + "/#")
        self.assertEqual(late.wait(NODE + "/online"), "1")
        self.assertIn('"paging"', late.wait(NODE + "/status"))

        seen = len(self.sub.messages(NODE + "/online"))
        door.proc.send_signal(signal.SIGKILL)
        door.finish()
        # The socket closes with the process: the will is published well
        # within the keep-alive (60 s).
        self.assertEqual(self.sub.wait(NODE + "/online", "0", timeout=65, after=seen), "0")

    def test_an_answer_on_the_broker_answers_the_page_only_with_control_on(self):
        # Without control the door does not listen: the page runs out.
        door, caller = self.door()
        self.page(caller)
        self.broker.publish(NODE + "/answer", "x")
        unanswered = json.loads(self.sub.wait(NODE + "/event", "page-unanswered", timeout=30))
        self.assertIn(unanswered["waitedSeconds"], range(5, 10))  # the speaker alert's 6.6 s
        self.assertNotIn("is here to chat", caller.screen.text())
        caller.hang_up()
        door.finish()

        # With control: any message answers, as the sysop's space bar does.
        door, caller = self.door(ZELKORAN_MQTT_CONTROL="1", PageLength=24)
        self.page(caller)
        self.broker.publish(NODE + "/answer", "")
        caller.screen.wait(GREETING)
        answered = json.loads(self.sub.wait(NODE + "/event", "page-answered"))
        self.assertLess(answered["waitedSeconds"], 10)
        self.assertEqual(self.sub.wait(NODE, "chat"), "Oskar Brand in chat")
        caller.type("\x1b")
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)
        self.sub.wait(NODE + "/event", "run-ended")
        self.assertEqual(self.sub.messages(NODE + "/online")[-1], "0")
        self.assertEqual(self.sub.messages(NODE)[-1], "no caller")

    def test_a_broker_away_in_the_chat_costs_the_caller_nothing(self):
        door, caller = self.door(ZELKORAN_MQTT_CONTROL="1", PageLength=24)
        self.page(caller)
        self.broker.publish(NODE + "/answer", "1")
        caller.screen.wait(GREETING)
        self.sub.wait(NODE, "in chat")
        self.sub.stop()
        self.broker.stop()
        door.wait_line(r"mqtt: broker 127\.0\.0\.1:\d+ is away")
        # The echo comes back at once, as without a broker.
        for word in ("one", "two", "three"):
            started = time.monotonic()
            caller.type(" " + word)
            caller.screen.wait(word, timeout=5)
            self.assertLess(time.monotonic() - started, 2.0)
        self.broker.start()
        door.wait_line(r"mqtt: broker 127\.0\.0\.1:\d+ reached", timeout=90)
        back = self.broker.subscribe(self, NODE + "/#")
        self.assertEqual(back.wait(NODE), "Oskar Brand in chat")
        self.assertEqual(json.loads(back.wait(NODE + "/status"))["activity"], "chat")
        self.assertEqual(back.wait(NODE + "/online"), "1")
        self.assertEqual(len([l for l in door.lines if "is away" in l]), 1)  # said once
        caller.type("\x1b")
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)

    def test_a_door_waiting_for_its_caller_is_on_the_broker(self):
        bbs = pager_bbs(self)
        door = HeadlessDoor(bbs, LINE, **self.broker.door_env(ZELKORAN_MQTT_CONTROL="1"))
        self.addCleanup(door.kill)
        port = door.listen_port()
        self.assertEqual(self.sub.wait(NODE + "/online"), "1")
        self.assertEqual(self.sub.wait(NODE), "waiting for a caller")
        status = json.loads(self.sub.wait(NODE + "/status", "waiting-for-caller"))
        self.assertEqual(status["pid"], door.proc.pid)
        caller = Caller(port)
        self.addCleanup(caller.hang_up)
        caller.screen.wait(r"Reason to page sysop: \[")
        self.assertEqual(self.sub.wait(NODE, "in the door"), "Oskar Brand in the door")

    def test_a_second_run_refused_on_a_held_node_leaves_the_broker_alone(self):
        bbs = pager_bbs(self)
        door, caller = self.door(bbs)
        self.sub.wait(NODE + "/status", '"Oskar Brand"')
        second = subprocess.run([DOOR, "1"], env=door_env(bbs, ZELKORAN_COM1=LINE, ZELKORAN_CONSOLE="none",
                                                         **self.broker.door_env()),
                                cwd=bbs.dir, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(second.returncode, 0, second.stderr)
        self.assertIn("node 1 is in use by", second.stderr)
        time.sleep(1)
        pids = {json.loads(p)["pid"] for p in self.sub.messages(NODE + "/status")}
        self.assertEqual(pids, {door.proc.pid})
        self.assertEqual(self.sub.messages(NODE + "/online"), ["1"])

    def test_a_wrong_password_is_told_once_and_the_run_goes_on(self):
        door, caller = self.door(ZELKORAN_MQTT_PASSWORD="not-the-door-password")
        door.wait_line(r"mqtt: broker 127\.0\.0\.1:\d+ is away \(it refused the connection: .*not authori[sz]ed")
        caller.type("anyone\r")
        caller.screen.wait(r"Yelling for the sysop")
        self.assertEqual(self.sub.messages(NODE + "/online"), [])
        self.assertFalse([l for l in door.lines if "not-the-door-password" in l])

    def test_only_a_door_with_a_broker_maps_the_brokers_libraries(self):
        def mapped(door):
            with open("/proc/%d/maps" % door.proc.pid) as f:
                return {name for line in f for name in ("libmosquitto", "libssl", "libcrypto") if name in line}
        published, _ = self.door()
        self.sub.wait(NODE + "/online", "1")
        self.assertEqual(mapped(published), {"libmosquitto", "libssl", "libcrypto"})
        plain = HeadlessDoor(pager_bbs(self), LINE)
        self.addCleanup(plain.kill)
        caller = Caller(plain.listen_port())
        self.addCleanup(caller.hang_up)
        caller.screen.wait(r"Reason to page sysop: \[")
        self.assertEqual(mapped(plain), set())

    @unittest.skipUnless(os.geteuid() == 0, "a mount namespace needs root")
    def test_a_missing_broker_library_is_one_line_and_the_run_goes_on(self):
        door, caller = self.door(preexec_fn=without_file(installed_path("libmosquitto.so.1")))
        door.wait_line(r"mqtt: libmosquitto\.so\.1 cannot be loaded \(.+\); the run goes on without the broker$")
        caller.type("anyone\r")
        caller.screen.wait(r"Yelling for the sysop")
        self.assertEqual([l for l in door.lines if "mqtt" in l.lower()], [door.wait_line("mqtt: ").string])
        self.assertEqual(self.sub.messages(NODE + "/online"), [])

    def test_a_hostile_reason_stays_inside_its_json_string(self):
        door, caller = self.door()
        reason = 'x\x1b[2J\x1b]0;pwn\x07 "q" \\ {"a":1}'
        event = self.page(caller, reason)
        line = self.sub.wait(NODE, "paging")
        status = json.loads(self.sub.wait(NODE + "/status", '"paging"'))
        for text in (line, status["reason"], event["reason"]):
            self.assertFalse([c for c in text if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0], repr(text))
        self.assertIn('"q" \\ {"a":1}', status["reason"])
        self.assertIn('"q" \\ {"a":1}', line)

    def test_console_lists_the_nodes_of_two_hosts(self):
        # The default prefix: zelkoran/<host name> (no bbs_id for a start
        # without a settings file).
        doors = [self.door(pager_bbs(self), preexec_fn=on_host(host), prefix="") for host in ("harbour", "lighthouse")]
        tool_env = clean_env(ZELKORAN_MQTT_PASSWORD=SYSOP_PASSWORD)
        url = self.broker.url(user=SYSOP_ACCOUNT)
        deadline = time.monotonic() + 20
        while True:
            out = subprocess.run([CONSOLE, "--mqtt", url, "list"], env=tool_env, capture_output=True, text=True,
                                 timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            if "harbour" in out.stdout and "lighthouse" in out.stdout or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        rows = out.stdout.splitlines()
        self.assertRegex(rows[0], r"^node +host +caller +doing +time left")
        self.assertRegex(out.stdout, r"(?m)^1 +harbour +Oskar Brand +waiting +(59|60):\d\d$")
        self.assertRegex(out.stdout, r"(?m)^1 +lighthouse +Oskar Brand +waiting +(59|60):\d\d$")

        # watch rings on a page of either host.
        watch = subprocess.Popen([CONSOLE, "--mqtt", url, "watch"], env=tool_env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(watch.stdout.close)
        self.addCleanup(watch.wait)
        self.addCleanup(watch.kill)
        self.assertIn("watching", watch.stdout.readline())
        doors[1][1].type("lamp is out\r")
        self.assertEqual(watch.stdout.readline(),
                         "\anode 1 (lighthouse): Oskar Brand pages the sysop: lamp is out\n")

        # A node whose door is gone is not listed.
        doors[0][0].proc.send_signal(signal.SIGKILL)
        doors[0][0].finish()
        deadline = time.monotonic() + 20
        while "harbour" in out.stdout and time.monotonic() < deadline:
            out = subprocess.run([CONSOLE, "--mqtt", url, "list"], env=tool_env, capture_output=True, text=True,
                                 timeout=30)
        self.assertNotIn("harbour", out.stdout)
        self.assertIn("lighthouse", out.stdout)


class Tls(unittest.TestCase):
    def test_mqtts_checks_the_brokers_certificate_against_its_name(self):
        broker = Broker(self, tls=True)
        sub = broker.subscribe(self, PREFIX + "/#")
        bbs = pager_bbs(self)
        door = HeadlessDoor(bbs, LINE, **broker.door_env(ZELKORAN_MQTT_CONTROL="1"))
        self.addCleanup(door.kill)
        caller = Caller(door.listen_port())
        self.addCleanup(caller.hang_up)
        caller.screen.wait(r"Reason to page sysop: \[")
        caller.type("over tls\r")
        self.assertIn('"over tls"', sub.wait(NODE + "/event", "page-started"))
        broker.publish(NODE + "/answer", "1")
        caller.screen.wait(GREETING)
        caller.type("\x1b")
        caller.wait_closed()
        self.assertEqual(door.finish(), 0, door.lines)
        self.assertEqual(sub.wait(NODE + "/online", "0"), "0")

        # The same broker by its address: the certificate names localhost
        # only, so the door does not talk to it, and runs on.
        other = HeadlessDoor(pager_bbs(self), LINE, **dict(broker.door_env(), ZELKORAN_MQTT=broker.url(
            prefix="zk-other", host="127.0.0.1")))
        self.addCleanup(other.kill)
        other_caller = Caller(other.listen_port())
        self.addCleanup(other_caller.hang_up)
        other.wait_line(r"mqtt: broker 127\.0\.0\.1:\d+ is away")
        other_caller.screen.wait(r"Reason to page sysop: \[")


class StartUpErrors(unittest.TestCase):
    def test_a_bad_broker_setting_stops_the_door_with_one_line(self):
        bbs = pager_bbs(self)
        missing = os.path.join(bbs.dir, "no-such-ca.pem")
        cases = [
            ({"ZELKORAN_MQTT": "http://broker"}, r"^zelkoran: ZELKORAN_MQTT: not a broker URL"),
            ({"ZELKORAN_MQTT": "mqtt://door:secret@broker"}, r"^zelkoran: ZELKORAN_MQTT: a password is never given in the URL"),
            ({"ZELKORAN_MQTT": "mqtt://broker:99999"}, r"^zelkoran: ZELKORAN_MQTT: the port"),
            ({"ZELKORAN_MQTT": "mqtt://broker/a/+/b"}, r"^zelkoran: ZELKORAN_MQTT: the topic prefix"),
            ({"ZELKORAN_MQTT": "mqtts://door@broker", "ZELKORAN_MQTT_CA": missing},
             r"^zelkoran: ZELKORAN_MQTT_CA: .*no-such-ca\.pem: cannot be read"),
            ({"ZELKORAN_MQTT": "mqtts://door@broker", "ZELKORAN_MQTT_CA": bbs.path("CONFIG.1")},
             r"^zelkoran: ZELKORAN_MQTT_CA: .*CONFIG\.1: no certificate can be read from it"),
            ({"ZELKORAN_MQTT": "mqtt://door@broker", "ZELKORAN_MQTT_PASSWORD_FILE": missing},
             r"^zelkoran: ZELKORAN_MQTT_PASSWORD_FILE: .*cannot be read"),
            ({"ZELKORAN_MQTT": "mqtt://door@broker", "ZELKORAN_MQTT_CONTROL": "yes"},
             r"^zelkoran: ZELKORAN_MQTT_CONTROL must be 1 or 0"),
        ]
        for env, pattern in cases:
            with self.subTest(env=env):
                if "ZELKORAN_MQTT_PASSWORD_FILE" not in env:
                    env = dict(env, ZELKORAN_MQTT_PASSWORD="pw-never-shown")
                proc = subprocess.run([DOOR, "1"], env=door_env(bbs, ZELKORAN_COM1=LINE, ZELKORAN_CONSOLE="none", **env),
                                      cwd=bbs.dir, capture_output=True, text=True, timeout=30)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
                self.assertRegex(proc.stderr, pattern)
                self.assertNotIn("pw-never-shown", proc.stderr)
                self.assertNotIn("secret", proc.stderr)


if __name__ == "__main__":
    unittest.main()

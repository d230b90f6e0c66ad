"""The sysop's trace (ZELKORAN_TRACE) of a page answered and a chat: the
line events, both sides' keys by name, the UART's bytes (the same bytes the
caller received and sent), the records; and a trace file that cannot be
written, or a value that cannot be read."""
import os
import re
import subprocess
import unittest

from harness import DOOR, Bbs, Terminal, door_env, pager_bbs, start

LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\S+) +(.*)$")


def read_trace(path):
    """(category, text) of each line, every line checked for its time stamp."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        m = LINE.match(line)
        assert m, "not a trace line: %r" % line
        out.append((m.group(1), m.group(2)))
    return out


def uart_bytes(trace, direction):
    """The bytes of the COM1 in or out lines, in order."""
    data = bytearray()
    for cat, text in trace:
        m = re.match(r"COM1 %s +((?:[0-9a-f]{2} ?)+) " % direction, text)
        if cat == "uart" and m:
            data += bytes.fromhex(m.group(1))
    return bytes(data)


class Trace(unittest.TestCase):
    def test_page_and_chat(self):
        bbs = pager_bbs(self)
        path = bbs.path("trace.txt")
        door, caller = start(self, bbs, env={"ZELKORAN_TRACE": path})
        caller.screen.wait(r"Reason to page sysop: \[")
        caller.type("fog\r")
        door.screen.wait(r"Yelling for the sysop \[")
        door.keys(" ")
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        door.keys("\x1b[5~")  # PgUp: five minutes more
        door.keys("hi")
        caller.screen.wait(r"hi")
        caller.type("yo")
        door.screen.wait(r"hiyo")
        door.keys("\x1b")
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)

        trace = read_trace(path)
        texts = [t for _, t in trace]
        self.assertEqual({c for c, _ in trace}, {"line", "irq", "uart", "keys", "records", "page", "run"}, texts[:20])
        # The UART is wired to the line before the caller comes: no carrier
        # is claimed until the caller connects.
        line = [t for c, t in trace if c == "line"]
        attached = line.index("COM1 line attached, waiting for the caller")
        connected = next(i for i, t in enumerate(line) if re.match(r"COM1 caller connected from 127\.0\.0\.1:\d+$", t))
        self.assertLess(attached, connected, line)
        self.assertNotIn("COM1 line attached, carrier on", line)

        page = [t for c, t in trace if c == "page"]
        self.assertEqual(len(page), 2, page)
        self.assertEqual(page[0], "page started by Oskar Brand (the speaker, 7 s): fog")
        self.assertRegex(page[1], r"^page answered after \d+\.\d s$")
        run = [t for c, t in trace if c == "run"]
        self.assertEqual(run, ["run ended: the pager's flow is over; exit code 0; wrote back %s" % bbs.path("dooredit.1")])
        # The page's bar, code page 437 219, is its glyph in the text column.
        self.assertTrue(any(re.match(r"COM1 out .*db.*\|.*█.*\|$", t) for t in texts))

        keys = [t for c, t in trace if c == "keys"]
        self.assertEqual(keys, ["caller f", "caller o", "caller g", "caller Enter", "sysop Space", "sysop PgUp",
                                "sysop h", "sysop i", "caller y", "caller o", "sysop Esc"])

        # Every byte the caller got went out of the UART, and every byte of
        # its keys (telnet's CR NUL taken as CR) came in.
        self.assertEqual(uart_bytes(trace, "out"), caller.screen.raw)
        self.assertEqual(uart_bytes(trace, "in "), b"fog\ryo")
        self.assertIn("IRQ 4 (vector 0Ch)", {re.sub(r", \d+ times$", "", t) for c, t in trace if c == "irq"})

        records = [t for c, t in trace if c == "records"]
        self.assertIn("read %s: 10000 bytes" % bbs.path("CONFIG.1"), records)
        self.assertIn("read %s: 1453 bytes" % bbs.path("SXDOOR.1"), records)
        self.assertIn("wrote %s: 106 bytes" % bbs.path("NODE.1"), records)
        self.assertEqual(records[-1], "wrote %s: 1453 bytes" % bbs.path("dooredit.1"))

    def test_a_caller_who_hangs_up_ends_the_run_in_the_trace(self):
        bbs = pager_bbs(self)
        path = bbs.path("trace.txt")
        door, caller = start(self, bbs, env={"ZELKORAN_TRACE": path + ":run,page"})
        caller.screen.wait(r"Reason to page sysop: \[")
        caller.hang_up()
        self.assertEqual(door.finish(), 0)
        self.assertEqual(read_trace(path), [
            ("run", "run ended: the caller's carrier was lost; exit code 0; wrote back %s" % bbs.path("SXDOOR.1"))])

    def test_a_run_time_error_and_its_cause(self):
        bbs = Bbs.for_test(self, config={"CaptureDirectory": "/nonexistent/capture"}, CaptureOn=1)
        path = bbs.path("trace.txt")
        term = Terminal([DOOR, "1"], door_env(bbs, ZELKORAN_TRACE=path + ":errors"), cwd=bbs.dir,
                        errfile=bbs.path("stderr.txt"))
        self.addCleanup(term.kill)
        self.assertEqual(term.finish(), 3)  # path not found
        self.assertEqual(read_trace(path), [
            ("errors", "Runtime error 3 creating /nonexistent/capture\\SXCAP1.CAP: path not found")])

    def test_a_trace_file_that_takes_nothing_does_not_stop_the_door(self):
        cases = [
            ("full disk", "/dev/full", ""),
            ("a directory", "{dir}", "Is a directory"),
            ("no such directory", "{dir}/missing/trace.txt", "No such file or directory"),
        ]
        for name, trace, why in cases:
            with self.subTest(name):
                bbs = Bbs.for_test(self, SysopAvailable=0)
                value = trace.format(dir=bbs.dir)
                term = Terminal([DOOR, "1"], door_env(bbs, ZELKORAN_TRACE=value + ":all"), cwd=bbs.dir,
                                errfile=bbs.path("stderr.txt"))
                self.addCleanup(term.kill)
                term.screen.wait(r"Marta Vell doesn't seem to be present")
                self.assertEqual(term.finish(), 0)
                self.assertEqual(bbs.read("NODE.1")[71], 33)  # the run did its work
                if why:
                    self.assertEqual(term.stderr(), "zelkoran: ZELKORAN_TRACE: cannot open %s: %s; "
                                     "the door runs without a trace\n" % (value, why))
                else:
                    self.assertEqual(term.stderr(), "")

    def test_a_value_that_cannot_be_read_stops_before_the_door_starts(self):
        bbs = Bbs.for_test(self)
        r = subprocess.run([DOOR, "1"], env=door_env(bbs, ZELKORAN_TRACE=bbs.path("t") + ":keys,kes"),
                           capture_output=True, text=True, timeout=30, cwd=bbs.dir)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, 'zelkoran: ZELKORAN_TRACE: unknown category "kes" '
                                   "(line, irq, uart, keys, records, errors, regs, page, run or all)\n")
        self.assertFalse(bbs.exists("NODE.1"))
        self.assertFalse(bbs.exists("t"))


if __name__ == "__main__":
    unittest.main()

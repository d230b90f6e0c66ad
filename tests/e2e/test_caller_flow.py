"""End to end through the door on a socket: a caller who stops reading in
the middle of a multi-megabyte greeting gets all of it later and the door
runs on; DEL edits the reason field and the chat as Backspace."""
import re
import select
import socket
import time
import unittest

from harness import Door, pager_bbs, start

SGR = re.compile(rb"\x1b\[[0-9;]*m")


class CallerFlow(unittest.TestCase):
    def setUp(self):
        self.bbs = pager_bbs(self)

    def test_del_edits_the_reason_field_and_the_chat(self):
        self.bbs.write("zelkoran.end", b"So long.\r\n")
        door, caller = start(self, self.bbs)
        caller.screen.wait(r"Reason to page sysop: \[")
        caller.type("ab\x7f\x7fcd\r")
        for screen in (door.screen, caller.screen):
            screen.wait(r"Yelling for the sysop \[")
            screen.wait(r"Reason to page sysop: \[cd\b")
            self.assertNotIn("ab", screen.text().split("Reason to page sysop:")[1].splitlines()[0])
        door.keys(" ")
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        caller.type("xy\x7fz")
        caller.screen.wait(r"xz")
        door.screen.wait(r"xz")
        self.assertNotIn("xy", caller.screen.text())
        self.assertNotIn("\u2302", door.screen.text())  # code page 437's picture of DEL
        caller.type("\x1b")
        caller.screen.wait(r"So long\.")
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)


class SlowReader(unittest.TestCase):
    """A raw socket caller (no telnet) who stops reading during the greeting."""

    def test_caller_who_stops_reading_gets_the_whole_greeting_later(self):
        bbs = pager_bbs(self)
        line = b"@X07" + b"".join(b"%c" % (0x21 + i % 90) for i in range(66))
        greeting = b"".join(b"%06d " % n + line + b"\r\n" for n in range(40000))  # about 3 MB
        bbs.write("zelkoran.beg", greeting)
        door = Door(bbs, ["1", "1"], com1="tcp-listen:127.0.0.1:0")
        self.addCleanup(door.kill)
        sock = socket.create_connection(("127.0.0.1", door.port()), timeout=10)
        self.addCleanup(sock.close)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        got = bytearray(sock.recv(4096))
        time.sleep(10)  # not reading: the door's line holds the output
        self.assertIsNone(door.child.exitstatus)
        self.assertTrue(door.child.isalive(), door.stderr())
        tail = b"%06d " % 39999
        deadline = time.monotonic() + 120
        while tail not in got[-4096:] and time.monotonic() < deadline:
            r, _, _ = select.select([sock], [], [], 1)
            if r:
                chunk = sock.recv(1 << 20)
                self.assertTrue(chunk, "the door closed the line")
                got += chunk
        text = SGR.sub(b"", bytes(got))
        # Every line of the greeting, in order, nothing missing.
        numbers = [int(m.group(1)) for m in re.finditer(rb"(\d{6}) !", text)]
        self.assertEqual(numbers, list(range(40000)))
        # The door is still there: the chat echoes a key, Esc ends it.
        self.assertTrue(door.child.isalive(), door.stderr())
        sock.sendall(b"ok\x1b")
        sock.settimeout(20)
        rest = b""
        while b"We will meet again" not in rest:
            chunk = sock.recv(65536)
            self.assertTrue(chunk, rest)
            rest += chunk
        self.assertIn(b"ok", SGR.sub(b"", rest))
        self.assertEqual(door.finish(), 100)


if __name__ == "__main__":
    unittest.main()

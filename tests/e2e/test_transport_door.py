"""The door itself on its caller transports: a remote page whose text,
sent through SendRemote, reaches a socket client byte for byte (the capture
file holds the same bytes); the same run through Debian's telnet client and
through picocom on a pty; a caller hanging up in the middle of a chat, or
the BBS stopping the door, ends the run through the carrier check with the
door record written back; a malformed ZELKORAN_COM1 stops it before it
starts."""
import os
import re
import unittest

import pexpect

from harness import Bbs, Caller, HeadlessDoor

NOT_PRESENT = b"Marta Vell doesn't seem to be present"
CHAT_GREETING = b"Marta Vell is here to chat with you!"
CARRIER_LOST_OFFSET = 740  # in SXDOOR.<node>


class DoorTransportTest(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs.for_test(self, remote=True, BaudRate=0, SysopAvailable=0, CaptureOn=1)

    def start(self, spec, args=("1",)):
        door = HeadlessDoor(self.bbs, spec, args)
        self.addCleanup(door.kill)
        return door

    def test_send_remote_reaches_a_socket_client_byte_for_byte(self):
        door = self.start("tcp-listen:0")
        caller = Caller(door.listen_port(), telnet=False)
        caller.wait_closed()
        received = caller.screen.raw
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"\r\n" + NOT_PRESENT + b"\r\n", received)
        # Everything SendRemote sent is also in the capture file.
        self.assertEqual(received, self.bbs.read("SXCAP1.CAP"))

    def test_telnet_client(self):
        door = self.start("tcp-listen:0,telnet")
        client = pexpect.spawn("telnet", ["127.0.0.1", str(door.listen_port())], timeout=20)
        try:
            client.expect(NOT_PRESENT)
            client.expect(pexpect.EOF)  # the door ends and closes the line
        finally:
            client.close(force=True)
        self.assertEqual(door.finish(), 0)

    def test_chat_through_telnet(self):
        door = self.start("tcp-listen:0,telnet", args=("1", "1"))
        client = pexpect.spawn("telnet", ["127.0.0.1", str(door.listen_port())], timeout=20)
        try:
            client.expect(CHAT_GREETING)
            client.send("hi")  # character mode: each key reaches the chat at once
            client.expect(rb"h(\x1b\[[0-9;]*m)*i")
            client.send("\r")
            client.send("\x1b")  # Esc ends the chat
            client.expect(b"We will meet again Oskar Brand")
            client.expect(pexpect.EOF)
        finally:
            client.close(force=True)
        self.assertEqual(door.finish(), 100)  # direct-chat mode's own end

    def test_picocom_on_a_pty(self):
        link = self.bbs.path("com1")
        door = self.start("pty:" + link)
        door.wait_line("waiting for a terminal program on " + re.escape(link))
        term = pexpect.spawn("picocom", ["--quiet", "--nolock", link], timeout=20)
        try:
            term.expect(NOT_PRESENT)
            self.assertEqual(door.finish(), 0)
        finally:
            term.close(force=True)

    def chat_caller(self, door):
        """A plain caller on the door's line, once the chat has greeted it."""
        caller = Caller(door.listen_port(), telnet=False)
        self.addCleanup(caller.hang_up)
        caller.screen.wait_raw(re.escape(CHAT_GREETING))
        return caller

    def test_caller_hanging_up_in_the_chat_ends_the_run_through_the_carrier_check(self):
        door = self.start("tcp-listen:0", args=("1", "1"))  # direct chat: the key loop waits for keys
        self.chat_caller(door).hang_up()
        self.assertEqual(door.finish(), 0)
        self.assertEqual(self.bbs.read("SXDOOR.1")[CARRIER_LOST_OFFSET], 1)  # written back by DoorDone
        self.assertFalse(os.path.exists(self.bbs.path("dooredit.1")))         # not the pager's normal end

    def test_sigterm_from_the_bbs_counts_as_carrier_loss(self):
        door = self.start("tcp-listen:0", args=("1", "1"))
        self.chat_caller(door)
        door.proc.terminate()
        self.assertEqual(door.finish(), 0)
        self.assertEqual(self.bbs.read("SXDOOR.1")[CARRIER_LOST_OFFSET], 1)

    def test_bad_variable_stops_before_the_door_starts(self):
        door = self.start("tcp-listen:localhost:http")
        self.assertEqual(door.finish(), 1)
        self.assertEqual(door.lines, ['zelkoran: ZELKORAN_COM1: bad TCP port "http" (0 to 65535)'])
        self.assertFalse(os.path.exists(self.bbs.path("NODE.1")))  # nothing written


if __name__ == "__main__":
    unittest.main()

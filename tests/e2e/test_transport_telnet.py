"""A telnet line against Debian's telnet client: the negotiation puts the
client in character mode without local echo, a data byte 255 arrives as
itself, and Enter reaches the port as one CR."""
import unittest

import pexpect

from harness import Probe


class TelnetTest(unittest.TestCase):
    def test_telnet_client_session(self):
        probe = Probe("tcp-listen:0,telnet", "--send", "Welcome\\xff!\\r\\n", "--bracket")
        try:
            port = probe.listen_port()
            client = pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=10)
            try:
                client.expect(b"Welcome\xff!\r\n")
                # Character mode: a key goes out at once, without Enter.
                client.send("x")
                client.expect(b"<x>")
                client.send("\r")
                client.expect(b"<\r>")
                client.send("y")
                client.expect(b"<y>")
                # No local echo: the key shows only inside the probe's brackets.
                self.assertNotIn(b"y<y>", client.before + client.after)
                client.sendcontrol("]")
                client.expect("telnet>")
                client.sendline("quit")
                client.expect(pexpect.EOF)
            finally:
                client.close(force=True)
            self.assertEqual(probe.finish(), 0)
            # Enter came as one CR: no LF or NUL after it, no protocol bytes.
            probe.wait_line(r"^received 3 bytes: 78 0d 79$")
            probe.wait_line(r"^carrier lost$")
        finally:
            probe.kill()


if __name__ == "__main__":
    unittest.main()

"""Connections the door is handed: an inherited socket (fd:N), standard
input and output (stdio), and a terminal device (tty:, here the far side of
a pseudo-terminal, which has the termios of a serial line but no modem
lines)."""
import os
import socket
import subprocess
import termios
import unittest

from harness import PROBE, clean_env, read_exactly


def run_probe(spec, args, **kw):
    return subprocess.Popen([PROBE, *args], env=clean_env(ZELKORAN_COM1=spec), stderr=subprocess.PIPE, **kw)


class HandedConnectionTest(unittest.TestCase):
    def test_inherited_socket(self):
        bbs, door = socket.socketpair()
        with bbs:
            p = run_probe("fd:%d" % door.fileno(), ["--send", "hello", "--echo"],
                          pass_fds=[door.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            door.close()
            self.assertEqual(read_exactly(bbs.fileno(), 5), b"hello")
            bbs.sendall(b"\x00\xff\r")
            self.assertEqual(read_exactly(bbs.fileno(), 3), b"\x00\xff\r")
        _, err = p.communicate(timeout=10)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"received 3 bytes: 00 ff 0d\ncarrier lost\n", err)

    def test_stdio(self):
        p = run_probe("stdio", ["--send", "out", "--expect", "2"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        out, err = p.communicate(b"in", timeout=10)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(out, b"out")
        self.assertIn(b"received 2 bytes: 69 6e\n", err)

    def test_stdio_end_of_input_is_carrier_loss(self):
        p = run_probe("stdio", [], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        _, err = p.communicate(b"", timeout=10)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"carrier lost\n", err)

    def test_tty_takes_the_programmed_line_settings(self):
        master, slave = os.openpty()
        name = os.ttyname(slave)
        try:
            p = run_probe("tty:" + name, ["--baud", "2400", "--send", "AT\r", "--expect", "2"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            self.assertEqual(read_exactly(master, 3), b"AT\r")
            attrs = termios.tcgetattr(slave)
            self.assertEqual(attrs[5], termios.B2400)          # output speed
            self.assertEqual(attrs[2] & termios.CSIZE, termios.CS8)
            self.assertFalse(attrs[2] & termios.PARENB)
            self.assertFalse(attrs[3] & termios.ICANON)         # raw
            os.write(master, b"OK")
            _, err = p.communicate(timeout=10)
            self.assertEqual(p.returncode, 0)
            self.assertIn(b"received 2 bytes: 4f 4b\ndone\n", err)
            # Closed with DTR raised: hang-up on close is off.
            self.assertFalse(termios.tcgetattr(slave)[2] & termios.HUPCL)
        finally:
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    unittest.main()

"""A serial port over tcp-listen and tcp: bytes both ways unchanged, carrier
loss when the caller goes, refusals of bad values before anything starts."""
import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import PROBE, Probe, clean_env, read_exactly


class TcpListenTest(unittest.TestCase):
    def test_bytes_arrive_unchanged_both_ways_and_carrier_follows_the_caller(self):
        payload = bytes(range(256)) * 64
        with tempfile.NamedTemporaryFile() as f:
            f.write(payload)
            f.flush()
            probe = Probe("tcp-listen:0", "--send-file", f.name, "--echo")
            try:
                port = probe.listen_port()
                with socket.create_connection(("127.0.0.1", port)) as s:
                    self.assertEqual(read_exactly(s, len(payload)), payload)
                    s.sendall(bytes(range(256)))
                    self.assertEqual(read_exactly(s, 256), bytes(range(256)))  # echoed
                # The caller hung up: the probe sees the carrier drop and ends.
                self.assertEqual(probe.finish(), 0)
                probe.wait_line(r"^received 256 bytes: 00 01 02")
                probe.wait_line(r"^carrier lost$")
            finally:
                probe.kill()

    def test_output_written_before_the_end_reaches_the_caller(self):
        probe = Probe("tcp-listen:0", "--send", "farewell\\r\\n", "--expect", "0")
        try:
            port = probe.listen_port()
            with socket.create_connection(("127.0.0.1", port)) as s:
                self.assertEqual(probe.finish(), 0)
                self.assertEqual(read_exactly(s, 10), b"farewell\r\n")
                self.assertEqual(s.recv(10), b"")  # then the line closes
        finally:
            probe.kill()

    def test_sigterm_counts_as_carrier_loss(self):
        probe = Probe("tcp-listen:0")
        try:
            port = probe.listen_port()
            with socket.create_connection(("127.0.0.1", port)):
                probe.wait_line("caller connected")
                probe.proc.send_signal(signal.SIGTERM)
                self.assertEqual(probe.finish(), 0)
                probe.wait_line(r"^carrier lost$")
        finally:
            probe.kill()

    def test_sigterm_while_waiting_for_the_caller_runs_without_one(self):
        probe = Probe("tcp-listen:0")
        try:
            probe.listen_port()
            probe.proc.send_signal(signal.SIGTERM)
            self.assertEqual(probe.finish(), 0)
            probe.wait_line("hang-up signal while waiting; the door runs without a caller")
            probe.wait_line(r"^carrier lost$")
        finally:
            probe.kill()

    def test_tcp_connects_out(self):
        with socket.socket() as srv:
            srv.bind(("127.0.0.1", 0))
            srv.listen(1)
            port = srv.getsockname()[1]
            probe = Probe("tcp:127.0.0.1:%d" % port, "--send", "hi", "--expect", "3")
            try:
                conn, _ = srv.accept()
                with conn:
                    self.assertEqual(read_exactly(conn, 2), b"hi")
                    conn.sendall(b"abc")
                    self.assertEqual(probe.finish(), 0)
                probe.wait_line(r"^received 3 bytes: 61 62 63$")
                probe.wait_line(r"^done$")
            finally:
                probe.kill()


class RefusalTest(unittest.TestCase):
    def test_malformed_values_stop_with_one_line_and_exit_code_1(self):
        cases = [
            ("modem:/dev/ttyS0", "ZELKORAN_COM1: unknown connection kind \"modem\" (tcp-listen, tcp, fd, stdio, pty, tty or unix)"),
            ("tcp-listen:99999", "ZELKORAN_COM1: bad TCP port \"99999\" (0 to 65535)"),
            ("tty:/nonexistent/ttyS0", "ZELKORAN_COM1: cannot open /nonexistent/ttyS0: No such file or directory"),
            ("stdio,fast", "ZELKORAN_COM1: unknown option \"fast\" (telnet, utf8, utf8in, pace, uart=, base=, irq=)"),
        ]
        for value, message in cases:
            env = clean_env(ZELKORAN_COM1=value)
            r = subprocess.run([PROBE], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
            self.assertEqual(r.returncode, 1, value)
            self.assertEqual(r.stderr.decode(), message + "\n")
            self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    unittest.main()

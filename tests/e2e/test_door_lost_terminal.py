"""The sysop's terminal goes away without a signal (its pty closed, the
door not in its session): the door drops it, says so on standard error, and
goes on serving the caller without burning a core while the screen changes."""
import fcntl
import os
import select
import struct
import termios
import threading
import time
import unittest

from harness import DOOR, Caller, Screen, Watched, door_env, pager_bbs


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class LostTerminal(unittest.TestCase):
    def test_a_closed_terminal_is_dropped_and_the_caller_still_served(self):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        screen = Screen()
        closing = threading.Event()

        def read_master():
            # Never blocked in a read when the test closes the master: a
            # read in progress would keep the terminal open.
            while not closing.is_set():
                if select.select([master], [], [], 0.05)[0]:
                    try:
                        data = os.read(master, 65536)
                    except OSError:
                        break
                    if not data:
                        break
                    screen.feed(data)
            screen.close()
        reader = threading.Thread(target=read_master, daemon=True)
        reader.start()

        bbs = pager_bbs(self)
        door = Watched([DOOR, "1"], door_env(bbs, ZELKORAN_COM1="tcp-listen:127.0.0.1:0,telnet",
                                             ZELKORAN_CONSOLE="tty:" + os.ttyname(slave)), cwd=bbs.dir)
        self.addCleanup(door.kill)
        caller = Caller(door.listen_port())
        self.addCleanup(caller.hang_up)
        screen.wait(r"Reason to page sysop: \[")

        closing.set()
        reader.join(10)
        os.close(slave)
        os.close(master)  # the terminal window is closed
        door.wait_line(r"the sysop's terminal is gone; the door goes on without it")

        # The caller types, so the screen the terminal showed keeps changing.
        start_cpu, start = cpu_seconds(door.proc.pid), time.monotonic()
        for c in "my modem hums":
            caller.type(c)
            time.sleep(0.1)
        caller.screen.wait(r"Reason to page sysop: \[my modem hums")
        used = (cpu_seconds(door.proc.pid) - start_cpu) / (time.monotonic() - start)
        self.assertLess(used, 0.2, "the door used %.0f%% of a core" % (used * 100))

        # The page goes on to its end without the sysop.
        caller.type("\r")
        caller.screen.wait(r"doesn't seem to be present", timeout=40)
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)
        self.assertEqual(bbs.show("dooredit.1")["PagedSysop"], 1)


if __name__ == "__main__":
    unittest.main()

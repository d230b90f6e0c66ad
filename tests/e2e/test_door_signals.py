"""Signals to the door as a real process on a pty: every hang-up or stop
signal, in a local run and with a caller on line, ends the run as a hang-up
(terminal put back, SXDOOR.<node> written back, CarrierLost where a caller
was on line); a second SIGTERM on the heels of the first still does; and a
caller lost, or a signal, during the page alert ends the run there and then."""
import signal
import termios
import unittest

from harness import DOOR, Bbs, Caller, Door, Terminal, door_env, pager_bbs

BAR = "\u2588"  # the alert's bar character as a UTF-8 terminal shows it
ENTER_ALT, LEAVE_ALT = b"\x1b[?1049h", b"\x1b[?1049l"


def bars(screen):
    row = next((r for r in screen.rows() if "Yelling for the sysop [" in r), "")
    return row.count(BAR)


class DoorSignals(unittest.TestCase):
    def start(self, remote):
        """The door at the reason prompt: a telnet caller on line, or a local run."""
        if remote:
            bbs = pager_bbs(self)
            door = Door(bbs)
            self.addCleanup(door.kill)
            caller = Caller(door.port())
            self.addCleanup(caller.hang_up)
        else:
            bbs = Bbs.for_test(self, config={"NodeCount": 1}, SysopAvailable=1)
            door = Terminal([DOOR, "1"], door_env(bbs), cwd=bbs.dir, errfile=bbs.path("stderr.txt"))
            self.addCleanup(door.kill)
            caller = None
        door.screen.wait(r"Reason to page sysop: \[")
        return bbs, door, caller

    def assertEndedAsHangUp(self, bbs, door, remote):
        """Exit code 0, the terminal in the modes it had and on its main
        screen, the record written back."""
        door.reader.join(30)
        self.assertFalse(door.reader.is_alive(), "the door did not end")
        lflag = termios.tcgetattr(door.child.child_fd)[3]
        self.assertEqual(door.finish(), 0, door.stderr())
        self.assertEqual(lflag & (termios.ICANON | termios.ECHO | termios.ISIG),
                         termios.ICANON | termios.ECHO | termios.ISIG)
        raw = door.screen.raw
        self.assertGreater(raw.rfind(LEAVE_ALT), raw.rfind(ENTER_ALT))
        back = bbs.show("SXDOOR.1")
        self.assertEqual(back["CarrierLost"], 1 if remote else 0)
        self.assertGreater(back["SecondsLeft"], 3500)
        self.assertFalse(bbs.exists("dooredit.1"))
        self.assertEqual([f for f in bbs.files() if f.startswith(".") or f.endswith(".tmp")], [])

    def test_every_signal_in_every_run_ends_it_as_a_hang_up(self):
        cases = [(sig, remote, repeat)
                 for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)
                 for remote in (False, True) for repeat in (1,)]
        # A supervisor repeating itself: the second SIGTERM ends it at once.
        cases += [(signal.SIGTERM, remote, 2) for remote in (False, True)]
        for sig, remote, repeat in cases:
            with self.subTest(signal=sig.name, remote=remote, times=repeat):
                bbs, door, caller = self.start(remote)
                for _ in range(repeat):
                    door.child.kill(sig)
                self.assertEndedAsHangUp(bbs, door, remote)
                if caller:
                    caller.wait_closed()

    def test_a_caller_lost_during_the_alert_ends_the_run_there(self):
        # The speaker alert lasts 55 steps of 120 ms; each way of losing the
        # caller comes after the first bar and ends the run long before 55.
        for how in ("hang-up", signal.SIGTERM, signal.SIGHUP):
            with self.subTest(how=str(how)):
                bbs, door, caller = self.start(remote=True)
                caller.type("hello?\r")
                door.screen.wait("Yelling for the sysop \\[" + BAR)
                if how == "hang-up":
                    caller.hang_up()
                else:
                    door.child.kill(how)
                self.assertEndedAsHangUp(bbs, door, remote=True)
                self.assertLess(bars(door.screen), 55)


if __name__ == "__main__":
    unittest.main()

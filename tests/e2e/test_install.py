"""`make install`'s tree: the door and its tools, zelkoran(1), the sample
settings and the samples under share/zelkoran, staged below DESTDIR; and a
tree installed under a prefix of its own that runs from there, a drop-file
start on its sample settings showing the installed greeting and farewell."""
import os
import shutil
import subprocess
import tempfile
import unittest

from bbs_launcher import door_sys
from harness import BUILD_DIR, Terminal, clean_env

MANUALS = ["zelkoran.1", "zelkoran-console.1", "zelkoran-rec.1", "zelkoran-tune.1"]
INSTALLED = ["bin/zelkoran", "bin/zelkoran-console", "bin/zelkoran-rec", "bin/zelkoran-tune",
             "share/zelkoran/zelkoran.toml", "share/zelkoran/zelkoran.hlp", "share/zelkoran/zelkoran.beg",
             "share/zelkoran/zelkoran.end", "share/zelkoran/zelkoran.hsc",
             "share/zelkoran/zelkoran-console-http.service", "share/zelkoran/zelkoran-console-http.user.service",
             "share/doc/zelkoran/README.md", "share/doc/zelkoran/console-protocol.md",
             "lib/tmpfiles.d/zelkoran.conf"] + ["share/man/man1/" + m for m in MANUALS]


def install(prefix, destdir=""):
    env = dict(os.environ, DESTDIR=destdir)
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env, check=True,
                   capture_output=True, timeout=120)


class Install(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zk-install-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_destdir_stages_the_tree_under_the_prefix(self):
        install("/usr/local", self.dir)
        root = os.path.join(self.dir, "usr", "local")
        for f in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(root, f)), f)
        self.assertTrue(os.access(os.path.join(root, "bin/zelkoran"), os.X_OK))
        with open(os.path.join(root, "share/zelkoran/zelkoran.toml")) as f:
            self.assertIn('help_file = "/usr/local/share/zelkoran/zelkoran.hlp"', f.read())
        with open(os.path.join(root, "share/zelkoran/zelkoran.beg"), "rb") as f:
            self.assertIn(b"\r\n", f.read())  # DOS text, as the door's files are
        # Every installed command has a manual page, and each renders
        # without a complaint.
        for cmd in os.listdir(os.path.join(root, "bin")):
            self.assertIn(cmd + ".1", MANUALS)
        for m in MANUALS:
            r = subprocess.run(["groff", "-man", "-ww", "-z", os.path.join(root, "share/man/man1", m)],
                               capture_output=True, text=True, timeout=30)
            self.assertEqual((r.returncode, r.stderr), (0, ""), m)
        # The shared run directory, for the BBS account and the sysops' group.
        with open(os.path.join(root, "lib/tmpfiles.d/zelkoran.conf")) as f:
            entries = [l.split() for l in f if l.strip() and not l.startswith("#")]
        self.assertEqual(entries, [["d", "/run/zelkoran", "0750", "bbs", "zelkoran", "-"]])
        with open(os.path.join(root, "share/zelkoran/zelkoran-console-http.service")) as f:
            self.assertIn("ExecStart=/usr/local/bin/zelkoran-console --http 127.0.0.1:8437 --token-file", f.read())

    def test_installed_tree_runs_on_its_sample_settings(self):
        prefix = os.path.join(self.dir, "zk")
        install(prefix)
        node = os.path.join(self.dir, "node1")
        os.mkdir(node)
        with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
            f.write(door_sys(port="COM0:"))
        door = os.path.join(prefix, "bin", "zelkoran")
        term = Terminal([door, "--dropfile", "DOOR.SYS", "--config",
                         os.path.join(prefix, "share/zelkoran/zelkoran.toml"), "1", "1"],
                        clean_env(ZELKORAN_AUDIO="none", TERM="xterm"), cwd=node)
        self.addCleanup(term.kill)
        term.screen.wait(r"The lamp is lit at the Fenwick Harbour board")  # the installed greeting
        term.keys("\x1b")
        term.screen.wait(r"Chat over\. Back to the board you go")
        self.assertEqual(term.finish(), 100)


if __name__ == "__main__":
    unittest.main()

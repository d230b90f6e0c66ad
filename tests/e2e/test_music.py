"""The page alert's tune: the generated song is a valid HSC-Tracker file, the
music component renders it one tick of sound per timer tick, close to what
Debian's adplay makes of the same file, and a machine without sound stays
silent."""
import array
import glob
import math
import os
import subprocess
import tempfile
import unittest
import wave

from harness import MUSICRENDER as RENDER, TUNE, clean_env

RATE = 44100
HEADER = 128 * 12 + 51
PATTERN = 64 * 9 * 2
OUR_TICK = RATE * 65536 / 1193180  # samples a PC timer tick
ADPLAY_TICK = RATE / 18.2  # adplay's rate for the format


def read_wav(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, RATE), w.getparams()
        return array.array("h", w.readframes(w.getnframes()))


def envelope(samples, per_tick, ticks):
    """RMS of each tick's stretch of samples."""
    out = []
    for k in range(ticks):
        s = samples[int(k * per_tick):int((k + 1) * per_tick)]
        out.append(math.sqrt(sum(v * v for v in s) / max(1, len(s))))
    return out


def correlation(a, b):
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    return cov / math.sqrt(sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b))


class Music(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.song = os.path.join(self.dir, "zelkoran.hsc")
        r = subprocess.run([TUNE, self.song], capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_the_tune_is_an_hsc_song_that_adplay_plays(self):
        with open(self.song, "rb") as f:
            data = f.read()
        patterns = (len(data) - HEADER) // PATTERN
        self.assertEqual(len(data), HEADER + patterns * PATTERN)
        orders = data[128 * 12:HEADER]
        self.assertEqual(list(orders[:patterns]), list(range(patterns)))
        self.assertEqual(orders[patterns], 0xFF)
        r = subprocess.run(["adplay", "-e", "satoh", "--mono", "-O", "disk", "-d", self.path("a.wav"), self.song],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("HSC", r.stdout + r.stderr)
        seconds = len(read_wav(self.path("a.wav"))) / RATE
        self.assertTrue(8 < seconds < 20, seconds)  # a short loop

    def test_tool_refusals(self):
        r = subprocess.run([TUNE], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertIn("usage", r.stderr)
        r = subprocess.run([TUNE, self.path("no/such/dir/x.hsc")], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot write", r.stderr)

    def test_rendering_follows_the_ticks_and_sounds_like_adplay(self):
        r = subprocess.run(["adplay", "-e", "satoh", "--mono", "-O", "disk", "-d", self.path("a.wav"), self.song],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        theirs = read_wav(self.path("a.wav"))
        ticks = round(len(theirs) / ADPLAY_TICK)
        self.assertGreater(ticks, 100)

        r = subprocess.run([RENDER, self.song, str(ticks), self.path("z.wav")],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("output wav ticks %d" % ticks, r.stdout)
        ours = read_wav(self.path("z.wav"))
        self.assertAlmostEqual(len(ours), ticks * OUR_TICK, delta=2)

        # Our ticks are the PC's (18.2065 a second), adplay's 18.2: compare
        # tick by tick, not sample by sample; the two emulations may differ
        # in detail but not in the shape of the song.
        a = envelope(theirs, ADPLAY_TICK, ticks)
        b = envelope(ours, OUR_TICK, ticks)
        mean_a, mean_b = sum(a) / ticks, sum(b) / ticks
        self.assertGreater(mean_b, 500)  # not silent
        self.assertLess(abs(mean_b - mean_a) / mean_a, 0.25, (mean_a, mean_b))
        self.assertGreater(correlation(a, b), 0.9)
        self.assertLess(sum(1 for x in b if x < 10), ticks // 10)  # no stretch of silence in the tune

        # Half the ticks, half the sound: the length is the ticks played.
        r = subprocess.run([RENDER, self.song, str(ticks // 2), self.path("h.wav")],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertAlmostEqual(len(read_wav(self.path("h.wav"))), (ticks // 2) * OUR_TICK, delta=2)

    def test_a_machine_without_sound_stays_silent(self):
        if glob.glob("/dev/snd/pcmC*p") or os.path.exists("/dev/dsp") or \
                os.path.exists("/run/user/%d/pulse/native" % os.getuid()):
            self.skipTest("this machine has a sound device")
        env = {k: v for k, v in clean_env().items() if k not in ("PULSE_SERVER", "XDG_RUNTIME_DIR")}
        r = subprocess.run([RENDER, self.song, "40", "-"], capture_output=True, text=True, timeout=60, env=env)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("output none", r.stdout)
        # A sound server that is named but not there: silent too.
        r = subprocess.run([RENDER, self.song, "40", "-"], capture_output=True, text=True, timeout=60,
                           env=dict(env, PULSE_SERVER="unix:" + self.path("no-server")))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("output device", r.stdout)
        env["ZELKORAN_AUDIO"] = "none"
        r = subprocess.run([RENDER, self.song, "40", "-"], capture_output=True, text=True, timeout=60, env=env)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("output none ticks 40 samples 0", r.stdout)


if __name__ == "__main__":
    unittest.main()

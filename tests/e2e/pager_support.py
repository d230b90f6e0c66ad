"""Kept for tests written before harness.py: the pager's sample BBS and the
harness's door, caller and screen under their old names."""
from harness import AGREED, COLS, DOOR, REC, ROWS, Caller, Door, Screen, pager_bbs, start  # noqa: F401
import harness


def rec(*args):
    return harness.rec(*args).encode()


def Bbs(**door):
    return pager_bbs(**door)

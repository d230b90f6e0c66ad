"""Kept for tests written before harness.py: the transport tests' pieces
under their old names."""
from harness import BIN, PROBE, Probe, Watched, clean_env, read_exactly  # noqa: F401
from harness import BUILD_DIR as BUILD  # noqa: F401

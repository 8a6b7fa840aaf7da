"""Shared by the Python tests: the module on PYTHONPATH (CTest sets it) and an output folder."""
import os
import struct
import sys
import unittest

try:
    import tendrilla
    from tendrilla import runtime as rt
except ImportError as e:  # the extension was not built
    print("tendrilla module not importable: %s" % e)
    sys.exit(77)

def f32(x):
    """The nearest 32-bit float to x, as a Python float (what numpy.float32(x) compares equal to)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


OUT = os.environ.get("TENDRILLA_TEST_OUT") or os.path.join(os.path.dirname(__file__), "_out")
os.makedirs(OUT, exist_ok=True)


class SceneTest(unittest.TestCase):
    def setUp(self):
        rt.resetMaxFile()
        tendrilla.set_cancel_answer(None)
        tendrilla.set_progress_callback(None)

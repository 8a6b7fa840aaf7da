"""Tendrilla: procedural ivy from Python.

    from tendrilla import runtime as rt
    ivy = rt.ZB_Ivy

Host errors are raised as tendrilla.HostError (a RuntimeError) carrying the host's message.
"""
import contextlib as _contextlib

from ._tendrilla import (HostError, byref, srand, random_seed, render, set_cancel_answer,
                         set_progress_callback, request_cancel, ivy_arrays)
from . import _tendrilla as _ext
from . import runtime

__all__ = ["runtime", "HostError", "byref", "srand", "random_seed", "render", "animate", "attime",
           "set_cancel_answer", "set_progress_callback", "request_cancel", "ivy_arrays"]


@_contextlib.contextmanager
def animate(on=True):
    """Animate mode: node transforms set inside make keys at the current (or `attime`) time."""
    before = _ext.get_animate()
    _ext.set_animate(bool(on))
    try:
        yield
    finally:
        _ext.set_animate(before)


@_contextlib.contextmanager
def attime(frame):
    """Node properties and inspection read and write at this frame inside the block."""
    _ext.push_time(frame)
    try:
        yield
    finally:
        _ext.pop_time()

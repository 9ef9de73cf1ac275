"""A failed library call as an exception carrying the library's own text."""
import ctypes

from ._native import lib


def result_text(result):
    """The library's message for a result (0 included)."""
    size = lib.QelResultText(result, None, 0) + 1
    text = ctypes.create_string_buffer(size)
    lib.QelResultText(result, text, size)
    return text.value.decode("utf-8", "replace")


class QelError(Exception):
    """A non-zero result: `result` as returned, `code` its low 12 bits,
    `device` the device number it names (None for a bare code)."""

    def __init__(self, result, text=None):
        self.result = result
        self.code = result & 0xFFF
        part = result >> 12
        self.device = part - 1 if part else None
        super().__init__(text if text is not None else result_text(result))


def check(result):
    """Raises QelError for a non-zero result; must be called right after the
    call that failed, on its thread, for the text to carry the cause."""
    if result != 0:
        raise QelError(result)
    return result

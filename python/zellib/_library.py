"""Finding and loading ZelLib's library for this interpreter.

On Windows it is the ZelLib.dll the package carries, loaded by its full
path: since Python 3.8 ctypes searches neither the current folder nor the
script's nor PATH for a DLL. The 32-bit DLL serves a 32-bit interpreter,
the 64-bit one a 64-bit interpreter. On Linux it is the system's
libzellib.so.1 (the Debian package libzellib1), found by the dynamic
linker as any shared library is.

Each call returns 1 or 0 and leaves its code for the thread: in the
last-error value on Windows, in errno on Linux. ctypes keeps each call's
value for it (use_last_error, use_errno), whatever the interpreter does
afterwards.
"""

from __future__ import annotations

import ctypes
import os
import struct
import sys
from typing import Any, Callable, NamedTuple

LINUX_LIBRARY = "libzellib.so.1"
LINUX_PACKAGE = "libzellib1"

Buffer = ctypes.POINTER(ctypes.c_ubyte)


class Library(NamedTuple):
    """The three calls, by the names Python gives them, and how to read a
    call's code right after it."""

    encrypt: Callable[..., int]
    encrypt_keys: Callable[..., int]
    decrypt: Callable[..., int]
    last_code: Callable[[], int]


def windows_dll(pointer_bits: int) -> str:
    """The full path of the DLL an interpreter with pointers of this many
    bits loads: win32/ZelLib.dll or win64/ZelLib.dll in the package."""
    folder = "win64" if pointer_bits == 64 else "win32"
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), folder, "ZelLib.dll")


def _declare(function: Any) -> Callable[..., int]:
    """A function of the library (a ctypes function pointer) with the
    arguments ZelLib.h declares: (data, Nb, Nk, iv, key, length)."""
    function.argtypes = (Buffer, ctypes.c_int, ctypes.c_int, Buffer, Buffer, ctypes.c_uint)
    function.restype = ctypes.c_int
    declared: Callable[..., int] = function
    return declared


def load() -> Library:
    """Loads the library of this system; ImportError, saying what to
    install, where there is none."""
    if sys.platform == "win32":
        bits = 8 * struct.calcsize("P")
        path = windows_dll(bits)
        try:
            dll = ctypes.WinDLL(path, use_last_error=True)
        except OSError as error:
            raise ImportError(f"zellib: cannot load {path} ({bits}-bit): {error}") from error
        return Library(_declare(dll.encrypt), _declare(dll.encryptKeys), _declare(dll.decrypt),
                       ctypes.get_last_error)
    if sys.platform.startswith("linux"):
        try:
            so = ctypes.CDLL(LINUX_LIBRARY, use_errno=True)
        except OSError as error:
            raise ImportError(f"zellib: cannot load {LINUX_LIBRARY} ({error}); "
                              f"install the Debian package {LINUX_PACKAGE}") from error
        return Library(_declare(so.zellib_encrypt), _declare(so.zellib_encryptKeys),
                       _declare(so.zellib_decrypt), ctypes.get_errno)
    raise ImportError(f"zellib runs on Windows and Linux, not on {sys.platform}")

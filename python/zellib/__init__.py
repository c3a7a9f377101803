"""ZelLib's three calls for Python: Rijndael-CBC in place, with 128-, 192-
and 256-bit blocks and keys and no padding, as Windows hosts encrypt with
ZelLib.dll. With 128-bit blocks it is AES-CBC (FIPS-197, SP 800-38A).

    iv = zellib.encrypt(data, key, block_bits=128)
    key, iv = zellib.encrypt_keys(data, block_bits, key_bits)
    zellib.decrypt(data, key, iv, block_bits=128)

`data` is changed in place: a writable buffer of a whole number of blocks
(bytearray, memoryview, array.array, mmap). There is no padding and no
header: the caller keeps the vector and the key.

Python refuses, before any call, what only Python can see: a buffer that
is read-only (bytes), not contiguous or longer than one call takes (a
32-bit length), a key that is not 16, 24 or 32 bytes, a vector that is not
block_bits // 8 bytes. The library checks the rest in its own order (block
size, key size, length) and its refusal comes back as ZelLibError, with its
code and the code's name. A block or key size is passed on as it is given,
in 32-bit words; a size that is no whole number of words, or too large for
the library's int, is passed as 0, which the library refuses like any other
wrong size. It is never rounded to a size the library takes.

The calls release the interpreter lock: threads run them side by side (on
Windows the library serialises them; on Linux they run in parallel).
"""

from __future__ import annotations

import ctypes
import operator
from typing import TYPE_CHECKING, Tuple

from ._codes import *  # noqa: F401,F403 (the ERR_ codes, as ZelLib.h defines them)
from ._codes import CODE_NAMES
from ._library import load
from ._version import __version__

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer, WriteableBuffer

__all__ = ["ZelLibError", "encrypt", "encrypt_keys", "decrypt", "__version__"] + [
    name for name in CODE_NAMES.values()]

_LIBRARY = load()

# The most one call takes: its length is an unsigned 32-bit integer.
_LONGEST = 0xFFFFFFFF
_KEY_BYTES = (16, 24, 32)
_INT_RANGE = range(-(2**31), 2**31)


class ZelLibError(Exception):
    """A call the library refused or could not complete.

    `code` is the library's code (an ERR_ constant of this module), `name`
    the constant's name ("ERR_BAD_LENGTH"), `call` the call's name.
    """

    def __init__(self, call: str, code: int) -> None:
        self.call = call
        self.code = code
        self.name = CODE_NAMES.get(code, "an unknown code")
        super().__init__(f"{call} failed: {self.name} (0x{code:08X})")

    # Rebuilt from the call and the code when unpickled: a worker process
    # (multiprocessing, Dask) hands the error back to its caller that way.
    def __reduce__(self) -> Tuple[type, Tuple[str, int]]:
        return (ZelLibError, (self.call, self.code))


def _words(bits: int, what: str) -> int:
    """A size in bits as the library's count of 32-bit words; 0, which the
    library refuses, for a size that is no whole number of words or does not
    fit its int."""
    try:
        bits = operator.index(bits)
    except TypeError:
        raise TypeError(f"{what} must be an int, not {type(bits).__name__}") from None
    words = bits // 32
    return words if bits % 32 == 0 and words in _INT_RANGE else 0


def _data_view(data: WriteableBuffer) -> memoryview:
    """The caller's buffer as writable bytes, without a copy."""
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(
            f"data must be a writable buffer (bytearray, memoryview), not {type(data).__name__}"
        ) from None
    if view.readonly:
        view.release()
        raise TypeError(
            f"data is read-only ({type(data).__name__}): the calls work in place; "
            "pass a bytearray or another writable buffer")
    if not view.c_contiguous:
        view.release()
        raise TypeError("data must be one contiguous buffer")
    if view.nbytes > _LONGEST:
        length = view.nbytes
        view.release()
        raise ValueError(f"data has {length} bytes; one call takes at most {_LONGEST}")
    return view.cast("B")


def _copy(value: ReadableBuffer, what: str, sizes: Tuple[int, ...], expected: str,
          spare: int = 0) -> ctypes.Array[ctypes.c_ubyte]:
    """A copy of a key or vector, `spare` zero bytes after it, in a buffer of
    the package's own, which it wipes after the call."""
    try:
        view = memoryview(value).cast("B")
    except TypeError:
        raise TypeError(f"{what} must be bytes-like, not {type(value).__name__}") from None
    with view:
        if view.nbytes not in sizes:
            raise ValueError(f"{what} has {view.nbytes} bytes; {expected}")
        copy = (ctypes.c_ubyte * (view.nbytes + spare))()
        memoryview(copy).cast("B")[: view.nbytes] = view
    return copy


def _key_copy(key: ReadableBuffer) -> Tuple[ctypes.Array[ctypes.c_ubyte], int]:
    """The key with the zero byte the library reads after it (it reads the
    key as a string too), and its size in 32-bit words."""
    copy = _copy(key, "key", _KEY_BYTES, "give 16, 24 or 32", spare=1)
    return copy, (len(copy) - 1) // 4


def _wipe(buffer: ctypes.Array[ctypes.c_ubyte]) -> None:
    ctypes.memset(buffer, 0, ctypes.sizeof(buffer))


def _run(name: str, call: object, view: memoryview, nb: int, nk: int,
         iv: ctypes.Array[ctypes.c_ubyte], key: ctypes.Array[ctypes.c_ubyte]) -> None:
    """Makes the call on the caller's buffer in place; ZelLibError with its
    code if it fails."""
    length = view.nbytes
    data = (ctypes.c_ubyte * length).from_buffer(view)
    try:
        ok = call(data, nb, nk, iv, key, length)  # type: ignore[operator]
        code = _LIBRARY.last_code()
    finally:
        del data
        view.release()
    if not ok:
        raise ZelLibError(name, code)


def encrypt(data: WriteableBuffer, key: ReadableBuffer, block_bits: int = 128) -> bytes:
    """Encrypts `data` in place under `key` (16, 24 or 32 bytes) with a fresh
    random vector, which it returns (block_bits // 8 bytes)."""
    nb = _words(block_bits, "block_bits")
    view = _data_view(data)
    try:
        key_copy, nk = _key_copy(key)
    except Exception:
        view.release()
        raise
    iv = (ctypes.c_ubyte * 32)()
    try:
        _run("encrypt", _LIBRARY.encrypt, view, nb, nk, iv, key_copy)
        return bytes(iv)[: 4 * nb]
    finally:
        _wipe(key_copy)


def encrypt_keys(data: WriteableBuffer, block_bits: int, key_bits: int) -> Tuple[bytes, bytes]:
    """Encrypts `data` in place under a fresh random key of `key_bits` and a
    fresh random vector, and returns both: (key, iv)."""
    nb = _words(block_bits, "block_bits")
    nk = _words(key_bits, "key_bits")
    view = _data_view(data)
    iv = (ctypes.c_ubyte * 32)()
    key = (ctypes.c_ubyte * 33)()  # zero-filled: a key string of no characters
    try:
        _run("encrypt_keys", _LIBRARY.encrypt_keys, view, nb, nk, iv, key)
        return bytes(key)[: 4 * nk], bytes(iv)[: 4 * nb]
    finally:
        _wipe(key)


def decrypt(data: WriteableBuffer, key: ReadableBuffer, iv: ReadableBuffer,
            block_bits: int = 128) -> None:
    """Decrypts `data` in place with the `key` and the vector `iv` (block_bits
    // 8 bytes) it was encrypted with."""
    nb = _words(block_bits, "block_bits")
    view = _data_view(data)
    try:
        key_copy, nk = _key_copy(key)
        iv_bytes = operator.index(block_bits) // 8
        iv_copy = _copy(iv, "iv", (iv_bytes,), f"{block_bits}-bit blocks need {iv_bytes}")
    except Exception:
        view.release()
        raise
    try:
        _run("decrypt", _LIBRARY.decrypt, view, nb, nk, iv_copy, key_copy)
    finally:
        _wipe(key_copy)

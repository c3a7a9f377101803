"""The Python package zellib, installed from its wheel, over the Linux
library: AES against an independent implementation (cryptography), the
Rijndael proposal's known answers and CBC chaining for the wider blocks,
round trips in all nine sizes and every kind of writable buffer, what
Python refuses before any call and what the library refuses, the key's
zero byte and its wipe, calls side by side with the interpreter lock
released, and the wheel's Windows half."""

from __future__ import annotations

import array
import ctypes
import mmap
import os
import pickle
import random
import re
import struct
import threading

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import zellib
import zellib._library

SIZES = (128, 192, 256)


def aes_cbc(key: bytes, iv: bytes, data: bytes, encrypting: bool) -> bytes:
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
    worker = cipher.encryptor() if encrypting else cipher.decryptor()
    return worker.update(data) + worker.finalize()


# --- AES: against cryptography's AES-CBC, both ways -------------------------

@pytest.mark.parametrize("key_bits", SIZES)
@pytest.mark.parametrize("blocks", (1, 2, 17, 1024))
def test_aes_output_is_what_cryptography_reads_and_writes(key_bits: int, blocks: int) -> None:
    rng = random.Random(key_bits * 10007 + blocks)
    plain = rng.randbytes(16 * blocks)
    key = rng.randbytes(key_bits // 8)
    data = bytearray(plain)
    iv = zellib.encrypt(data, key)
    assert len(iv) == 16
    assert bytes(data) == aes_cbc(key, iv, plain, True)
    theirs = bytearray(aes_cbc(key, iv, plain, True))
    zellib.decrypt(theirs, key, iv)
    assert bytes(theirs) == plain


@pytest.mark.parametrize("key_bits", SIZES)
def test_encrypt_keys_hands_back_the_aes_key_and_vector_it_used(key_bits: int) -> None:
    plain = os.urandom(64)
    data = bytearray(plain)
    key, iv = zellib.encrypt_keys(data, 128, key_bits)
    assert (len(key), len(iv)) == (key_bits // 8, 16)
    assert aes_cbc(key, iv, bytes(data), False) == plain


# --- Wider blocks: published answers and chaining ---------------------------

def rijndael_vectors(source_dir) -> list[tuple[int, int, bytes, bytes, bytes]]:
    """The Rijndael proposal's nine sizes from tests/vectors/known_answers.h:
    (block bits, key bits, key, plaintext, ciphertext), one block each."""
    text = (source_dir / "tests/vectors/known_answers.h").read_text()
    key = bytes.fromhex(re.search(r'kRijndaelKey\[\] =\s*"([0-9a-f]+)"', text).group(1))
    plain = bytes.fromhex(re.search(r'kRijndaelPlaintext\[\] =\s*"([0-9a-f]+)"', text).group(1))
    table = text[text.index("kRijndaelAllSizes[] = {"):]
    table = table[: table.index("};")]
    rows = re.findall(r'\{(\d), (\d), "([0-9a-f]+)"\}', table)
    assert len(rows) == 9
    return [(32 * int(nb), 32 * int(nk), key[: 4 * int(nk)], plain[: 4 * int(nb)],
             bytes.fromhex(ciphertext)) for nb, nk, ciphertext in rows]


def test_decrypts_the_rijndael_proposals_nine_sizes(source_dir) -> None:
    for block_bits, key_bits, key, plain, ciphertext in rijndael_vectors(source_dir):
        data = bytearray(ciphertext)
        zellib.decrypt(data, key, bytes(block_bits // 8), block_bits)  # ECB: a zero vector
        assert bytes(data) == plain, (block_bits, key_bits)


@pytest.mark.parametrize("block_bits", (192, 256))
def test_chains_wide_blocks_as_cbc_does(block_bits: int) -> None:
    # CBC decryption of C1 C2 C3 is D(C1) ^ iv, D(C2) ^ C1, D(C3) ^ C2:
    # one call over three blocks equals three one-block calls chained by hand.
    size = block_bits // 8
    key, iv, cipher = os.urandom(32), os.urandom(size), os.urandom(3 * size)
    whole = bytearray(cipher)
    zellib.decrypt(whole, key, iv, block_bits)
    pieces = b""
    for i, chain in enumerate((iv, cipher[:size], cipher[size: 2 * size])):
        block = bytearray(cipher[i * size: (i + 1) * size])
        zellib.decrypt(block, key, chain, block_bits)
        pieces += bytes(block)
    assert bytes(whole) == pieces


@pytest.mark.parametrize("block_bits", SIZES)
@pytest.mark.parametrize("key_bits", SIZES)
def test_round_trips_in_all_nine_sizes(block_bits: int, key_bits: int) -> None:
    plain = os.urandom(5 * block_bits // 8)
    data = bytearray(plain)
    key = os.urandom(key_bits // 8)
    iv = zellib.encrypt(data, key, block_bits)
    assert len(iv) == block_bits // 8 and bytes(data) != plain
    zellib.decrypt(data, key, iv, block_bits)
    assert bytes(data) == plain
    fresh_key, iv = zellib.encrypt_keys(data, block_bits, key_bits)
    assert len(fresh_key) == key_bits // 8
    zellib.decrypt(data, fresh_key, iv, block_bits)
    assert bytes(data) == plain


# --- Buffers: in place, whatever writable kind ------------------------------

def writable_buffers(size: int):
    yield "bytearray", bytearray(size)
    yield "memoryview", memoryview(bytearray(size))
    yield "array.array('I')", array.array("I", bytes(size))
    yield "mmap", mmap.mmap(-1, size)
    yield "ctypes array", (ctypes.c_ubyte * size)()


@pytest.mark.parametrize("kind", [kind for kind, _ in writable_buffers(16)])
def test_works_in_place_on_every_writable_buffer(kind: str) -> None:
    buffer = dict(writable_buffers(64))[kind]
    plain = os.urandom(64)
    memoryview(buffer).cast("B")[:] = plain
    key = os.urandom(16)
    iv = zellib.encrypt(buffer, key)
    assert bytes(memoryview(buffer).cast("B")) == aes_cbc(key, iv, plain, True)
    zellib.decrypt(buffer, bytearray(key), memoryview(iv))
    assert bytes(memoryview(buffer).cast("B")) == plain


def test_changes_only_the_slice_it_is_given() -> None:
    whole = bytearray(b"\x55" * 80)
    zellib.encrypt(memoryview(whole)[16:48], os.urandom(16))
    assert whole[:16] == b"\x55" * 16 and whole[48:] == b"\x55" * 32
    assert whole[16:48] != b"\x55" * 32


def test_a_bytearray_can_grow_again_after_a_call() -> None:
    data = bytearray(32)
    zellib.encrypt(data, os.urandom(16))
    data.extend(b"more")  # BufferError if the call kept its buffer
    with pytest.raises(zellib.ZelLibError):
        zellib.encrypt(data, os.urandom(16))
    data.extend(b"and more")


# --- What Python refuses before any call ------------------------------------

class Recorder:
    """Stands in for the library: records every call, its arguments as the
    library would see them, and answers with success."""

    def __init__(self) -> None:
        self.calls: list[tuple] = []

    def call(self, name: str):
        def make(data, nb, nk, iv, key, length):
            self.calls.append((name, nb, nk, bytes(key), length, key))
            return 1
        return make


@pytest.fixture
def recorder(monkeypatch) -> Recorder:
    fake = Recorder()
    monkeypatch.setattr(zellib, "_LIBRARY", zellib._library.Library(
        fake.call("encrypt"), fake.call("encryptKeys"), fake.call("decrypt"), lambda: 0))
    return fake


KEY = bytes(range(32))
IV = bytes(16)
REFUSED_BEFORE_ANY_CALL = [
    ("bytes", lambda: zellib.encrypt(b"x" * 16, KEY), TypeError, "read-only"),
    ("read-only view", lambda: zellib.decrypt(memoryview(b"x" * 16), KEY, IV), TypeError,
     "read-only"),
    ("not a buffer", lambda: zellib.encrypt("text" * 4, KEY), TypeError, "writable buffer"),
    ("not contiguous", lambda: zellib.encrypt(memoryview(bytearray(64))[::2], KEY), TypeError,
     "contiguous"),
    ("key as text", lambda: zellib.encrypt(bytearray(16), "k" * 16), TypeError, "bytes-like"),
    ("key of 15 bytes", lambda: zellib.encrypt(bytearray(16), KEY[:15]), ValueError,
     "key has 15 bytes"),
    ("key of 33 bytes", lambda: zellib.decrypt(bytearray(16), KEY + b"!", IV), ValueError,
     "key has 33 bytes"),
    ("vector of 16 bytes for 256-bit blocks",
     lambda: zellib.decrypt(bytearray(32), KEY, IV, 256), ValueError, "iv has 16 bytes"),
    ("vector as text", lambda: zellib.decrypt(bytearray(16), KEY, "0" * 16), TypeError,
     "bytes-like"),
    ("block size as a float", lambda: zellib.encrypt(bytearray(16), KEY, 128.0), TypeError,
     "block_bits must be an int"),
    ("key size as text", lambda: zellib.encrypt_keys(bytearray(16), 128, "256"), TypeError,
     "key_bits must be an int"),
]


@pytest.mark.parametrize("what,call,error,message", REFUSED_BEFORE_ANY_CALL,
                         ids=[case[0] for case in REFUSED_BEFORE_ANY_CALL])
def test_refuses_what_only_python_sees_before_any_call(recorder, what, call, error,
                                                       message) -> None:
    with pytest.raises(error, match=message):
        call()
    assert recorder.calls == []


def test_refuses_more_than_one_call_takes_before_any_call(recorder) -> None:
    with mmap.mmap(-1, 2**32 + 16) as huge:  # reserved, never touched
        with pytest.raises(ValueError, match="one call takes at most 4294967295"):
            zellib.encrypt(huge, KEY)
    assert recorder.calls == []


# A size is passed on in words, never rounded: 130 bits is no whole number
# of words, so the library is given 0.
@pytest.mark.parametrize("block_bits,key_bits,nb,nk", [
    (128, 256, 4, 8), (160, 128, 5, 4), (130, 256, 0, 8), (96, 100, 3, 0), (0, 64, 0, 2),
    (-128, 128, -4, 4), ((2**32 + 4) * 32, 128, 0, 4)])
def test_passes_sizes_on_in_words_never_rounded(recorder, block_bits, key_bits, nb, nk) -> None:
    zellib.encrypt_keys(bytearray(64), block_bits, key_bits)
    assert [call[:3] for call in recorder.calls] == [("encryptKeys", nb, nk)]


def test_passes_the_key_with_a_zero_byte_after_it_and_wipes_its_copy(recorder) -> None:
    zellib.encrypt(bytearray(16), KEY)
    zellib.decrypt(bytearray(16), KEY[:24], IV)
    (_, _, nk1, seen1, _, buffer1), (_, _, nk2, seen2, _, buffer2) = recorder.calls
    assert (nk1, seen1) == (8, KEY + b"\0")
    assert (nk2, seen2) == (6, KEY[:24] + b"\0")
    assert bytes(buffer1) == bytes(33) and bytes(buffer2) == bytes(25)


# --- What the library refuses: ZelLibError with its code --------------------

LIBRARY_REFUSALS = [
    ("empty", lambda: zellib.encrypt(bytearray(), KEY), zellib.ERR_BAD_LENGTH, "ERR_BAD_LENGTH"),
    ("17 bytes", lambda: zellib.encrypt(bytearray(17), KEY), zellib.ERR_BAD_LENGTH,
     "ERR_BAD_LENGTH"),
    ("40 bytes to decrypt", lambda: zellib.decrypt(bytearray(40), KEY, IV),
     zellib.ERR_BAD_CIPHER_LENGTH, "ERR_BAD_CIPHER_LENGTH"),
    ("160-bit blocks", lambda: zellib.encrypt(bytearray(20), KEY, 160), zellib.ERR_BAD_BLOCK_SIZE,
     "ERR_BAD_BLOCK_SIZE"),
    ("130-bit blocks", lambda: zellib.encrypt(bytearray(16), KEY, 130), zellib.ERR_BAD_BLOCK_SIZE,
     "ERR_BAD_BLOCK_SIZE"),
    ("a 100-bit key", lambda: zellib.encrypt_keys(bytearray(16), 128, 100),
     zellib.ERR_BAD_KEY_SIZE, "ERR_BAD_KEY_SIZE"),
    ("block size before length", lambda: zellib.encrypt_keys(bytearray(), 64, 128),
     zellib.ERR_BAD_BLOCK_SIZE, "ERR_BAD_BLOCK_SIZE"),
]


@pytest.mark.parametrize("what,call,code,name", LIBRARY_REFUSALS,
                         ids=[case[0] for case in LIBRARY_REFUSALS])
def test_library_refusals_come_back_with_the_librarys_code(what, call, code, name) -> None:
    with pytest.raises(zellib.ZelLibError) as refused:
        call()
    assert (refused.value.code, refused.value.name) == (code, name)
    assert str(refused.value).endswith(f"failed: {name} (0x{code:08X})")


def test_an_error_crosses_to_another_process_whole() -> None:
    # Worker pools (multiprocessing, Dask) pickle a task's exception.
    with pytest.raises(zellib.ZelLibError) as refused:
        zellib.decrypt(bytearray(40), KEY, IV)
    copy = pickle.loads(pickle.dumps(refused.value))
    assert type(copy) is zellib.ZelLibError
    assert (copy.call, copy.code, copy.name, str(copy)) == (
        "decrypt", zellib.ERR_BAD_CIPHER_LENGTH, "ERR_BAD_CIPHER_LENGTH", str(refused.value))


def test_a_refused_call_leaves_the_data_as_it_was() -> None:
    data = bytearray(os.urandom(40))
    before = bytes(data)
    with pytest.raises(zellib.ZelLibError):
        zellib.encrypt(data, KEY)
    assert bytes(data) == before


def test_the_codes_are_the_headers(source_dir) -> None:
    header = (source_dir / "api/ZelLib.h").read_text()
    defined = dict(re.findall(r"#define (ERR_\w+) (0x[0-9a-f]+)u", header))
    assert len(defined) == 11
    for name, value in defined.items():
        assert getattr(zellib, name) == int(value, 16)
        assert name in zellib.__all__


# --- Threads ---------------------------------------------------------------

def test_threads_run_calls_side_by_side_with_their_own_results() -> None:
    errors: list[str] = []

    def work(seed: int) -> None:
        rng = random.Random(seed)
        for round in range(50):
            block_bits = SIZES[round % 3]
            plain = rng.randbytes(block_bits // 8 * (1 + round % 7))
            data = bytearray(plain)
            key, iv = zellib.encrypt_keys(data, block_bits, SIZES[seed % 3])
            zellib.decrypt(data, key, iv, block_bits)
            if bytes(data) != plain:
                errors.append(f"thread {seed} round {round}")
            try:
                zellib.decrypt(bytearray(40), KEY, IV)
                errors.append(f"thread {seed}: a refused call succeeded")
            except zellib.ZelLibError as refused:
                if refused.code != zellib.ERR_BAD_CIPHER_LENGTH:
                    errors.append(f"thread {seed}: {refused}")

    threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


def test_a_call_releases_the_interpreter_lock() -> None:
    # While one thread decrypts 64 MiB, this one runs Python code: it sees
    # the buffer half done, the first block changed and the last not yet.
    # Holding the lock for the call, the decrypting thread would let it see
    # the buffer only before the call or after it.
    size = 64 * 1024 * 1024
    key, iv = os.urandom(32), os.urandom(16)
    for attempt in range(10):
        data = bytearray(size)
        worker = threading.Thread(target=zellib.decrypt, args=(data, key, iv))
        seen_half_done = False
        worker.start()
        while worker.is_alive():
            if data[:16] != bytes(16) and data[-16:] == bytes(16):
                seen_half_done = True
                break
        worker.join()
        if seen_half_done:
            return
    pytest.fail("in ten 64 MiB calls, no other thread ran while a call ran")


# --- The Windows half: built and checked, not run here ---------------------

def pe_machine(path: str) -> int:
    with open(path, "rb") as image:
        header = image.read(4096)
    (pe,) = struct.unpack_from("<I", header, 0x3C)
    assert header[pe: pe + 4] == b"PE\0\0"
    return struct.unpack_from("<H", header, pe + 4)[0]


@pytest.mark.parametrize("bits,system,machine", [(32, "win32", 0x14C), (64, "win64", 0x8664)])
def test_carries_the_release_dll_of_each_windows_interpreter(release_dir, bits, system,
                                                             machine) -> None:
    path = zellib._library.windows_dll(bits)
    assert path.endswith(os.path.join(system, "ZelLib.dll"))
    assert os.path.isabs(path), "a DLL is loaded by its full path"
    assert pe_machine(path) == machine
    with open(path, "rb") as carried, open(release_dir / f"ZelLib-{system}/bin/ZelLib.dll",
                                           "rb") as released:
        assert carried.read() == released.read()


def test_is_typed() -> None:
    assert os.path.isfile(os.path.join(os.path.dirname(zellib.__file__), "py.typed"))

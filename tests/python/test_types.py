"""The package's type hints, as a user's type checker sees them: mypy
--strict accepts the package and a program that uses it as documented, and
finds the mistakes the hints exist for (a bytes buffer, which the calls
cannot change in place; a key given as text; a result that is not there)."""

from __future__ import annotations

import pathlib
import subprocess
import sys

GOOD = '''
import zellib

data = bytearray(32)
iv: bytes = zellib.encrypt(data, b"k" * 16, block_bits=128)
key, vector = zellib.encrypt_keys(memoryview(data), 128, 256)
fresh: bytes = key
zellib.decrypt(data, fresh, vector)
code: int = zellib.ERR_BAD_LENGTH
try:
    zellib.decrypt(data, key, iv, 128)
except zellib.ZelLibError as refused:
    number: int = refused.code
    name: str = refused.name
'''

BAD = '''
import zellib

zellib.encrypt(b"immutable" * 4, b"k" * 16)
zellib.encrypt(bytearray(16), "text key")
nothing: bytes = zellib.decrypt(bytearray(16), b"k" * 16, bytes(16))
'''


def mypy(*arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           *arguments], capture_output=True, text=True)


def test_mypy_strict_accepts_the_package() -> None:
    run = mypy("-p", "zellib")
    assert run.returncode == 0, run.stdout + run.stderr


def test_mypy_strict_accepts_documented_use_and_finds_the_mistakes(tmp_path: pathlib.Path) -> None:
    (tmp_path / "good.py").write_text(GOOD)
    (tmp_path / "bad.py").write_text(BAD)
    good = mypy(str(tmp_path / "good.py"))
    assert good.returncode == 0, good.stdout + good.stderr
    bad = mypy(str(tmp_path / "bad.py"))
    lines = sorted({line.split(":")[1] for line in bad.stdout.splitlines() if ": error:" in line})
    assert lines == ["4", "5", "6"], bad.stdout

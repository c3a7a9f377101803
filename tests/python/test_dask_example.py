"""examples/dask_decrypt_folder.py on a local Dask cluster of worker
processes: a few hundred small files of a Windows host's kind (one key,
each file with its own vector) come out as they went in; a file that is
not a whole number of blocks, or whose vector is missing, is reported and
fails the run, and every other file is still decrypted."""

from __future__ import annotations

import os
import random
import subprocess
import sys

import pytest

import zellib

FILES = 300


@pytest.mark.parametrize("block_bits", (128, 256))
def test_decrypts_a_folder_on_a_local_cluster(tmp_path, source_dir, block_bits) -> None:
    rng = random.Random(block_bits)
    saved, plain_dir, out = tmp_path / "saved", tmp_path / "plain", tmp_path / "out"
    saved.mkdir()
    plain_dir.mkdir()
    key = rng.randbytes(32)
    (tmp_path / "host.key").write_bytes(key)
    for i in range(FILES):
        plain = rng.randbytes(block_bits // 8 * rng.randint(1, 64))
        data = bytearray(plain)
        iv = zellib.encrypt(data, key, block_bits)
        (plain_dir / f"report{i:03}").write_bytes(plain)
        (saved / f"report{i:03}.enc").write_bytes(data)
        (saved / f"report{i:03}.iv").write_bytes(iv)
    (saved / "cut.enc").write_bytes(rng.randbytes(block_bits // 8 + 1))
    (saved / "cut.iv").write_bytes(bytes(block_bits // 8))
    (saved / "lost.enc").write_bytes(bytes(block_bits // 8))

    run = subprocess.run(
        [sys.executable, str(source_dir / "examples/dask_decrypt_folder.py"), "--key-file",
         str(tmp_path / "host.key"), "--block", str(block_bits), "--workers", "3", str(saved),
         str(out)], capture_output=True, text=True, timeout=240)

    assert run.returncode == 1, run.stdout + run.stderr
    assert f"decrypted {FILES} of {FILES + 2} files on 3 workers" in run.stdout, \
        run.stdout + run.stderr
    assert "cut: decrypt failed: ERR_BAD_CIPHER_LENGTH" in run.stderr, run.stderr
    assert "lost: [Errno 2]" in run.stderr, run.stderr
    for i in range(FILES):
        name = f"report{i:03}"
        assert (out / name).read_bytes() == (plain_dir / name).read_bytes(), name
    assert sorted(os.listdir(out)) == sorted(f"report{i:03}" for i in range(FILES))

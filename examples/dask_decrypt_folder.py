#!/usr/bin/env python3
"""Decrypts a folder of files that Windows hosts saved with ZelLib.dll, in
parallel on a Dask cluster: the library is the same as in one process
(the Python package zellib), the engine that spreads the work is Dask's.

Each FILE.enc in IN_DIR has its vector beside it in FILE.iv, the raw bytes
ZelLib.dll handed back, and all were encrypted under the one key in
KEY_FILE (its raw 16, 24 or 32 bytes). Each worker reads the key file, a
file and its vector, decrypts the file in place in its memory and writes
OUT_DIR/FILE, as a new file renamed into place once complete. The key
never travels over the cluster's network; on a cluster of several
machines, the folders and the key file must be where every worker sees
them (a shared file system).

    dask_decrypt_folder.py --key-file host.key --block 256 --workers 4 saved/ plain/
    dask_decrypt_folder.py --key-file host.key --scheduler tcp://10.0.0.5:8786 saved/ plain/

The exit code is 0 when every file was decrypted, 1 when any was not; each
failure is printed with its file.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Tuple

from dask.distributed import Client, LocalCluster

import zellib


def decrypt_file(name: str, in_dir: str, out_dir: str, key_file: str, block_bits: int) -> str:
    """Runs on a worker: decrypts IN_DIR/NAME.enc into OUT_DIR/NAME; returns
    "" or what went wrong."""
    try:
        with open(key_file, "rb") as source:
            key = bytearray(source.read())
        with open(os.path.join(in_dir, name + ".iv"), "rb") as source:
            iv = source.read()
        with open(os.path.join(in_dir, name + ".enc"), "rb") as source:
            data = bytearray(source.read())
        zellib.decrypt(data, key, iv, block_bits)
        key[:] = bytes(len(key))
        target = os.path.join(out_dir, name)
        partial = target + ".partial"
        with open(partial, "wb") as sink:
            sink.write(data)
        os.replace(partial, target)
        return ""
    except (OSError, ValueError, zellib.ZelLibError) as error:
        return f"{name}: {error}"


def saved_files(in_dir: str) -> List[str]:
    return sorted(entry[: -len(".enc")] for entry in os.listdir(in_dir) if entry.endswith(".enc"))


def decrypt_folder(client: Client, in_dir: str, out_dir: str, key_file: str,
                   block_bits: int) -> Tuple[int, List[str]]:
    """Every file of the folder, one task each; the count and the failures."""
    names = saved_files(in_dir)
    tasks = client.map(decrypt_file, names, in_dir=in_dir, out_dir=out_dir, key_file=key_file,
                       block_bits=block_bits, pure=False)
    failures = [failure for failure in client.gather(tasks) if failure]
    return len(names), failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--key-file", required=True, help="the key's raw bytes")
    parser.add_argument("--block", type=int, default=128, choices=(128, 192, 256),
                        help="the block size in bits (128, AES, by default)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running Dask scheduler")
    where.add_argument("--workers", type=int, default=os.cpu_count(),
                       help="worker processes of a cluster on this machine")
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    options = parser.parse_args()
    os.makedirs(options.out_dir, exist_ok=True)
    paths = [os.path.abspath(path) for path in (options.in_dir, options.out_dir, options.key_file)]
    if options.scheduler:
        client = Client(options.scheduler)
    else:
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    with client:
        workers = len(client.scheduler_info()["workers"])
        count, failures = decrypt_folder(client, *paths, options.block)
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"decrypted {count - len(failures)} of {count} files on {workers} workers")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""What the tests of the zellib package need from the run: the source tree
(for the published vectors and the header) and the release folder out/
(for the DLLs the wheel must carry), named by run_tests.sh."""

import os
import pathlib

import pytest


@pytest.fixture(scope="session")
def source_dir() -> pathlib.Path:
    return pathlib.Path(os.environ["ZELLIB_SOURCE_DIR"])


@pytest.fixture(scope="session")
def release_dir() -> pathlib.Path:
    return pathlib.Path(os.environ["ZELLIB_RELEASE_DIR"])

"""The README's Python, run as a user would run it: every ```python block
of the README, each in a process of its own with the installed package and
the Linux library; the raw ctypes block takes its Linux branch here (its
Windows branch is only parsed)."""

from __future__ import annotations

import subprocess
import sys

def python_blocks(source_dir) -> list[str]:
    blocks, block, inside = [], [], False
    for line in (source_dir / "README.md").read_text().splitlines():
        if line == "```python":
            inside, block = True, []
        elif inside and line == "```":
            inside = False
            blocks.append("\n".join(block) + "\n")
        elif inside:
            block.append(line)
    return blocks


def test_the_readme_has_the_package_and_the_raw_form(source_dir) -> None:
    blocks = python_blocks(source_dir)
    assert any("import zellib" in block for block in blocks)
    assert any("ctypes.WinDLL(" in block and "use_last_error=True" in block
               and "from_buffer" in block for block in blocks)


def test_every_python_block_runs(source_dir, tmp_path) -> None:
    failed = []
    for index, block in enumerate(python_blocks(source_dir)):
        script = tmp_path / f"block{index}.py"
        script.write_text(block)
        run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                             timeout=60, cwd=tmp_path)
        if run.returncode != 0:
            failed.append(block + run.stdout + run.stderr)
    assert failed == []

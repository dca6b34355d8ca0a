import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

import kelva  # noqa: E402

# The golden cases hold outbound trees with symbolic-link loops: nothing to
# collect there, and no walk to start.
collect_ignore = ["cases"]


@pytest.fixture
def root():
    """A short temporary directory that the test owns."""
    path = kelva.short_temp_dir()
    yield path
    for child in path.rglob("*"):
        if child.is_dir() and not child.is_symlink():
            child.chmod(0o755)
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(params=kelva.BUILDS)
def build(request):
    return request.param

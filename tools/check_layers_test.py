"""The layer check on small made-up trees: one clean, one that includes
upwards, one with a cycle inside a folder."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

import check_layers  # noqa: E402

CLEAN = {
    "host/files.h": "#pragma once\n",
    "host/files_posix.cc": '#include "host/files.h"\n',
    "text/text.h": '#include "host/files.h"\n',
    "fido/address.h": '#include "text/text.h"\n',
    "outbound/lost.cc": '#include "outbound/lost.h"\n#include "fido/address.h"\n',
    "outbound/lost.h": "#pragma once\n",
    "app/entry.cc": '#include "outbound/lost.h"\n',
    "app/entry_test.cc": '#include "app/entry.h"\n#include "tests/unit/x.h"\n',
    "tests/unit/stub.cc": '#include "app/entry.h"\n',
}
UPWARD = dict(CLEAN, **{"text/cp437.cc": '#include "text/text.h"\n\n#include "fido/address.h"\n'})
# build_dos.cc belongs to build.h, so build and text include each other.
CYCLE = dict(CLEAN, **{
    "app/build.h": '#include "text/text.h"\n',
    "app/build_dos.cc": '#include "app/build.h"\n',
    "text/text.cc": '#include "app/build.h"\n',
})


@pytest.mark.parametrize("tree, expected", [
    (CLEAN, []),
    (UPWARD, ['text/cp437.cc:3: text/ may not include "fido/address.h" (fido/ is above it)']),
    (CYCLE, ['text/text.cc:1: text/ may not include "app/build.h" (app/ is above it)',
             'include cycle app/build -> text/text -> app/build: app/build.h:1 includes "text/text.h"; '
             'text/text.cc:1 includes "app/build.h"']),
], ids=["clean", "upward", "cycle"])
def test_layers(tmp_path, tree, expected):
    for name, text in tree.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    assert check_layers.check(tmp_path) == expected
    assert check_layers.main(["check_layers.py", str(tmp_path)]) == (1 if expected else 0)

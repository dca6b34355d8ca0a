"""Records a new golden case from a run, for review by hand before it is
kept: python3 make_case.py NAME BUILD ARG... (the tree must already be in
cases/NAME/tree)."""

import sys
from pathlib import Path

import kelva
import test_golden


def main():
    name, build, *args = sys.argv[1:]
    case = test_golden.CASES / name
    root = kelva.short_temp_dir()
    test_golden.prepare(case, root)
    before = kelva.read_tree(root)
    (case / "args").write_text("".join(a + "\n" for a in args))
    result = kelva.run(build, args, cwd=root)

    def generalise(data):
        return data.replace(kelva.footer_line(build), b"@FOOTER@").replace(str(root).encode(), b"@ROOT@").replace(
            kelva.SYSTEM[build].encode() + b", v1.01", b"@SYSTEM@, v1.01").replace(
            b"  " + kelva.USAGE_NAME[build].encode() + b" <Outbound>", b"  @NAME@ <Outbound>")

    (case / "console").write_bytes(generalise(result.stderr))
    if result.code:
        (case / "exit").write_text(f"{result.code}\n")
    if result.stdout:
        (case / "stdout").write_bytes(generalise(result.stdout))
    for relative, content in kelva.read_tree(root).items():
        if content is None or before.get(relative) == content:
            continue
        target = case / "after" / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(generalise(content))
    print(result.stderr.decode(), f"exit {result.code}")


if __name__ == "__main__":
    main()

# Sourced by the bench scripts with ROOT and BUILD set: installs what the
# benchmark needs and builds kelva and kelva-2 with the bench preset.
bash "$ROOT/bench/install.sh"
. "$ROOT/tools/setup.sh"
kelva_install_missing
(cd "$ROOT" && cmake --preset bench -B "$BUILD" >/dev/null)
cmake --build "$BUILD" --target kelva kelva-2 >/dev/null

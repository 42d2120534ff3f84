#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's interface at the binary level: its exported symbols against
# the checked-in list, and nothing that would keep it loaded or run code when
# it is loaded.
#
#   YSymbolsTest.sh LIBRARY SYMBOL_LIST
# Run with UPDATE=1 to rewrite the list after an intended interface change.
set -euo pipefail
library=$1 list=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

actual=$(nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-f]+ //' | LC_ALL=C sort)
if [ "${UPDATE:-0}" = 1 ]; then
  printf '%s\n' "$actual" > "$list"
  echo "updated $list"
fi
diff -u "$list" <(printf '%s\n' "$actual") \
  || fail "the exported symbols differ from $list (after an intended change: UPDATE=1 $0 $*)"

# A STB_GNU_UNIQUE symbol would make the loader keep the library for good.
if readelf --dyn-syms -W "$library" | grep -w UNIQUE; then fail "UNIQUE symbols"; fi
if readelf -d "$library" | grep -E 'FLAGS.*NODELETE'; then fail "the NODELETE flag is set"; fi
# No code of the library runs at load: no static initialisers of its own.
if nm "$library" | grep -E '_GLOBAL__sub_I|_GLOBAL__I_'; then fail "dynamic initialisers"; fi
echo "PASS"

#!/bin/sh
# check_table_path.sh PRODUCT_MAP TEST_MAP: the product module links no
# table path. The linker's map of each module names every object it took
# from the cipher's library; the table path's (key_schedule, cbc) and the
# selection that alone reaches it (tier_selection) must be missing from the
# product's, and present in the test build's, which selects it: the
# control, without which a map the check cannot read would pass.
set -eu
[ $# -eq 2 ] || { echo "usage: check_table_path.sh PRODUCT_MAP TEST_MAP" >&2; exit 2; }
objects='libzel_cipher\.a\((key_schedule|cbc|tier_selection)\.cpp\.obj\)'
count() { grep -Ec "^$objects" "$1" || true; }
product=$(count "$1")
test_build=$(count "$2")
echo "table path objects linked: product $product, test build $test_build"
status=0
if [ "$product" -ne 0 ]; then
  echo "the product links the table path:" >&2
  grep -E "^$objects" -A1 "$1" | head -6 >&2
  status=1
fi
if [ "$test_build" -ne 3 ]; then
  echo "the test build's map does not name the table path's three objects" >&2
  status=1
fi
exit $status

#!/bin/bash
# completion_test.sh COMPLETION: the generated completion is valid bash and
# completes commands, a command's options and help's topics.
source "$1" || exit 1
complete_words() {  # expected words...
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _trbdaq
  [ "${COMPREPLY[*]}" = "$expected" ] || { echo "FAIL: '$*' completes to '${COMPREPLY[*]}', not '$expected'"; exit 1; }
}
complete_words acquire trbdaq ac
complete_words --channel trbdaq read --ch
complete_words --private trbdaq --virtual --pr
complete_words --ports trbdaq --hive x.reg config 0 --por
complete_words "config counter" trbdaq help co

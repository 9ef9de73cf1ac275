#!/bin/bash
# with_card.sh TRBDAQ PROGRAM [ARGUMENTS...]
# Runs PROGRAM with device 0 configured as a TRB-621 in the hive of the
# environment (TRB_HIVE) and stops the machine service it started after.
trbdaq=$1
shift
"$trbdaq" config 0 --board TRB-621 --base 0x300 >/dev/null || exit 1
"$@"
status=$?
"$trbdaq" service stop >/dev/null 2>&1
exit $status

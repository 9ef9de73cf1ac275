#!/usr/bin/env bash
# make demo: configures several simulated TRB cards in a private registry hive
# and shows each capability of the driver package on them.
set -euo pipefail
build="${1:-build}"
trbdaq="$build/tools/trbdaq/trbdaq"
work="$build/demo"
rm -rf "$work"
mkdir -p "$work"
hive="$work/HKLM.reg"
run() {
  echo
  echo "\$ trbdaq $*"
  "$trbdaq" --hive "$hive" "$@"
}

echo "== Configuring four cards (as the settings dialogs do) in $hive"
run config 0 --board TRB-621 --base 0x300 --irq 5 --dma 3 --clock 10 --single --cjc 15 \
    --exp 2:KSB-540:1 --exp 3:KSB-520:100 >/dev/null
run config 1 --board TRB-610 --base 0x320 --ao 0:10:-10 --ma 1:20:4 >/dev/null
run config 2 --board TRB-640 --base 0x340 --irq 7 --irq2 6 --ports in,out,in,out,in,out >/dev/null
run config 3 --board TRB-630 --base 0x360 --irq 9 --ports in,out,in >/dev/null
echo "(done)"

echo
echo "== The configured devices, and whether a card answers"
run list
run show 0

echo
echo "== Measuring and driving, in one session on the simulated machine"
cat > "$work/session.txt" <<'SCRIPT'
# Analog input: a channel in volts, then a run of eight channels
read 0 -c 0
scan 0 -c 0-7
# Thermocouples: through the KSB-540 multiplexer on channel 2 (gain 1: one
# converter code is about 7 degrees of a type K), and through the KSB-520
# amplifier on channel 3 (gain 100), in Celsius and Fahrenheit
tc 0 -c 2 -x 0 -t K -g 3 --scale C
tc 0 -c 3 -x 0 -t K -g 3 --scale C
tc 0 -c 3 -x 0 -t K -g 3 --scale F
# Analog output 0 of the TRB-610 is wired back to input 7 of the TRB-621
ao 1 -c 0 --volts 2.5
read 0 -c 7
ao 1 -c 0 --volts -4
read 0 -c 7
ao 1 -c 1 --ma 12
# Digital I/O on the TRB-640: read an input port, write an output port
dio 2 read 0
dio 2 write 1 0xA5
dio 2 out 1
dio 2 bit 3 2 1
dio 2 out 3
# Counters on the TRB-630: a 2 kHz input counted and measured, a 1 kHz output
counter 3 freq 0 --gate 250ms
counter 3 events 0 --gate 100ms
counter 3 pulse 1 --period 1ms
counter 3 reset 1
# Raw registers: the A/D status of the TRB-621
port 0 read 8
# A few readings as CSV with timestamps
read 0 -c 1 -n 5 --interval 20ms --csv
SCRIPT
"$trbdaq" --hive "$hive" run "$work/session.txt"

echo
echo "== Background acquisition: the card's pacer, interrupts or DMA, the 9x driver in ring 0"
run acquire 0 -c 1 --rate 1k --count 1000 --plot "$work/sine.svg"
run acquire 0 -c 0-3 -g 0,1,0,0 --rate 20k --count 4096 --dma
run acquire 0 -c 1 --rate 2k --count 1000 --continuous --duration 1s
echo "(a DMA scan as CSV with timestamps, in $work/scan.csv; its first rows:)"
"$trbdaq" --hive "$hive" --csv acquire 0 -c 0-3 --rate 10k --count 2048 --dma >"$work/scan.csv"
head -6 "$work/scan.csv"
echo "(plot of the 10 Hz sine on channel 1: $work/sine.svg)"

echo
echo "== The machine service keeps the cards' state from one program to the next"
echo "(each trbdaq below is a program of its own; the first one started the service)"
run ao 1 -c 0 --volts 2.5
run read 0 -c 7
run service status

echo
echo "== A refused request is explained"
set +e
"$trbdaq" --hive "$hive" read 0 -c 16
echo "(exit code $?)"
set -e
"$trbdaq" --hive "$hive" service stop >/dev/null
echo
echo "demo finished"

#include "command.h"

namespace trbdaq {

int RunListCommand(Context&, const Args&);
int RunShowCommand(Context&, const Args&);
int RunConfigCommand(Context&, const Args&);
int RunPortCommand(Context&, const Args&);
int RunReadCommand(Context&, const Args&);
int RunScanCommand(Context&, const Args&);
int RunTcCommand(Context&, const Args&);
int RunAoCommand(Context&, const Args&);
int RunDioCommand(Context&, const Args&);
int RunCounterCommand(Context&, const Args&);
int RunAcquireCommand(Context&, const Args&);

const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands = {
      {"list",
       "list",
       "configured devices: board, base address, IRQ, DMA, whether the card answers",
       {},
       RunListCommand},
      {"show",
       "show N",
       "a device's stored settings and the card's feature descriptor",
       {},
       RunShowCommand},
      {"config",
       "config N --board TRB-621 [--base 0x300] [--irq 5] [--irq2 7] [--dma 3] [--clock 1|10]\n"
       "         [--diff|--single] [--cjc CH] [--exp CH:KSB-540:GAIN[:BOARDS[:INPUTS]]]...\n"
       "         [--ports in,out,...] [--ao CH:HIGH:LOW[:ext]] [--ma CH:HIGH:LOW] [--sync]\n"
       "         [--io-ports N] [--dialog]",
       "store a device's configuration (as the settings dialog does), or open the dialog",
       {"diff", "single", "sync", "no-sync", "allow-conflicts", "dialog"},
       RunConfigCommand},
      {"port",
       "port N read|write OFFSET [VALUE] [--word] [--absolute]",
       "raw register access, by offset from the card's base",
       {"word", "absolute"},
       RunPortCommand},
      {"read",
       "read N -c CH [-g GAIN] [--exp INPUT] [--external] [-n SAMPLES] [--interval 250ms]",
       "one analog input in volts (through the channel's expansion board with --exp)",
       {"external"},
       RunReadCommand},
      {"scan",
       "scan N -c 0-7 [-g GAIN|G0,G1,...] [--external] [-n SAMPLES] [--interval 250ms]",
       "a run of analog inputs in volts, in the card's scan order",
       {"external"},
       RunScanCommand},
      {"tc",
       "tc N -c CH -x INPUT -t J|K|S|T|B|R|E|N [--scale C|F|R|K] [-g GAIN] [-n SAMPLES]",
       "a thermocouple's temperature, cold junction compensated",
       {},
       RunTcCommand},
      {"ao",
       "ao N [-c CH] [--volts V | --ma MA | --code C] [--range HIGH:LOW[:ext]] [--sync 0|1] "
       "[--update]",
       "analog output in volts, milliamperes or codes; output range; synchronous update",
       {"update"},
       RunAoCommand},
      {"dio",
       "dio N read|out PORT | write PORT VALUE [--mask M] | bit PORT BIT [0|1] [--output] |\n"
       "      mode PORT in|out|3|4 | config",
       "digital ports and bits, the output shadows, port directions",
       {"output"},
       RunDioCommand},
      {"counter",
       "counter N events C [--gate 1s] | freq C [--gate 250ms] | pulse C --period 1ms | reset C",
       "count events, measure a frequency, output pulses, or stop a counter",
       {},
       RunCounterCommand},
      {"acquire",
       "acquire N [-c CH|0-3] [-g GAIN|G0,G1,...] [--rate 10k] [--count N] [--dma] [--fifo]\n"
       "        [--continuous [--duration 2s]] [--external] [--raw] [--plot FILE.svg]",
       "a background acquisition paced by the card's timer, by interrupt or DMA; samples as\n"
       "        CSV/JSON rows with times (--csv/--json), a summary per channel, an SVG plot",
       {"dma", "fifo", "continuous", "external", "raw"},
       RunAcquireCommand},
  };
  return kCommands;
}

}  // namespace trbdaq

// The table of trbdaq's commands: their forms, arguments, options and help.
// `trbdaq help`, each command's help and `trbdaq --json help` are written
// from it.

#include "command.h"

namespace trbdaq {

// These declarations take the place of a header for the handlers. The linker matches names and
// parameter types, so a changed parameter list shows up as an unresolved symbol, but a changed
// return type may go unnoticed. Change a definition and its line here together.
int RunListCommand(Context&, const Args&);
int RunShowCommand(Context&, const Args&);
// Editing in the dialog and removing are flags of this command, not action words as in port or
// dio, so N is its only positional word.
int RunConfigCommand(Context&, const Args&);
// The handler reads its words by index: 0 the device, 1 the action, 2 the offset, 3 the value. The
// names in the table row keep that order. VALUE is listed for both actions, so the handler itself
// turns it away for read.
int RunPortCommand(Context&, const Args&);
// This row and tc's use all four shared options defined below, so an edit to one of those changes
// the help of both.
int RunReadCommand(Context&, const Args&);
// Has its own "channel" and "gain" entries under the same names and letters as the shared ones,
// because here they take a run of inputs and a list of gains.
int RunScanCommand(Context&, const Args&);
int RunTcCommand(Context&, const Args&);
// The bars in the usage text are only words to the reader. The table has no rule for options that
// exclude each other, so the handler counts --volts, --ma and --code and throws UsageError for
// more than one.
int RunAoCommand(Context&, const Args&);
// What the fourth word means depends on the action. "dio 0 bit 1 3 1" fills all five positional
// names: device 0, bit, port 1, bit 3, value 1.
int RunDioCommand(Context&, const Args&);
// The counter is a positional word, not a -c option: "counter 0 freq 1" measures on counter 1 of
// device 0.
int RunCounterCommand(Context&, const Args&);
// Lists its own --count, without a letter, in place of the shared -n: it sizes the buffer, while
// -n counts separate readings.
int RunAcquireCommand(Context&, const Args&);
// Bound to the word "run"; its function name does not follow the command's name as the others do.
int RunScriptCommand(Context&, const Args&);
int RunHelpCommand(Context&, const Args&);
// Takes no device number, so its action is word 0, where the device commands have N.
int RunServiceCommand(Context&, const Args&);

namespace {

// Options several commands share.
const OptionSpec kChannel{"channel", 'c', "CH", "analog input channel"};
// Shared by read and tc, whose gain is a single code.
const OptionSpec kGain{"gain", 'g', "GAIN", "gain code (trbdaq show N lists the card's ranges)"};
// Shared by read, scan, tc and counter. The default is stated only in the help text and no field
// carries it, so the text and the handlers that apply it have to be kept in step.
const OptionSpec kSamples{"samples", 'n', "COUNT", "readings to take (default 1; 0: until Ctrl-C)"};
// The 0 in second place means that there is no short letter.
const OptionSpec kInterval{"interval", 0, "TIME",
                           "time between readings (default 100ms when -n is given)"};

}  // namespace

// The list is built on the first call and kept for the life of the program, so the reference stays
// valid; a plain local would leave callers with a dangling one. A nullptr in third place marks a
// flag, which takes no value.
const std::vector<OptionSpec>& CommonOptions() {
  static const std::vector<OptionSpec> kCommon = {
      {"json", 0, nullptr, "JSON Lines: one object per result or row"},
      {"csv", 0, nullptr, "CSV: a header, then one line per result or row"},
      {"help", 'h', nullptr, "this command's help"},
  };
  return kCommon;
}

// --json, --csv and --help are listed here as well as in CommonOptions, so both "trbdaq --json
// show 0" and "trbdaq show 0 --json" are documented. A change to their wording has to be made in
// both lists. The --scenario here is separate from the one in the service row: "service start"
// passes on only the one written after the command.
const std::vector<OptionSpec>& GlobalOptions() {
  static const std::vector<OptionSpec> kGlobal = {
      {"hive", 0, "FILE", "registry hive (default: $TRB_HIVE, else ~/.local/state/trb/HKLM.reg)"},
      {"scenario", 0, "FILE", "the simulated machine's scenario (JSON, see sim/README.md)"},
      {"real-time", 0, nullptr, "a simulated machine of this run's own, following the wall clock"},
      {"private", 0, nullptr,
       "a simulated machine of this run's own instead of the machine service's, which every "
       "program shares and which keeps the cards' state from one run to the next"},
      {"virtual", 0, nullptr,
       "a machine of this run's own in virtual time: deterministic, waits take no wall-clock "
       "time"},
      {"json", 0, nullptr, "JSON Lines: one object per result or row"},
      {"csv", 0, nullptr, "CSV: a header, then one line per result or row"},
      {"help", 'h', nullptr, "this help"},
      {"version", 0, nullptr, "the version of trbdaq"},
  };
  return kGlobal;
}

// Each row gives the name, the usage, the summary, the positional names with the options, and the
// handler. Usage strings carry their own line breaks and indentation. A new command needs a
// declaration above and a row here, and its handler must read its words in the order the row names
// them. Defaults are applied by the handlers: ao's "default 0" for --channel, for instance, is a
// value_or("0") in RunAo. The rows copy the shared options on the first call, so that call must
// not come from another file's static initialization, which may run before those constants are
// set.
const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands = {
      {"list",
       "list",
       "configured devices: board, base address, IRQ, DMA, whether the card answers",
       {{}, {}},
       RunListCommand},
      {"show",
       "show N",
       "a device's stored settings and the card's feature descriptor",
       {{"N"}, {}},
       RunShowCommand},
      {"config",
       "config N --board TRB-621 [--base 0x300] [--irq 5] [--irq2 7] [--dma 3] [--clock 1|10]\n"
       "       [--diff|--single] [--cjc CH|none] [--exp CH:KSB-540:GAIN[:BOARDS[:INPUTS]]]...\n"
       "       [--ports in,out,...] [--ao CH:HIGH:LOW[:ext]] [--ma CH:HIGH:LOW] [--sync]\n"
       "   or: config N --dialog\n"
       "   or: config N --remove",
       "store a device's configuration (checked by the library, as the settings dialog stores "
       "it), open the dialog, or remove the device",
       {{"N"},
        {{"board", 0, "MODEL", "the card: TRB-620 ... TRB-660 (or its board ID)"},
         {"base", 0, "ADDRESS", "base I/O address, e.g. 0x300"},
         {"irq", 0, "LEVEL", "interrupt level (0: none, where the card allows it)"},
         {"irq2", 0, "LEVEL", "TRB-640: the second (port C1) interrupt level"},
         {"dma", 0, "CHANNEL", "analog input cards: DMA channel, 1 or 3"},
         {"clock", 0, "MHZ", "analog input cards: pacer clock, 1 or 10 (MHz; or 10MHz)"},
         {"diff", 0, nullptr, "analog input cards: 8 differential inputs"},
         {"single", 0, nullptr, "analog input cards: 16 single-ended inputs"},
         {"cjc", 0, "CH", "cold-junction sensor channel of the expansion boards, or none"},
         {"exp", 0, "CH:MODEL[:GAIN[:BOARDS[:INPUTS]]]",
          "an expansion board on an input (MODEL none removes it)", true},
         {"ports", 0, "DIR,...", "TRB-630/640 port directions: in, out, 3 or 4 (split port C)"},
         {"ao", 0, "CH:HIGH:LOW[:ext]", "an output's voltage range (volts)", true},
         {"ma", 0, "CH:HIGH:LOW", "TRB-610: an output as a current loop (mA), 20:4", true},
         {"sync", 0, nullptr, "TRB-610: synchronous output on"},
         {"no-sync", 0, nullptr, "TRB-610: synchronous output off"},
         {"io-ports", 0, "COUNT", "I/O ports to reserve (at least the card's span)"},
         {"allow-conflicts", 0, nullptr, "set the AllowConflicts flag kept for tools"},
         {"dialog", 0, nullptr, "edit the settings in the card's settings dialog"},
         {"remove", 0, nullptr, "remove the device's configuration"}}},
       RunConfigCommand},
      {"port",
       "port N read|write OFFSET [VALUE] [--word] [--absolute]",
       "raw register access, by offset from the card's base (within the ports it reserves)",
       {{"N", "read|write", "OFFSET", "VALUE"},
        {{"word", 0, nullptr, "a 16-bit access"},
         {"absolute", 0, nullptr, "OFFSET is an absolute port address"}}},
       RunPortCommand},
      {"read",
       "read N -c CH [-g GAIN] [--exp INPUT] [--external] [-n COUNT] [--interval TIME]",
       "one analog input in volts (through the channel's expansion board with --exp)",
       {{"N"},
        {kChannel,
         kGain,
         {"exp", 'x', "INPUT", "read through the channel's expansion board, its input INPUT"},
         {"external", 0, nullptr, "take conversions started by the card's external trigger"},
         {"timeout", 0, "TIME", "with --external: how long to wait for a trigger (default 1s)"},
         kSamples,
         kInterval}},
       RunReadCommand},
      {"scan",
       "scan N -c 0-7 [-g GAIN|G0,G1,...] [--external] [-n COUNT] [--interval TIME]",
       "a run of analog inputs in volts, in the card's scan order; a reading at the end of its "
       "range is marked over range",
       {{"N"},
        {{"channel", 'c', "CHANNELS", "a run of neighbouring inputs, e.g. 0-7 or 14-1"},
         {"gain", 'g', "GAINS", "one gain code, or one per channel"},
         {"external", 0, nullptr, "take conversions started by the card's external trigger"},
         {"timeout", 0, "TIME", "with --external: how long to wait for a trigger (default 1s)"},
         kSamples,
         kInterval}},
       RunScanCommand},
      {"tc",
       "tc N -c CH -x INPUT -t J|K|S|T|B|R|E|N [--scale C|F|R|K] [-g GAIN] [-n COUNT] "
       "[--interval TIME]",
       "a thermocouple's temperature, cold junction compensated; without -g the narrowest "
       "input range that holds the thermocouple's voltage",
       {{"N"},
        {kChannel,
         {"exp", 'x', "INPUT", "the expansion board's input the thermocouple is on (default 0)"},
         {"type", 't', "TYPE", "thermocouple type: J, K, S, T, B, R, E or N (default K)"},
         {"scale", 0, "SCALE", "C, F, R or K (default C)"},
         kGain,
         kSamples,
         kInterval}},
       RunTcCommand},
      {"ao",
       "ao N [-c CH] [--volts V | --ma MA | --code C] [--range HIGH:LOW[:ext]] [--sync 0|1] "
       "[--update]",
       "analog output in volts, milliamperes or codes; output range; synchronous update",
       {{"N"},
        {{"channel", 'c', "CH", "output channel (default 0)"},
         {"volts", 0, "VOLTS", "output a voltage: 2.5, 2.5V, 500mV"},
         {"ma", 0, "MA", "output a loop current: 12, 12mA"},
         {"code", 0, "CODE", "output a converter code, 0-4095"},
         {"range", 0, "HIGH:LOW[:ext]", "TRB-610: set the channel's range (volts, or 20:4 mA)"},
         {"sync", 0, "0|1", "TRB-610: synchronous output off or on"},
         {"update", 0, nullptr, "TRB-610: load both outputs at once (synchronous mode)"}}},
       RunAoCommand},
      {"dio",
       "dio N read PORT | out PORT | write PORT VALUE [--mask M] | bit PORT BIT [0|1] [--output]\n"
       "    | mode PORT in|out|3|4 | config",
       "digital ports and bits, the output shadows, port directions",
       {{"N", "read|out|write|bit|mode|config", "PORT", "VALUE|BIT|DIRECTION", "VALUE"},
        {{"mask", 0, "MASK", "write: the lines to change (default 0xFF)"},
         {"output", 0, nullptr, "bit: read the output shadow instead of the input"}}},
       RunDioCommand},
      {"counter",
       "counter N events C [--gate TIME] | freq C [--gate TIME] | pulse C --period TIME | reset C",
       "count events, measure a frequency, output pulses, or stop a counter",
       {{"N", "events|freq|pulse|reset", "COUNTER"},
        {{"gate", 0, "TIME", "counting time (events: default 1s; freq: default 250ms)"},
         {"period", 0, "TIME", "pulse: the output's period, e.g. 1ms"},
         kSamples,
         kInterval}},
       RunCounterCommand},
      {"acquire",
       "acquire N [-c CH|0-3] [-g GAIN|G0,G1,...] [--rate HZ] [--count N] [--dma] [--fifo]\n"
       "        [--continuous [--duration TIME]] [--external] [--raw] [--plot FILE.svg]",
       "a background acquisition by interrupt or DMA: rows with their times (--csv/--json), a "
       "summary per channel, an SVG plot",
       {{"N"},
        {{"channel", 'c', "CHANNELS", "an input or a run of neighbouring inputs (default 0)"},
         {"gain", 'g', "GAINS", "one gain code, or one per channel"},
         {"rate", 'r', "HZ", "samples per second: 1k, 20kHz (default 1k)"},
         {"count", 0, "COUNT", "samples in the buffer (default 1000; 2048 with --dma)"},
         {"dma", 0, nullptr, "by DMA"},
         {"fifo", 0, nullptr, "TRB-623: by interrupt per 512-sample FIFO block"},
         {"continuous", 0, nullptr, "refill the buffer until --duration or Ctrl-C"},
         {"duration", 0, "TIME", "with --continuous: how long"},
         {"external", 0, nullptr, "conversions paced by the card's external trigger input"},
         {"raw", 0, nullptr, "converter readings instead of volts"},
         {"plot", 'o', "FILE.svg", "write an SVG chart"}}},
       RunAcquireCommand},
      {"service",
       "service status|start|stop|restart [--scenario FILE]",
       "the machine service that holds the simulated cards for every program: its cards, "
       "scenario, uptime and clients; start, stop or restart it",
       {{"status|start|stop|restart"}, {{"scenario", 0, "FILE", "the scenario it starts with"}}},
       RunServiceCommand},
      {"run",
       "run FILE|-",
       "run one command per line on one simulated machine (# starts a comment)",
       {{"FILE"}, {}},
       RunScriptCommand},
      {"help",
       "help [COMMAND]",
       "the commands, or one command's options",
       {{"COMMAND"}, {}},
       RunHelpCommand},
  };
  // The vector is const and built once, so references to it and pointers to its rows hold until
  // the program exits.
  return kCommands;
}

// The result points into the table and is not the caller's to free.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands()) {
    // Compares the characters, not the pointers, and needs the whole name in the same case: "show"
    // matches, "Show" and "sh" do not.
    if (name == c.name) return &c;
  }
  // An unknown or empty name ends here, so callers have to test for null before using the row.
  return nullptr;
}

}  // namespace trbdaq

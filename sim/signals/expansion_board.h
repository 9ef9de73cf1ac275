// Expansion board models (see ksb_models.h for the boards and how they are
// wired): a multiplexing, amplifying board on one A/D channel, and the
// KSB-560 terminal board that feeds A/D channels 0 to 7 directly. Inputs
// carry any analog source, typically thermocouples whose cold junction is the
// board's terminal block.
//
// Board outputs are AnalogSignals that the card model samples at conversion
// time; a multiplexer reads the card's digital output byte 0 at that moment,
// so a reading sees the input selected by the last write to offset 3.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sim/card.h"
#include "sim/signal.h"
#include "sim/signals/ksb_models.h"

namespace sim {

class ExpansionBoard {
 public:
  virtual ~ExpansionBoard() = default;
  ExpansionBoard(const ExpansionBoard&) = delete;
  ExpansionBoard& operator=(const ExpansionBoard&) = delete;

  const KsbModel& model() const { return model_; }

  // Whether `input` names an input of this board: 0 to count - 1 on a
  // multiplexer (16 * board + input on a KSB-540 cascade), the A/D channel
  // 1 to 7 on the KSB-560.
  virtual bool HasInput(int input) const = 0;
  // Connects `source` (not owned; null disconnects) to an input. False, and
  // nothing changes, for an input the board does not have.
  bool ConnectInput(int input, AnalogSignal* source);

  // The terminal block's temperature, which the cold-junction sensor
  // measures (callers hold the machine lock while it runs).
  double cold_junction_celsius() const { return cold_junction_celsius_; }
  void set_cold_junction_celsius(double celsius) { cold_junction_celsius_ = celsius; }
  // The cold-junction sensor's output.
  AnalogSignal& cold_junction_sensor() { return sensor_; }

 protected:
  ExpansionBoard(const KsbModel& model, int input_slots, double cold_junction_celsius);
  // The source on input slot `slot`, or null when nothing is connected.
  AnalogSignal* source(int slot) const;
  virtual int SlotOf(int input) const = 0;

 private:
  class Sensor : public AnalogSignal {
   public:
    explicit Sensor(const ExpansionBoard& board) : board_(board) {}
    double Volts(Nanos t) override;

   private:
    const ExpansionBoard& board_;
  };

  const KsbModel& model_;
  double cold_junction_celsius_;
  std::vector<AnalogSignal*> sources_;
  Sensor sensor_;
};

// KSB-510, -520, -530, -540 (cascades) and -550/551.
class MultiplexerBoard : public ExpansionBoard {
 public:
  // `model` must be a multiplexing model. `card` is the analog card whose
  // digital output byte 0 selects the input. `board_count` (cascaded
  // KSB-540s) is clamped to 1..model.max_boards.
  MultiplexerBoard(const KsbModel& model, const Card& card, double gain, int board_count,
                   double cold_junction_celsius);

  bool HasInput(int input) const override;
  int input_count() const { return model().inputs * board_count_; }
  int board_count() const { return board_count_; }
  double gain() const { return gain_; }

  // The input that the card's output byte 0 selects now; none when no board
  // of a cascade answers the address in bits 7-4.
  std::optional<int> SelectedInput() const;

  // The amplified output, plugged into the card's A/D channel: gain times the
  // selected input, 0 V when nothing is selected or connected there.
  AnalogSignal& output() { return output_; }

 protected:
  int SlotOf(int input) const override { return input; }

 private:
  class Output : public AnalogSignal {
   public:
    explicit Output(MultiplexerBoard& board) : board_(board) {}
    double Volts(Nanos t) override;

   private:
    MultiplexerBoard& board_;
  };

  const Card& card_;
  double gain_;
  int board_count_;
  Output output_;
};

// KSB-560: inputs 1 to 7 on A/D channels 1 to 7 (unity gain), the
// cold-junction sensor on A/D channel 0.
class Ksb560Board : public ExpansionBoard {
 public:
  explicit Ksb560Board(double cold_junction_celsius);

  bool HasInput(int input) const override;

  // What the board puts on A/D channel `channel`: the sensor on channel 0,
  // the input of that number on channels 1 to 7 (0 V when nothing is
  // connected); null for a channel the board does not reach.
  AnalogSignal* ChannelOutput(int channel);

 protected:
  int SlotOf(int input) const override { return input - kKsb560FirstInputChannel; }

 private:
  class Passthrough : public AnalogSignal {
   public:
    Passthrough(Ksb560Board& board, int slot) : board_(board), slot_(slot) {}
    double Volts(Nanos t) override;

   private:
    Ksb560Board& board_;
    int slot_;
  };

  std::vector<std::unique_ptr<Passthrough>> channels_;
};

}  // namespace sim

/*
 * Works out, at the moment of sampling, the voltage a board puts on its card's A/D channels.
 * Sources are unowned pointers kept in slots: ConnectInput maps an input number to a slot through
 * the subclass's SlotOf, and small signal objects inside the board read that slot on every sample.
 * The multiplexer chooses the slot from the card's digital output, while the KSB-560 gives each
 * input a fixed channel.
 */
#include "sim/signals/expansion_board.h"

#include <algorithm>

namespace sim {

// The clamp to 0 keeps a negative slot count from becoming a huge size_t.
ExpansionBoard::ExpansionBoard(const KsbModel& model, int input_slots, double cold_junction_celsius)
    : model_(model),
      cold_junction_celsius_(cold_junction_celsius),
      sources_(static_cast<std::size_t>(std::max(input_slots, 0)), nullptr),
      sensor_(*this) {}

bool ExpansionBoard::ConnectInput(int input, AnalogSignal* source) {
  // HasInput guards the index below: it must accept only inputs whose slot lies inside sources_.
  if (!HasInput(input)) return false;
  sources_[static_cast<std::size_t>(SlotOf(input))] = source;
  return true;
}

AnalogSignal* ExpansionBoard::source(int slot) const {
  if (slot < 0 || static_cast<std::size_t>(slot) >= sources_.size()) return nullptr;
  return sources_[static_cast<std::size_t>(slot)];
}

double ExpansionBoard::Sensor::Volts(Nanos /*t*/) {
  return ColdJunctionSensorVolts(board_.model().sensor, board_.cold_junction_celsius());
}

MultiplexerBoard::MultiplexerBoard(const KsbModel& model, const Card& card, double gain,
                                   int board_count, double cold_junction_celsius)
    : ExpansionBoard(model, model.inputs * std::clamp(board_count, 1, model.max_boards),
                     cold_junction_celsius),
      card_(card),
      gain_(gain),
      board_count_(std::clamp(board_count, 1, model.max_boards)),
      output_(*this) {}

bool MultiplexerBoard::HasInput(int input) const { return input >= 0 && input < input_count(); }

std::optional<int> MultiplexerBoard::SelectedInput() const {
  // Digital output byte 0 of the analog card (offset 3): the library's last
  // expansion channel. Before any write the latch holds 0.
  const std::uint8_t select = card_.DigitalOutput(0).value_or(0);
  const int input = select & model().select_mask;
  if (model().max_boards > 1) {
    // A cascade: bits 7-4 address the board.
    const int board = select >> 4;
    if (board >= board_count_) return std::nullopt;
    // With 16 inputs and a mask of 0x0F, a latch of 0x25 means board 2, input 5, thus 2 * 16 + 5 =
    // 37. A cascade of two boards has no board 2 and gives none.
    return board * model().inputs + input;
  }
  return input;
}

double MultiplexerBoard::Output::Volts(Nanos t) {
  const std::optional<int> input = board_.SelectedInput();
  if (!input) return 0.0;
  AnalogSignal* selected = board_.source(*input);
  return selected != nullptr ? board_.gain_ * selected->Volts(t) : 0.0;
}

Ksb560Board::Ksb560Board(double cold_junction_celsius)
    : ExpansionBoard(*FindKsbModel(static_cast<std::uint32_t>(KsbType::kKsb560)),
                     kKsb560LastInputChannel - kKsb560FirstInputChannel + 1,
                     cold_junction_celsius) {
  // Slot 0 stands for A/D channel 1, slot 6 for channel 7.
  for (int slot = 0; slot <= kKsb560LastInputChannel - kKsb560FirstInputChannel; ++slot) {
    channels_.push_back(std::make_unique<Passthrough>(*this, slot));
  }
}

bool Ksb560Board::HasInput(int input) const {
  return input >= kKsb560FirstInputChannel && input <= kKsb560LastInputChannel;
}

AnalogSignal* Ksb560Board::ChannelOutput(int channel) {
  // Must precede the HasInput test, which rejects the sensor's channel.
  if (channel == kKsb560CjcChannel) return &cold_junction_sensor();
  if (!HasInput(channel)) return nullptr;
  return channels_[static_cast<std::size_t>(SlotOf(channel))].get();
}

double Ksb560Board::Passthrough::Volts(Nanos t) {
  AnalogSignal* input = board_.source(slot_);
  return input != nullptr ? input->Volts(t) : 0.0;
}

}  // namespace sim

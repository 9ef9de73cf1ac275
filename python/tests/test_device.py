"""Readings, outputs, ports and counters through the binding, and the
library's failures as exceptions with its own text."""
import time

import pytest

import qeltrbs
from conftest import ANALOG_INPUT, ANALOG_OUTPUT, DIGITAL


@pytest.fixture
def ai():
    with qeltrbs.Device(ANALOG_INPUT) as card:
        yield card


@pytest.fixture
def dio():
    with qeltrbs.Device(DIGITAL) as card:
        yield card


def test_ranges_come_from_the_card_and_are_chosen_by_name(ai):
    assert ai.ranges["+/-10V"][1:] == (-10.0, 10.0)
    # Case and spaces do not matter; a gain code passes through.
    assert ai.gain("+/- 10v") == ai.ranges["+/-10V"][0]
    assert ai.gain(3) == 3
    with pytest.raises(ValueError, match=r"no input range '\+/-7V'.*\+/-5V"):
        ai.gain("+/-7V")


def test_a_voltage_is_a_float_within_its_range(ai):
    for name, (_code, low, high) in ai.ranges.items():
        volts = ai.voltage(0, range=name)
        assert isinstance(volts, float)
        assert low <= volts <= high, name


def test_thermocouple_temperature_in_each_unit(ai):
    celsius = ai.temperature(1, input=2, type="K")
    assert isinstance(celsius, float) and -50.0 < celsius < 1000.0
    assert ai.temperature(1, input=2, type="k", unit="F") == pytest.approx(
        celsius * 9 / 5 + 32, abs=0.05)
    assert ai.temperature(1, input=2, type="K", unit="K") == pytest.approx(
        celsius + 273.15, abs=0.05)
    for bad in ({"type": "X"}, {"unit": "Q"}, {"type": "KK"}):
        with pytest.raises(ValueError):
            ai.temperature(1, input=2, **bad)


@pytest.mark.parametrize("call, code", [
    (lambda card: card.voltage(40), 7),             # no such channel
    (lambda card: card.voltage(0, range=99), 8),    # no such gain
    (lambda card: card.set_voltage(0, 1.0), 24),    # an input card has no outputs
    (lambda card: card.start_counting(0), 24),      # nor counters
])
def test_library_failures_raise_with_the_librarys_text(ai, call, code):
    with pytest.raises(qeltrbs.QelError) as failure:
        call(ai)
    error = failure.value
    assert (error.code, error.device) == (code, ANALOG_INPUT)
    assert error.result == ((ANALOG_INPUT + 1) << 12) + code
    assert str(error).startswith(f"device {ANALOG_INPUT}: ")
    assert f"({code})" in str(error)


def test_the_cause_the_library_knew_is_in_the_message(ai):
    with pytest.raises(qeltrbs.QelError, match="channel 40: the TRB-621 .* channels 0-15"):
        ai.voltage(40)


def test_an_unconfigured_device_does_not_open():
    with pytest.raises(qeltrbs.QelError) as failure:
        qeltrbs.Device(9)
    assert failure.value.code == 2 and failure.value.device is None
    assert "no configuration" in str(failure.value)


def test_the_device_closes_with_its_block_even_on_an_exception():
    with pytest.raises(RuntimeError):
        with qeltrbs.Device(ANALOG_INPUT) as card:
            raise RuntimeError("inside")
    with pytest.raises(ValueError, match="closed"):
        card.voltage(0)
    card.close()  # closing again does nothing


def test_analog_output_in_volts_and_codes():
    with qeltrbs.Device(ANALOG_OUTPUT) as card:
        assert card.features.ao_channels == 2
        card.set_voltage(0, 2.0)
        card.set_output_code(1, 4095)
        with pytest.raises(qeltrbs.QelError) as beyond:
            card.set_voltage(0, 7.5)  # the output is set for 0..5 V
        assert beyond.value.code == 12
        with pytest.raises(qeltrbs.QelError) as code:
            card.set_output_code(0, 4096)
        assert code.value.code == 10


def test_output_ports_keep_what_was_written(dio):
    dio.write_port(1, 0x5A)
    assert dio.output_port(1) == 0x5A
    dio.write_port(1, 0xFF, mask=0x0F)
    assert dio.output_port(1) == 0x5F
    dio.write_bit(2, 3, True)
    dio.write_bit(2, 4, False)
    assert dio.output_port(2) & 0x18 == 0x08
    assert 0 <= dio.read_port(0) <= 0xFF
    assert dio.read_bit(0, 7) in (True, False)


def test_ports_are_used_in_their_configured_direction_only(dio):
    with pytest.raises(qeltrbs.QelError, match="port 2 is configured as output") as failure:
        dio.read_bit(2, 3)
    assert failure.value.code == 7
    with pytest.raises(ValueError):
        dio.set_port_direction(0, "sideways")


def test_counters_count_up_from_their_start_and_check_their_number(dio):
    # The simulated card drives every counter's input with a 2 kHz pulse
    # train and the service runs in real time: the count starts at 0 and
    # only grows, whenever the reads happen.
    dio.start_counting(0)
    first, overflow = dio.count(0)
    assert not overflow
    deadline = time.monotonic() + 10.0
    latest = first
    while latest == first and time.monotonic() < deadline:
        latest, overflow = dio.count(0)
    assert first < latest and not overflow
    dio.start_pulses(2, 0.001)
    dio.reset_counter(2)
    with pytest.raises(qeltrbs.QelError) as failure:
        dio.count(dio.features.counters)
    assert failure.value.code == 7


def test_result_text_decodes_any_result():
    assert qeltrbs.result_text(0)
    assert qeltrbs.result_text(((4 + 1) << 12) + 7).startswith("device 4: invalid channel (7)")

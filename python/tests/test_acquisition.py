"""Acquisitions as numpy arrays, one column per scanned channel, with the
events that came while they ran."""
import numpy
import pytest

import qeltrbs
from conftest import ANALOG_INPUT


@pytest.fixture
def ai():
    with qeltrbs.Device(ANALOG_INPUT) as card:
        yield card


def test_scan_gives_one_column_per_channel_matching_single_readings(ai):
    run = ai.acquire(range(0, 3), rate=10000, scans=400, range="+/-5V", event_every=300)
    assert run.volts.shape == (400, 3)
    assert run.volts.dtype == numpy.float32
    assert run.channels == [0, 1, 2]
    # Channel 0 holds a steady voltage: every sample of its column reads it.
    assert numpy.allclose(run.volts[:, 0], ai.voltage(0, range="+/-5V"), atol=0.01)
    assert numpy.all(numpy.abs(run.volts) <= 5.0)
    # 1200 samples, an interrupt event every 300, then the end. An event is a
    # flag, not a count: the run goes on in real time, and interrupt events
    # that come while this process is held up by a loaded host are seen as one.
    assert 1 <= run.events.count("interrupt") <= 4
    assert run.events[-1] == "terminated"
    assert run.overruns == 0


def test_a_single_channel_is_one_column(ai):
    run = ai.acquire(0, rate=10000, scans=100)
    assert run.volts.shape == (100, 1)
    assert run.events.count("interrupt") == 1


@pytest.mark.parametrize("channels, scans", [([0, 2], 10), ([], 10), (range(0, 2), 0)])
def test_what_no_acquisition_can_scan_is_refused_before_starting(ai, channels, scans):
    with pytest.raises(ValueError):
        ai.acquire(channels, rate=10000, scans=scans)


def test_the_librarys_refusal_of_a_start_is_an_error_and_the_device_stays_usable(ai):
    with pytest.raises(qeltrbs.QelError) as failure:
        ai.acquire(range(0, 2), rate=10_000_000, scans=10)
    assert failure.value.code == 22  # rate too high
    assert ai.acquire(0, rate=10000, scans=10).volts.shape == (10, 1)

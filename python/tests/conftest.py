"""The binding against the simulated cards: a private registry hive with
the cards configured by trbdaq, and the machine service that the library
starts on the first open, stopped again when the session ends. The
environment names the library (QELTRBS_LIBRARY), trbdaq (TRBDAQ), the hive
(TRB_HIVE) and the service's socket (TRB_SERVICE_SOCKET)."""
import os
import subprocess

import pytest

# Device numbers of the cards the tests use.
ANALOG_INPUT, ANALOG_OUTPUT, DIGITAL = 0, 1, 2

CARDS = [
    # A/D card with a thermocouple expansion board on channel 1, its
    # cold-junction sensor on channel 0.
    ["config", str(ANALOG_INPUT), "--board", "TRB-621", "--base", "0x300",
     "--exp", "1:KSB-540:1", "--cjc", "0"],
    ["config", str(ANALOG_OUTPUT), "--board", "TRB-610", "--base", "0x310"],
    # Port 0 input, ports 1 and 2 output.
    ["config", str(DIGITAL), "--board", "TRB-630", "--base", "0x320", "--ports", "in,out,out"],
]


def _trbdaq(*arguments):
    subprocess.run([os.environ["TRBDAQ"], *arguments], check=True, stdout=subprocess.DEVNULL)


@pytest.fixture(scope="session", autouse=True)
def simulated_cards():
    for key in ("QELTRBS_LIBRARY", "TRBDAQ", "TRB_HIVE", "TRB_SERVICE_SOCKET"):
        assert os.environ.get(key), f"{key} is not set"
    hive = os.environ["TRB_HIVE"]
    if os.path.exists(hive):
        os.remove(hive)
    os.environ["TRB_SERVICE_AUTOSTART"] = "1"
    for card in CARDS:
        _trbdaq(*card)
    yield
    subprocess.run([os.environ["TRBDAQ"], "service", "stop"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)

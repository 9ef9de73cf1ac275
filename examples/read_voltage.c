/* Reads one voltage from a configured analog input card.
 *
 *   read_voltage [DEVICE [CHANNEL]]
 *
 * The device must be configured (trbdaq config ...). The library reaches
 * the card through the machine service, which it starts when none runs. */
#include <qeltrbs.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const uint32_t device = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 0) : 0;
  const uint16_t channel = argc > 2 ? (uint16_t)strtoul(argv[2], NULL, 0) : 0;
  const uint16_t gain = 0; /* +/-5 V */
  DeviceHandle handle = 0;
  uint32_t result = DeviceOpen(device, &handle);
  if (result != 0) {
    fprintf(stderr, "DeviceOpen(%u) failed: error %u\n", device, result);
    return 1;
  }
  float volts = 0.0f;
  result = AIVoltageIn(handle, channel, gain, 0, &volts);
  if (result != 0) {
    fprintf(stderr, "AIVoltageIn failed: error %u\n", result);
    DeviceClose(&handle);
    return 1;
  }
  printf("device %u channel %u: %.4f V\n", device, channel, volts);
  DeviceClose(&handle);
  return 0;
}

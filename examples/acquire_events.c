/* Runs an interrupt-driven acquisition on a configured analog input card and
 * follows it by its events, as a data-acquisition program would: 4096
 * samples of channel 0 at 10 kS/s, an interrupt event every 1024 samples,
 * then the terminated event; prints the events and the first samples.
 *
 *   acquire_events [DEVICE]
 *
 * The caller's buffer is global memory: the machine service writes the
 * samples straight into it while the acquisition runs. */
#include <qeltrbs.h>
#include <qeltrbs_memory.h>
#include <stdio.h>
#include <stdlib.h>

enum { kSamples = 4096, kRate = 10000, kEventEvery = 1024 };
enum { kInterruptEvent = 1, kTerminatedEvent = 4 };

int main(int argc, char** argv) {
  const uint32_t device = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 0) : 0;
  DeviceHandle handle = 0;
  uint32_t result = DeviceOpen(device, &handle);
  if (result != 0) {
    fprintf(stderr, "DeviceOpen(%u) failed: error %u\n", device, result);
    return 1;
  }
  HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (size_t)kSamples * 2);
  int failed = buffer == NULL;
  if (!failed) result = EnableEvent(handle, kInterruptEvent | kTerminatedEvent, 1, kEventEvery);
  if (!failed && result == 0) {
    result = FAIIntStart(handle, 0, kRate, 0, 0, (uint32_t)(uintptr_t)buffer, kSamples, 0, 1);
  }
  if (failed || result != 0) {
    fprintf(stderr, "start failed: error %u\n", result);
    failed = 1;
  }
  int interrupts = 0;
  while (!failed) {
    uint16_t type = 0;
    result = CheckEvent(handle, &type, 5000);
    if (result != 0) {
      fprintf(stderr, "CheckEvent failed: error %u\n", result);
      failed = 1;
      break;
    }
    if (type == kInterruptEvent) {
      ++interrupts;
      printf("interrupt event %d\n", interrupts);
    } else if (type == kTerminatedEvent) {
      printf("terminated event\n");
      break;
    }
  }
  if (!failed) {
    float volts[8];
    result = FAITransfer(handle, 0, volts, 1, 0, 8, 0);
    if (result != 0) {
      fprintf(stderr, "FAITransfer failed: error %u\n", result);
      failed = 1;
    } else {
      printf("first samples (V):");
      for (int i = 0; i < 8; ++i) printf(" %.3f", volts[i]);
      printf("\n%d interrupt events for %d samples\n", interrupts, kSamples);
    }
  }
  EnableEvent(handle, 0, 0, 1);
  DeviceClose(&handle);
  if (buffer != NULL) GlobalFree(buffer);
  return failed || interrupts != kSamples / kEventEvery;
}

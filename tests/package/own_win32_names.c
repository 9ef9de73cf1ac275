/* A program with functions of its own under the platform's Win32 names
 * (as a program ported from Windows, or one with a Sleep of its own, may
 * have). The library must keep calling the platform's functions, not
 * these: each of them only counts its calls. The program reads a voltage
 * and runs an interrupt acquisition with events through the service, then
 * fails if the library called any of them.
 *
 *   own_win32_names [DEVICE]
 */
#include <qeltrbs.h>
#include <qeltrbs_memory.h>
#include <stdio.h>
#include <stdlib.h>

static int own_calls;

/* Deliberately not the platform's signatures. */
int Sleep(int seconds) { return ++own_calls + seconds; }
int CreateFileA(const char* name) { return ++own_calls + (name != NULL); }
int GetTickCount(void) { return ++own_calls; }
int WaitForSingleObject(void) { return ++own_calls; }
int DeviceIoControl(void) { return ++own_calls; }
int CloseHandle(void) { return ++own_calls; }
int RegOpenKeyExA(void) { return ++own_calls; }
int MessageBoxA(void) { return ++own_calls; }

enum { kSamples = 256, kRate = 10000, kInterruptEvent = 1, kTerminatedEvent = 4 };

int main(int argc, char** argv) {
  const uint32_t device = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 0) : 0;
  DeviceHandle handle = 0;
  uint32_t result = DeviceOpen(device, &handle);
  float volts = 0.0f;
  if (result == 0) result = AIVoltageIn(handle, 0, 0, 0, &volts);
  HGLOBAL buffer = NULL;
  if (result == 0) {
    buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSamples * sizeof(uint16_t));
    result = buffer == NULL ? 1 : EnableEvent(handle, kInterruptEvent | kTerminatedEvent, 1, 128);
  }
  if (result == 0) {
    result = FAIIntStart(handle, 0, kRate, 0, 0, (uint32_t)(uintptr_t)buffer, kSamples, 0, 1);
  }
  int events = 0;
  uint16_t type = 0;
  while (result == 0 && type != kTerminatedEvent) {
    result = CheckEvent(handle, &type, 5000);
    events += result == 0;
  }
  if (handle != 0) {
    EnableEvent(handle, 0, 0, 1);
    DeviceClose(&handle);
  }
  if (buffer != NULL) GlobalFree(buffer);
  if (result != 0) {
    char text[256];
    QelResultText(result, text, sizeof text);
    fprintf(stderr, "failed: %s\n", text);
    return 1;
  }
  printf("%.3f V, %d events; the program's own Win32-named functions called %d times\n", volts,
         events, own_calls);
  return own_calls != 0 || events != 3;
}

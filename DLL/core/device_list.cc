// Device records: open, close, and the process-wide list they live in.

#include "core/device_list.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "qeltrbs_kernel.h"

namespace qel {

DeviceRecord* DeviceList = nullptr;

DeviceRecord* FindDevice(std::uint32_t device_number) {
  for (DeviceRecord* r = DeviceList; r != nullptr; r = r->next) {
    if (r->device_number == device_number) return r;
  }
  return nullptr;
}

namespace {

void AppendToList(DeviceRecord* record) {
  if (DeviceList == nullptr) {
    DeviceList = record;
    return;
  }
  DeviceRecord* tail = DeviceList;
  while (tail->next != nullptr) tail = tail->next;
  tail->next = record;
}

void Unlink(DeviceRecord* record) {
  DeviceRecord* previous = nullptr;
  for (DeviceRecord* r = DeviceList; r != nullptr; previous = r, r = r->next) {
    if (r != record) continue;
    if (previous == nullptr) {
      DeviceList = r->next;
    } else {
      previous->next = r->next;
    }
    return;
  }
}

// Closes the kernel device and every event the record still holds (the
// last acquisition's overlapped event; the acquisition events, which a
// TRB-630 keeps over its intermediate closes), and returns the record's
// memory. The kernel device first: nothing completes into the overlapped
// block afterwards.
void DestroyRecord(DeviceRecord* record) {
  if (record->kernel_handle != INVALID_HANDLE_VALUE && record->kernel_handle != nullptr) {
    CloseHandle(record->kernel_handle);
  }
  if (record->overlapped.hEvent != nullptr) CloseHandle(record->overlapped.hEvent);
  for (HANDLE event : record->event_handles) {
    if (event != nullptr) CloseHandle(event);
  }
  HGLOBAL block = record->memory_handle;
  GlobalUnlock(block);
  GlobalFree(block);
}

}  // namespace

DeviceRecord* CreateDevice(std::uint32_t device_number, const DeviceSettings& settings) {
  if (DeviceRecord* existing = FindDevice(device_number)) return existing;

  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT | GMEM_SHARE, sizeof(DeviceRecord));
  if (block == nullptr) return nullptr;
  auto* record = static_cast<DeviceRecord*>(GlobalLock(block));
  if (record == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memset(record, 0, sizeof(*record));
  record->settings = settings;
  record->memory_handle = block;
  record->device_number = device_number;
  record->next = nullptr;
  record->reference_count = 1;

  // The kernel device of the card: "\\.\QELTRBS" and the device number in
  // decimal (as a signed value, like the rest of the device's names).
  char name[40];
  std::snprintf(name, sizeof(name), "%s%d", QEL_KERNEL_DEVICE_PREFIX,
                static_cast<int>(device_number));
  record->kernel_handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);

  AppendToList(record);
  return record;
}

void DiscardDevice(DeviceRecord* record) {
  Unlink(record);
  DestroyRecord(record);
}

bool ReleaseDevice(std::uint32_t device_number, DeviceHandle* handle) {
  DeviceRecord* record = FindDevice(device_number);
  if (record == nullptr) return false;
  if (record->reference_count > 1) {
    --record->reference_count;
  } else {
    Unlink(record);
    DestroyRecord(record);
  }
  *handle = 0;
  return true;
}

void CloseEventHandles(DeviceRecord* record) {
  if (record->events_enabled == 0) return;
  for (HANDLE& event : record->event_handles) {
    if (event != nullptr) {
      CloseHandle(event);
      event = nullptr;
    }
  }
}

}  // namespace qel

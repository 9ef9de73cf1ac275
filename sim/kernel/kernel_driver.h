// The cards' kernel driver over the simulated machine: the device provider
// behind "\\.\QELTRBSn".
//
// Opening device n succeeds when both
//  - the registry holds its configuration: the device key
//    SYSTEM\CurrentControlSet\Services\QELTRBS\DeviceNNN with DWORD values
//    "BoardID" and "BaseAddress" (the card is installed as configured), and
//  - the machine has a card for device n (the scenario placed one);
// otherwise it fails with ERROR_FILE_NOT_FOUND, as for a device the system
// does not have. The base address is read from the registry when the first
// handle of a device opens; register accesses go to that address on the bus,
// whichever card answers there.
//
// Each handle checks the access it was opened with against the control
// codes' access bits (GENERIC_READ for reads, GENERIC_WRITE for writes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/kernel_device.h"
#include "sim/kernel/request_table.h"
#include "sim/machine.h"

namespace sim {

class KernelDriver : public platform::DeviceProvider {
 public:
  // The card of a device number in the machine, or null.
  using CardLookup = std::function<Card*(std::uint32_t device)>;

  // Answers the port requests; more groups can be added with requests().
  KernelDriver(Machine& machine, CardLookup cards);
  ~KernelDriver() override;

  std::unique_ptr<platform::KernelDevice> Open(std::string_view name, DWORD access,
                                               DWORD* error) override;

  // The dispatch table, for adding request groups before devices are opened.
  RequestTable& requests() { return *requests_; }

  // Cuts every device off the machine: handles still open then fail each
  // request with ERROR_DEVICE_NOT_CONNECTED. Called before the machine goes.
  void Shutdown();

  // The device number in a device name ("QELTRBS12" -> 12; the prefix in any
  // case, the number in plain decimal without leading zeros); none for any
  // other name.
  static std::optional<std::uint32_t> DeviceNumberOf(std::string_view name);

 private:
  Machine& machine_;
  CardLookup cards_;
  std::shared_ptr<RequestTable> requests_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<DeviceContext>> devices_;
};

}  // namespace sim

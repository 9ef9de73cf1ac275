#include "sim/kernel/kernel_driver.h"

#include <cctype>

#include "sim/kernel/acquisition_engine.h"
#include "sim/kernel/configured_devices.h"

namespace sim {

namespace {

constexpr std::string_view kDeviceNamePrefix = "QELTRBS";

// Access rights that allow reading and writing the device.
constexpr DWORD kReadRights =
    GENERIC_READ | 0x10000000u /* GENERIC_ALL */ | 0x0001u /* FILE_READ_DATA */;
constexpr DWORD kWriteRights =
    GENERIC_WRITE | 0x10000000u /* GENERIC_ALL */ | 0x0002u /* FILE_WRITE_DATA */;

// One open handle on a device.
class DeviceHandle : public platform::KernelDevice {
 public:
  DeviceHandle(std::shared_ptr<DeviceContext> device, std::shared_ptr<const RequestTable> requests,
               DWORD access)
      : device_(std::move(device)),
        requests_(std::move(requests)),
        denied_access_(((access & kReadRights) != 0 ? 0 : FILE_READ_ACCESS) |
                       ((access & kWriteRights) != 0 ? 0 : FILE_WRITE_ACCESS)) {}

  ~DeviceHandle() override {
    // The last handle going ends what the device runs, as closing a real
    // device does: nothing may go on writing into a buffer its owner may
    // free next.
    if (--device_->open_handles == 0 && !device_->detached()) {
      std::lock_guard<std::recursive_mutex> lock(device_->machine().mutex());
      device_->ShutdownAcquisition();
    }
  }

  DWORD Read(void* buffer, DWORD size, DWORD* read,
             const std::shared_ptr<platform::PendingIo>& pending) override {
    if (read != nullptr) *read = 0;
    if (device_->detached()) return ERROR_DEVICE_NOT_CONNECTED;
    if ((denied_access_ & FILE_READ_ACCESS) != 0) return ERROR_ACCESS_DENIED;
    device_->machine().clock().CatchUp();
    std::lock_guard<std::recursive_mutex> lock(device_->machine().mutex());
    return device_->acquisition().Read(buffer, size, pending, this);
  }

  void CancelAll() override {
    if (device_->detached() || !device_->has_acquisition()) return;
    std::lock_guard<std::recursive_mutex> lock(device_->machine().mutex());
    device_->acquisition().CancelFor(this);
  }

  DWORD Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                DWORD* returned, const std::shared_ptr<platform::PendingIo>& pending) override {
    DWORD ignored = 0;
    // Made first: the arguments then wait in it, not in registers the calls
    // below would have to keep.
    ControlRequest request{
        code, in, in_size, out, out_size, returned != nullptr ? returned : &ignored, pending, this};
    *request.returned = 0;
    DeviceContext& device = *device_;
    if (device.detached()) return ERROR_DEVICE_NOT_CONNECTED;
    const RequestHandler handler = requests_->Find(code);
    if (handler == nullptr) return ERROR_INVALID_FUNCTION;
    if ((((code >> 14) & 3u) & denied_access_) != 0) return ERROR_ACCESS_DENIED;
    // A request sees the machine as current as a port access does: in real
    // time what fell due since the clock's thread last ran (up to a batch
    // ago, or longer on a loaded host) runs first.
    device.machine().clock().CatchUp();
    return handler(device, request);
  }

 private:
  std::shared_ptr<DeviceContext> device_;
  std::shared_ptr<const RequestTable> requests_;
  // The access bits of a control code (FILE_READ_ACCESS, FILE_WRITE_ACCESS)
  // this handle was not opened for.
  DWORD denied_access_;
};

}  // namespace

KernelDriver::KernelDriver(Machine& machine, CardLookup cards)
    : machine_(machine), cards_(std::move(cards)), requests_(std::make_shared<RequestTable>()) {
  AddPortRequests(*requests_);
  AddAcquisitionRequests(*requests_);
}

KernelDriver::~KernelDriver() { Shutdown(); }

std::optional<std::uint32_t> KernelDriver::DeviceNumberOf(std::string_view name) {
  if (name.size() <= kDeviceNamePrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kDeviceNamePrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != kDeviceNamePrefix[i]) {
      return std::nullopt;
    }
  }
  const std::string_view digits = name.substr(kDeviceNamePrefix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::unique_ptr<platform::KernelDevice> KernelDriver::Open(std::string_view name, DWORD access,
                                                           DWORD* error) {
  *error = ERROR_FILE_NOT_FOUND;
  const std::optional<std::uint32_t> device = DeviceNumberOf(name);
  if (!device) return nullptr;
  std::uint32_t board_id = 0;
  std::uint32_t base_address = 0;
  if (!ReadDeviceBoardAndBase(*device, &board_id, &base_address)) return nullptr;
  Card* card = cards_(*device);
  if (card == nullptr) return nullptr;

  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<DeviceContext>& context = devices_[*device];
  if (context == nullptr) {
    context = std::make_shared<DeviceContext>(machine_, *card, *device, board_id, base_address);
  } else if (context->open_handles == 0) {
    context->Reconfigure(*card, board_id, base_address);
  }
  if (context->detached()) return nullptr;
  ++context->open_handles;
  *error = ERROR_SUCCESS;
  return std::make_unique<DeviceHandle>(context, requests_, access);
}

void KernelDriver::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [device, context] : devices_) {
    if (context->detached()) continue;
    {
      std::lock_guard<std::recursive_mutex> machine_lock(machine_.mutex());
      context->ShutdownAcquisition();
    }
    context->Detach();
  }
}

}  // namespace sim

// OutputDebugStringA: a buffer readers can take, and stderr on request.
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "kernel_objects.h"
#include "platform/object_counts.h"

namespace trbwin32 {
namespace {

// Older text is dropped beyond this, so a long run cannot grow it forever.
constexpr std::size_t kKeptBytes = 1 << 20;

struct DebugOutput {
  std::mutex mutex;
  std::string text;
};

// Allocated on first use and never freed, so code that runs during static destruction can still
// lock the mutex and append.
DebugOutput& Output() {
  static DebugOutput* output = new DebugOutput;
  return *output;
}

bool ToStderr() {
  // Read once, at the first call; only the variable's presence counts, so an empty value enables
  // it too.
  static const bool kEnabled = std::getenv(platform::kDebugOutputEnvironmentVariable) != nullptr;
  return kEnabled;
}

}  // namespace

std::size_t RegistryKeyCount();

}  // namespace trbwin32

namespace platform {

WIN32_API std::string TakeDebugOutput() {
  auto& output = trbwin32::Output();
  std::lock_guard lock(output.mutex);
  // Swapped out under the lock, so no text is returned by two takes or lost between copying and
  // clearing.
  return std::exchange(output.text, std::string());
}

WIN32_API std::string PeekDebugOutput() {
  auto& output = trbwin32::Output();
  std::lock_guard lock(output.mutex);
  return output.text;
}

WIN32_API ObjectCounts CountObjects() {
  ObjectCounts counts;
  {
    std::lock_guard lock(trbwin32::KernelLock());
    counts.event_handles = trbwin32::HandleCountLocked(trbwin32::ObjectKind::kEvent);
    counts.device_handles = trbwin32::HandleCountLocked(trbwin32::ObjectKind::kDevice);
    counts.global_blocks = trbwin32::GlobalBlockCountLocked();
  }
  // Counted after the kernel lock is released, so this number may be from a slightly later moment
  // than the three above.
  counts.registry_keys = trbwin32::RegistryKeyCount();
  return counts;
}

}  // namespace platform

extern "C" {

WIN32_API void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  try {
    auto& output = trbwin32::Output();
    std::lock_guard lock(output.mutex);
    output.text.append(text);
    // The oldest bytes go first: at 1,048,586 bytes the first 10 are erased, even mid-line.
    if (output.text.size() > trbwin32::kKeptBytes) {
      output.text.erase(0, output.text.size() - trbwin32::kKeptBytes);
    }
  } catch (...) {
    // Debug text is best effort.
  }
  // Runs after the buffer's lock is released, and even when the append threw.
  if (trbwin32::ToStderr()) std::fputs(text, stderr);
}

}  // extern "C"

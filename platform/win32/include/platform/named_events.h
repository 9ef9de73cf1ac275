// The process's named events as another component sees them: the machine
// service passes its kernel devices' named events ("QEL_EVT_*" + device
// number) on to the client processes that opened them.
#pragma once

#include <string>

#include "win32/types.h"

namespace platform {

class NamedEventObserver {
 public:
  virtual ~NamedEventObserver() = default;
  // SetEvent (signalled true) or ResetEvent (false) was called on the named
  // event `name`. Called after the change, on the calling thread, without
  // the platform's locks held.
  virtual void NamedEventChanged(const std::string& name, bool signalled) = 0;
};

// Installs `observer` (not owned); nullptr removes it.
WIN32_API void SetNamedEventObserver(NamedEventObserver* observer);

// The state of this process's own named event `name` (never asks a device
// provider): true with *signalled, or false when there is none.
WIN32_API bool NamedEventState(const std::string& name, bool* signalled);

}  // namespace platform

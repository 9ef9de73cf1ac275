// A registry transaction (win32/ktm.h): the kernel object behind a
// transaction handle, the changes it made and the registry's view it made
// them on. The registry (registry.cc) fills and commits it; the transaction
// calls (transactions.cc) create and end it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hive_model.h"
#include "kernel_objects.h"

namespace trbwin32 {

// One change as the registry calls made it; a commit makes them again, in
// order, on the hive as it is then.
struct RegistryChange {
  enum class Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
  Kind kind;
  std::vector<std::string> path;  // of the key below HKEY_LOCAL_MACHINE
  std::string value_name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct TransactionObject final : KernelObject {
  TransactionObject() : KernelObject(ObjectKind::kTransaction) {}
  enum class State { kActive, kCommitted, kRolledBack };
  // All below guarded by the registry's mutex.
  State state = State::kActive;
  // The hive as the transaction first saw it, with its changes made; null
  // until its first call. Until its first change it is the hive's own tree
  // of that moment, shared (the hive changes only a copy of its own).
  std::shared_ptr<RegKey> view;
  std::vector<RegistryChange> changes;
};

// The transaction a handle names, or null. Takes the kernel lock: call it
// before the registry's mutex.
std::shared_ptr<TransactionObject> LookupTransaction(HANDLE handle);

// ERROR_SUCCESS, or why nothing was written; the transaction ends either way.
LSTATUS CommitRegistryTransaction(TransactionObject& transaction);
// ERROR_SUCCESS, or ERROR_TRANSACTION_NOT_ACTIVE.
LSTATUS RollbackRegistryTransaction(TransactionObject& transaction);

}  // namespace trbwin32

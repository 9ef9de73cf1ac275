// CreateTransaction, CommitTransaction, RollbackTransaction: transaction
// handles in the kernel's handle table; the registry does the work.
#include "registry_transaction.h"
#include "win32/ktm.h"

namespace trbwin32 {

// The kind is checked before the cast because the table holds other kinds of object too. The
// returned pointer shares ownership, so the transaction outlives the lock even if its handle is
// closed meanwhile.
std::shared_ptr<TransactionObject> LookupTransaction(HANDLE handle) {
  std::lock_guard lock(KernelLock());
  std::shared_ptr<KernelObject> object = LookupHandleLocked(handle);
  if (!object || object->kind != ObjectKind::kTransaction) return nullptr;
  return std::static_pointer_cast<TransactionObject>(std::move(object));
}

}  // namespace trbwin32

using trbwin32::Guarded;
using trbwin32::KernelLock;
using trbwin32::LookupTransaction;
using trbwin32::TransactionObject;

extern "C" {

// None of the arguments has an effect, and failure is INVALID_HANDLE_VALUE rather than null.
WIN32_API HANDLE WINAPI CreateTransaction(LPSECURITY_ATTRIBUTES, void*, DWORD, DWORD, DWORD, DWORD,
                                          void*) {
  return Guarded<HANDLE>(INVALID_HANDLE_VALUE, [] {
    // Built before the lock is taken, so that the kernel's lock covers just the insertion.
    auto transaction = std::make_shared<TransactionObject>();
    std::lock_guard lock(KernelLock());
    return InsertHandleLocked(std::move(transaction));
  });
}

// The lookup has released the kernel's lock by the time the registry commits. An unknown handle
// and one of another kind both end as ERROR_INVALID_HANDLE.
WIN32_API BOOL WINAPI CommitTransaction(HANDLE handle) {
  return Guarded<BOOL>(FALSE, [&] {
    std::shared_ptr<TransactionObject> transaction = LookupTransaction(handle);
    const LSTATUS status = transaction ? CommitRegistryTransaction(*transaction)
                                       : static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (status == ERROR_SUCCESS) return TRUE;
    SetLastError(static_cast<DWORD>(status));
    return FALSE;
  });
}

// Takes the same path as CommitTransaction; the registry's status becomes the last error on
// failure.
WIN32_API BOOL WINAPI RollbackTransaction(HANDLE handle) {
  return Guarded<BOOL>(FALSE, [&] {
    std::shared_ptr<TransactionObject> transaction = LookupTransaction(handle);
    const LSTATUS status = transaction ? RollbackRegistryTransaction(*transaction)
                                       : static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (status == ERROR_SUCCESS) return TRUE;
    SetLastError(static_cast<DWORD>(status));
    return FALSE;
  });
}

}  // extern "C"

// Kernel transactions, as far as the registry uses them: a group of registry
// changes that takes effect all at once or not at all.
//
// A transaction is a handle (CloseHandle closes it; a transaction closed
// without CommitTransaction changes nothing). Keys opened or created with
// RegOpenKeyTransactedA / RegCreateKeyTransactedA belong to it: every call on
// such a handle sees the registry as it was when the transaction first
// looked at it plus the transaction's own changes, and its changes are seen
// by nobody else until CommitTransaction writes them, in the order they were
// made, as one change of the hive. Keys opened from a transacted key with the
// plain calls are not part of the transaction (as on the system); deleting a
// key inside one takes RegDeleteKeyTransactedA.
#pragma once

#include "win32/kernel.h"
#include "win32/types.h"

#define ERROR_INVALID_TRANSACTION 6700L
#define ERROR_TRANSACTION_NOT_ACTIVE 6701L
#define ERROR_TRANSACTIONAL_CONFLICT 6800L

extern "C" {

// All parameters but the handle's are accepted and ignored (no time-out, no
// description). INVALID_HANDLE_VALUE on failure (GetLastError tells why).
WIN32_API HANDLE WINAPI CreateTransaction(LPSECURITY_ATTRIBUTES attributes, void* uow,
                                          DWORD create_options, DWORD isolation_level,
                                          DWORD isolation_flags, DWORD timeout, void* description);
// Writes the transaction's changes as one change of the hive. FALSE with
// GetLastError: ERROR_INVALID_HANDLE (not a transaction),
// ERROR_TRANSACTION_NOT_ACTIVE (already committed or rolled back),
// ERROR_TRANSACTIONAL_CONFLICT (another process changed a key the
// transaction needs: a value's key was deleted, or a key to delete gained
// subkeys; nothing is written), or the hive's error (ERROR_BADDB,
// ERROR_CANTWRITE, ...; nothing is written). Either way the transaction ends.
WIN32_API BOOL WINAPI CommitTransaction(HANDLE transaction);
// Drops the transaction's changes; FALSE when it is not an active transaction.
WIN32_API BOOL WINAPI RollbackTransaction(HANDLE transaction);

}  // extern "C"

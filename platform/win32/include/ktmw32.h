// Kernel transactions (CreateTransaction, CommitTransaction,
// RollbackTransaction), under the header name the system gives them.
#pragma once

#include "win32/ktm.h"

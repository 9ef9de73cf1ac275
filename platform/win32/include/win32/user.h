// User-interface services: dialogs, dialog items, message boxes, tooltips.
// Provided by the dialog manager (platform/win32/dialog).
#pragma once

#include "win32/types.h"

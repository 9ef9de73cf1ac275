/* Global memory, for the buffers the kernel driver fills: the acquisition
 * buffer of FAIIntStart and FAIIntScanStart. These are the platform
 * library's calls (libtrbwin32, linked with libqeltrbs; pkg-config and
 * find_package(qeltrbs) add it). Their symbols carry the prefix "trbwin32_",
 * so a program may have functions of its own under other Win32 names
 * (Sleep, CreateFileA, ...) without taking the library's.
 *
 * A block is named by its handle (HGLOBAL), a small number that fits 32
 * bits on every build: the `buffer` argument of the acquisition starts is
 * that handle converted to uint32_t, (uint32_t)(uintptr_t)handle. A movable
 * block (GMEM_MOVEABLE) is the usual choice; the library locks it while an
 * acquisition runs and unlocks it when the acquisition is terminated. The
 * memory is shared with the machine service, which writes the samples into
 * it directly.
 *
 * All of them may be called from any thread; a block may be freed only
 * once no acquisition uses it (after FAITerminate, CheckEvent's terminated
 * event or DeviceClose).
 */
#ifndef QELTRBS_MEMORY_H_
#define QELTRBS_MEMORY_H_

#include <stddef.h>

#if defined(__GNUC__) || defined(__clang__)
#pragma redefine_extname GlobalAlloc trbwin32_GlobalAlloc
#pragma redefine_extname GlobalLock trbwin32_GlobalLock
#pragma redefine_extname GlobalUnlock trbwin32_GlobalUnlock
#pragma redefine_extname GlobalFree trbwin32_GlobalFree
#pragma redefine_extname GlobalSize trbwin32_GlobalSize
#endif

#ifndef WIN32_API /* the platform's own <windows.h> declares them already */

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HGLOBAL;

/* GlobalAlloc flags. */
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

/* A block of `bytes` bytes (GMEM_ZEROINIT: zero-filled). Its handle, or
 * null when no memory is left (acquisition buffers: 2 bytes a sample). */
HGLOBAL GlobalAlloc(unsigned int flags, size_t bytes);
/* The block's address, raising its lock count; null for an invalid
 * handle. */
void* GlobalLock(HGLOBAL memory);
/* Lowers the lock count: non-zero while the block stays locked, 0 once
 * unlocked. */
int GlobalUnlock(HGLOBAL memory);
/* Frees the block: null on success, the handle on failure. */
HGLOBAL GlobalFree(HGLOBAL memory);
/* The block's size in bytes, 0 for an invalid handle. */
size_t GlobalSize(HGLOBAL memory);

#ifdef __cplusplus
}
#endif

#endif /* WIN32_API */

#endif /* QELTRBS_MEMORY_H_ */

/*
 * Answers IsMultiThread straight from the Windows system layer's thread query.
 */
#include "platform/SyncObjs.h"

#include "platform/win32/Win32System.h"

bool IsMultiThread() {
  return W32Sys::OtherThreadsRun();
}

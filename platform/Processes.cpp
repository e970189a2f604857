/*
 * Walks the entries captured at creation in order: Process32First rewinds the cursor FNext, and
 * Process32Next advances it.
 */
#include "platform/Processes.h"

bool TProcessSnapshot::Process32First(TProcessEntry32& entry) {
  FNext = 0;
  return Process32Next(entry);
}

bool TProcessSnapshot::Process32Next(TProcessEntry32& entry) {
  if (FNext >= FEntries.size()) return false;
  entry = FEntries[FNext++];
  return true;
}

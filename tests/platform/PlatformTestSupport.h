// What the platform suites share: the names a search finds, and the message
// of what an action raises.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

// The names FindFirst / FindNext give for `pathAndMask`, in their order.
inline std::vector<std::string> FindAll(const std::string& pathAndMask, uint32_t attributes) {
  std::vector<std::string> names;
  TSearchRec rec;
  for (int result = FindFirst(pathAndMask, attributes, rec); result == 0; result = FindNext(rec))
    names.push_back(rec.Name);
  FindClose(rec);
  return names;
}

// The message of the exception `action` raises, or "(nothing raised)".
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

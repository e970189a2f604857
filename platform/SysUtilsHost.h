// What the portable part of SysUtils asks of the host.
#pragma once

#include <string>

// Whether the folder that would hold `hostPath` exists: a missing file (2)
// is told from a missing folder on its way (3).
bool HostFolderOfExists(const std::string& hostPath);

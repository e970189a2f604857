// Names in host folders, looked up without regard to ASCII case in a time
// that does not grow with the folder.
//
// A folder is read once and its names kept, indexed by their upper-case form.
// The kernel's change notices (inotify) keep the index true: every name any
// process creates, renames or deletes in a kept folder reaches the index
// before the next lookup, so a folder of 65,535 files is not read again for
// each new file. Where change notices are not to be had, every lookup reads
// the folder, as Windows' own lookup would cost.
#pragma once

#include <string>
#include <vector>

// The entries of the host folder `hostFolder` whose names equal `name`
// without regard to ASCII case, in byte order ("." and ".." never); empty
// when there are none or the folder cannot be read.
std::vector<std::string> HostNamesWithoutCase(const std::string& hostFolder,
                                              const std::string& name);

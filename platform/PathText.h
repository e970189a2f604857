// Text rules of Windows paths, shared by the portable units and the host
// sides of the platform.
#pragma once

#include <string>
#include <vector>

char UpperLetter(char c);
bool IsLetter(char c);
// Whether `path` starts with a drive letter and ':'.
bool HasDrive(const std::string& path);
// The parts of `text` between separators, empty ones included.
std::vector<std::string> SplitAt(const std::string& text, char separator);
// Resolves "." and ".." and drops empty parts of a '\'-separated tail; ".."
// never climbs above the root.
std::string NormaliseTail(const std::string& tail);

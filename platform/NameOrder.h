// The order in which a Turkish Windows lists file names (UTF-8), the same on
// every host: file lists, folder trees and directory searches use it, so the
// archives the programs write list their files alike wherever they run.
#pragma once

#include <string>

// Compares two names in Turkish listing order: <0, 0 (only for equal names), >0.
// - Punctuation, blanks and symbols come first, by code point; then digits;
//   then letters in the Turkish alphabet a b c ç d e f g ğ h ı i j k l m n o ö
//   p q r s ş t u ü v w x y z, without regard to case, with Turkish case pairs
//   (I and ı, İ and i); then every other character, by code point.
// - A Latin letter with a mark the alphabet lacks (â, î, é, ñ...) counts as its
//   base letter; between names alike but for such marks, the bare letter comes
//   first and the marked ones by code point.
// - Names alike but for case (which only a case-sensitive host can hold side
//   by side): capitals first, as byte order puts the ASCII ones. Anything
//   still equal (only malformed UTF-8 gets this far) goes by byte order.
int CompareNamesInTurkishOrder(const std::string& a, const std::string& b);

// Whether `a` comes before `b` in Turkish listing order; for std::sort.
bool ComesBeforeInTurkishOrder(const std::string& a, const std::string& b);

// The Turkish listing order of file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/NameOrder.h"

namespace {

// Names as a Turkish Windows lists them, first to last.
const std::vector<std::string> kListed = {
    "!acil.txt",  // punctuation first, by code point
    "-yedek.txt",
    "_arşiv.txt",
    "~tmp.txt",
    "0001.zip",  // then digits
    "202403070905.zip",
    "9.txt",
    "A.txt",  // then letters; capital before small
    "a.txt",
    "Â.txt",  // a foreign mark after the bare letter
    "â.txt",
    "a1.txt",  // letters outweigh marks and case
    "âa.txt",
    "ab.txt",
    "Cz.txt",
    "ça.txt",  // ç after every c
    "Çb.txt",
    "d.txt",
    "e.txt",
    "É.txt",
    "gz.txt",
    "ğa.txt",  // ğ after every g
    "h.txt",
    "Irmak.txt",  // I is the capital of ı, which comes before i
    "ıslak.txt",
    "IZ.txt",
    "iğne.txt",
    "ilaç",      // a shorter name first
    "İLAÇ.TXT",  // İ is the capital of i
    "ilaç.txt",
    "İlaç_Stok.txt",
    "ilk.txt",
    "İZ.txt",
    "iz.txt",
    "îz.txt",
    "j.txt",
    "oz.txt",
    "öa.txt",
    "p.txt",
    "q.txt",  // q, w and x where Latin has them
    "r.txt",
    "sz.txt",
    "Şa.txt",
    "şb.txt",
    "t.txt",
    "uz.txt",
    "üa.txt",
    "v.txt",
    "w.txt",
    "x.txt",
    "y.txt",
    "z.txt",
    "ZELVORA.mdf",
    "ZELVORA_DB.mdf",
    "Ωmega.txt",  // other scripts after the Latin letters, by code point
    "中文.txt",
    "\xC3.txt",  // malformed UTF-8 last, in byte order
    "\xFE.txt",
    "\xFF.txt",
};

int Sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

TEST(NameOrder, EveryPairComesInListedOrder) {
  for (size_t i = 0; i < kListed.size(); ++i) {
    for (size_t j = 0; j < kListed.size(); ++j) {
      SCOPED_TRACE(kListed[i] + " | " + kListed[j]);
      EXPECT_EQ(Sign(CompareNamesInTurkishOrder(kListed[i], kListed[j])), Sign(int(i) - int(j)));
    }
  }
}

TEST(NameOrder, SortingGivesTheListedOrder) {
  std::vector<std::string> names(kListed.rbegin(), kListed.rend());
  std::rotate(names.begin(), names.begin() + names.size() / 3, names.end());
  std::sort(names.begin(), names.end(), ComesBeforeInTurkishOrder);
  EXPECT_EQ(names, kListed);
}

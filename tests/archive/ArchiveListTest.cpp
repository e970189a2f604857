/*
 * Checks that name lookup in the archive item list stays right after deletions by index, deletions
 * by predicate and renames. It also checks a list of 65,535 items thinned in one predicate call.
 * Names are compared without regard to case, and a name that was removed or renamed away must no
 * longer be found.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/AbArcTyp.h"

// The item list answers by name through its index, also after removals, and
// removes many items at once in one pass: 65,535 entries stay cheap.

namespace {

std::unique_ptr<TAbArchiveItem> Item(const std::string& name) {
  auto item = std::make_unique<TAbArchiveItem>();
  item->SetFileName(name);
  return item;
}

std::vector<std::string> Names(const TAbArchiveList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Items(i).FileName());
  return names;
}

}  // namespace

TEST(ArchiveList, NamesAreFoundAtTheirPlaceAfterRemovalsAndRenames) {
  TAbArchiveList list;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) list.Append(Item(name));
  // Removing b.txt shifts the later items down; the predicate then removes d.txt, and a.txt
  // becomes dir/A2.TXT.
  list.DeleteAt(1);
  list.DeleteWhere([](const TAbArchiveItem& item) { return item.FileName() == "d.txt"; });
  list.RenameItem(list.Items(0), "dir/A2.TXT");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"dir/A2.TXT", "c.txt", "e.txt"}));
  // The lookups differ in case from the stored names, and removed or renamed-away names must give
  // -1.
  const std::pair<const char*, int> cases[] = {
      {"DIR/a2.txt", 0}, {"C.TXT", 1}, {"e.txt", 2}, {"a.txt", -1}, {"b.txt", -1}, {"d.txt", -1},
  };
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(list.IndexOfName(name), index);
    EXPECT_EQ(list.HasActiveName(name), index >= 0);
  }
}

TEST(ArchiveList, RemovingEveryOtherOfManyItemsKeepsTheRestInOrder) {
  TAbArchiveList list;
  constexpr int kCount = 65535;
  for (int i = 0; i < kCount; ++i) list.Append(Item("f" + std::to_string(i)));
  list.DeleteWhere([](const TAbArchiveItem& item) {
    return std::stoi(item.FileName().substr(1)) % 2 == 1;
  });
  // Of f0 through f65534 the even numbers remain, 32,768 items with f(2i) at index i, found also
  // when looked up with a capital F.
  ASSERT_EQ(list.Count(), (kCount + 1) / 2);
  for (int i = 0; i < list.Count(); ++i) {
    ASSERT_EQ(list.Items(i).FileName(), "f" + std::to_string(2 * i));
    ASSERT_EQ(list.IndexOfName("F" + std::to_string(2 * i)), i);
  }
  EXPECT_EQ(list.IndexOfName("f1"), -1);
  // f65533 is odd, so it was removed.
  EXPECT_FALSE(list.HasActiveName("f65533"));
}

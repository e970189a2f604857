/*
 * Adds a data folder that holds a regular file, a FIFO and a symlink to that FIFO, and expects
 * only the regular file in the archive. Since opening a FIFO for reading blocks until a writer
 * appears, the save finishing at all shows the pipe was never opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tests/components/ComponentSupport.h"
#include "archive/AbZipper.h"

// Pipes and links to them exist only on the stand-in's file systems.

TEST(ChangedSourceFolder, APipeInTheDataFolderIsNeitherListedNorWaitedOn) {
  TTempDrive drive;
  drive.Write("Data/a.mdf", WordBytes(3000, 25));
  ASSERT_EQ(::mkfifo(drive.Host("Data/b.pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(drive.Host("Data/b.pipe").c_str(), drive.Host("Data/d.link").c_str()), 0);

  TAbZipper zipper;
  zipper.SetFileName("C:\\x.zip");
  zipper.AddMatching("C:\\Data\\*.*", 0);
  zipper.Save();
  const std::vector<TRecordedEntry> entries = ReadEntries(drive.Host("x.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Data/a.mdf");
}

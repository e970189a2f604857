// corvelzip t and x on entries whose data does not end at the declared size
// or whose local header disagrees with the central directory: each such entry
// fails alike in both commands, the others pass, and no file is left for a
// failed one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/CorvelZipSupport.h"

namespace {

// One entry as it goes into the archive: the bytes after its local header
// and what each header says of it.
struct TEntry {
  std::string Name;
  std::string Data;  // stored bytes, or a Deflate stream
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint32_t UncompressedSize = 0;
  // What the local header says instead, where it differs.
  uint16_t LocalMethod = 0;
  uint32_t LocalUncompressedSize = 0;
};

// `content` as one stored Deflate block: a Deflate stream anyone can check by eye.
std::string StoredBlock(const std::string& content) {
  std::string out(1, '\x01');  // final block, stored
  AppendLE16(out, uint32_t(content.size()));
  AppendLE16(out, uint32_t(~content.size() & 0xFFFF));
  return out + content;
}

TEntry Entry(const std::string& name, const std::string& content, uint16_t method) {
  TEntry e;
  e.Name = name;
  e.Data = method == 8 ? StoredBlock(content) : content;
  e.Method = e.LocalMethod = method;
  e.Crc = Crc32Of(content);
  e.UncompressedSize = e.LocalUncompressedSize = uint32_t(content.size());
  return e;
}

void AppendCommon(std::string& out, const TEntry& e, uint16_t method, uint32_t size) {
  AppendLE16(out, 20);  // version needed
  AppendLE16(out, 0);   // flags
  AppendLE16(out, method);
  AppendLE16(out, 0x4821);  // time
  AppendLE16(out, 0x5867);  // date
  AppendLE32(out, e.Crc);
  AppendLE32(out, uint32_t(e.Data.size()));
  AppendLE32(out, size);
  AppendLE16(out, uint32_t(e.Name.size()));
  AppendLE16(out, 0);  // extra field
}

std::string Archive(const std::vector<TEntry>& entries) {
  std::string body, central;
  for (const TEntry& e : entries) {
    const uint32_t offset = uint32_t(body.size());
    AppendLE32(body, 0x04034B50);
    AppendCommon(body, e, e.LocalMethod, e.LocalUncompressedSize);
    body += e.Name + e.Data;
    AppendLE32(central, 0x02014B50);
    AppendLE16(central, 20);  // version made by
    AppendCommon(central, e, e.Method, e.UncompressedSize);
    for (int field = 0; field < 3; ++field) AppendLE16(central, 0);  // comment, disk, attributes
    AppendLE32(central, 0x20);                                       // external attributes
    AppendLE32(central, offset);
    central += e.Name;
  }
  std::string end;
  AppendLE32(end, 0x06054B50);
  AppendLE32(end, 0);  // disks
  AppendLE16(end, uint32_t(entries.size()));
  AppendLE16(end, uint32_t(entries.size()));
  AppendLE32(end, uint32_t(central.size()));
  AppendLE32(end, uint32_t(body.size()));
  AppendLE16(end, 0);
  return body + central + end;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(CorvelZipDeclaredSizeTest, TestAndExtractFailTheSameEntries) {
  const std::string content = WordBytes(3000, 31);
  TEntry longer = Entry("longer.txt", content, 8);
  longer.UncompressedSize = longer.LocalUncompressedSize = 10;
  TEntry shorter = Entry("shorter.bin", content, 0);
  shorter.UncompressedSize = shorter.LocalUncompressedSize = 3001;
  TEntry sizes = Entry("sizes.txt", content, 8);
  sizes.UncompressedSize = 100000000;
  TEntry methods = Entry("methods.txt", content, 8);
  methods.LocalMethod = 0;
  TScratch scratch;
  scratch.Write("a.zip", Archive({Entry("good.txt", content, 8), longer, shorter, sizes, methods,
                                  Entry("good.bin", content, 0)}));

  const struct {
    const char* Name;
    const char* Message;
  } failures[] = {
      {"longer.txt", "Entry data longer than its declared size"},
      {"shorter.bin", "Entry data shorter than its declared size"},
      {"sizes.txt", "Invalid Local File Header entry"},
      {"methods.txt", "Invalid Local File Header entry"},
  };
  const TToolRun test = RunCorvelZip({"t", "a.zip"}, scratch.Root());
  const TToolRun extract = RunCorvelZip({"x", "-d", "out", "a.zip"}, scratch.Root());
  for (const TToolRun& run : {test, extract}) {
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "corvelzip: a.zip: 4 of 6 entries failed\n")) << run.Err;
    for (const auto& f : failures) {
      SCOPED_TRACE(f.Name);
      EXPECT_TRUE(
          Contains(run.Err, std::string("corvelzip: a.zip: ") + f.Name + ": " + f.Message + "\n"))
          << run.Err;
      EXPECT_FALSE(Contains(run.Out, f.Name)) << run.Out;
    }
  }
  EXPECT_TRUE(Contains(test.Out, "  OK: good.txt\n")) << test.Out;
  EXPECT_TRUE(Contains(test.Out, "  OK: good.bin\n")) << test.Out;
  EXPECT_EQ(scratch.Read("out/good.txt"), content);
  EXPECT_EQ(scratch.Read("out/good.bin"), content);
  for (const auto& f : failures) EXPECT_FALSE(scratch.Exists(std::string("out/") + f.Name));
}

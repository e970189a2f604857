/*
 * Saves and loads an in-memory table as a stream of tagged little-endian values. SaveToStream and
 * LoadFromStream pass the field definitions, index definitions, type header and records through
 * TTagWriter and TTagReader, which move bytes in FBufferSize pieces. Floating-point and large
 * integer values travel as 80-bit extended numbers, converted by ExtendedOf, DoubleOf and Int64Of.
 * Loading follows the version read after the signature and skips parts that older versions lack;
 * the field list is replaced first, and the table's fields then steer how record values are read.
 * SaveToFile writes a temporary file and moves it over the target; LoadFromFile closes the table
 * when loading fails.
 */
#include "backup/BinaryTableFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace {

// Tags of the value stream.
enum : uint8_t {
  vaNull = 0x00,  // end of a list
  vaList = 0x01,
  vaInt8 = 0x02,
  vaInt16 = 0x03,
  vaInt32 = 0x04,
  // Followed by an 8-byte significand and then a 2-byte sign-and-exponent, both little-endian, as
  // in TExtended.
  vaExtended = 0x05,
  vaString = 0x06,
  // Written for false; on reading, any tag other than vaTrue counts as false.
  vaFalse = 0x08,
  vaTrue = 0x09,
  // vaString carries a 1-byte length, while vaLString and vaUTF8String carry a 4-byte one;
  // vaWString's 4-byte length counts 16-bit units, not bytes.
  vaLString = 0x0C,
  vaWString = 0x12,
  // Only ever read, as a floating-point value; the writer sends 64-bit integers as vaExtended
  // instead.
  vaInt64 = 0x13,
  vaUTF8String = 0x14,
};

// Versions that added parts of the layout.
constexpr int kIndexDefsSince = 200;
// LoadFromStream compares these with >=, so a version-249 file gets record lists and null flags
// but no field kind.
constexpr int kRecordListsSince = 230;
constexpr int kNullFlagsSince = 249;
constexpr int kFieldKindSince = 250;
constexpr int kDefaultExpressionSince = 251;

// Indexed by TFieldType code: SaveFieldDefs writes kTypeNames[type] and TypeOfName searches it
// back, so the order must follow the enum.
const char* const kTypeNames[kFieldTypeCount] = {
    "Unknown",     "String",       "SmallInt",   "Integer",    "Word",     "Boolean",    "Float",
    "Currency",    "BCD",          "Date",       "Time",       "DateTime", "Bytes",      "VarBytes",
    "AutoInc",     "Blob",         "Memo",       "Graphic",    "FmtMemo",  "ParadoxOle", "dBaseOle",
    "TypedBinary", "Cursor",       "FixedChar",  "WideString", "LargeInt", "ADT",        "Array",
    "Reference",   "DataSet",      "HugeBlob",   "HugeClob",   "Variant",  "Interface",  "Dispatch",
    "Guid",        "SQLTimeStamp", "FMTBcdField"};

// Indexed by TFieldKind up to fkAggregate, both for writing and for KindOfName's lookup.
const char* const kKindNames[] = {"Data", "Calculated", "Lookup", "InternalCalc", "Aggregate"};

// Shared failure for a tag of the wrong kind or a number that cannot be represented.
[[noreturn]] void InvalidPropertyValue() {
  throw EReadError("Invalid property value");
}

// ---------------------------------------------------------- 80-bit numbers

// An 80-bit extended number: 64-bit significand with an explicit integer bit,
// 15-bit exponent biased by 16383, sign in the top bit.
struct TExtended {
  // Keeps the integer bit explicitly, so a normalised nonzero value has bit 63 set.
  uint64_t Significand = 0;
  uint16_t SignExponent = 0;

  // 0x7FFF marks infinity or NaN; an exponent of 0 with a zero significand is zero.
  int Exponent() const { return SignExponent & 0x7FFF; }
  bool Negative() const { return (SignExponent & 0x8000) != 0; }
};

constexpr int kExtendedBias = 16383;

// Worked example: 1.0 gives frexp fraction 0.5 and exponent 1, so Significand = 0.5 * 2^64 =
// 0x8000000000000000 and the biased exponent is 1 - 1 + 16383 = 16383. The double's 53 significant
// bits fit in the top of the 64-bit significand, so nothing is lost.
TExtended ExtendedOf(double value) {
  TExtended result;
  const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  if (std::isnan(value)) {
    // Quiet NaN pattern with the integer bit and the top fraction bit set; the NaN's sign is kept.
    result.Significand = 0xC000000000000000ull;
    result.SignExponent = sign | 0x7FFF;
  } else if (std::isinf(value)) {
    result.Significand = 0x8000000000000000ull;
    result.SignExponent = sign | 0x7FFF;
  } else if (value == 0) {
    // Zero keeps its sign, so -0.0 comes back from DoubleOf as -0.0.
    result.SignExponent = sign;
  } else {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // A fraction below 1 keeps this under 2^64, so the cast cannot overflow; a fraction of at
    // least 0.5 sets bit 63.
    result.Significand = uint64_t(std::ldexp(fraction, 64));
    // frexp's exponent is for a fraction in [0.5, 1); one less gives the exponent for a
    // significand read as 1.xxx.
    result.SignExponent = uint16_t(sign | (exponent - 1 + kExtendedBias));
  }
  return result;
}

// Exact for every 64-bit integer, which a double is not.
TExtended ExtendedOf(int64_t value) {
  TExtended result;
  if (value == 0) return result;
  // Negation in unsigned arithmetic also covers INT64_MIN, whose magnitude 2^63 has no positive
  // int64.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  int shift = 0;
  while (!(magnitude & 0x8000000000000000ull)) {
    magnitude <<= 1;
    ++shift;
  }
  result.Significand = magnitude;
  result.SignExponent = uint16_t((value < 0 ? 0x8000 : 0) | (kExtendedBias + 63 - shift));
  return result;
}

// Scales the significand by 2^(exponent - 16383 - 63); the double rounds the 64-bit significand to
// 53 bits.
double DoubleOf(const TExtended& value) {
  const double sign = value.Negative() ? -1.0 : 1.0;
  if (value.Exponent() == 0x7FFF)
    return (value.Significand << 1) == 0 ? sign * std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::quiet_NaN();
  return sign * std::ldexp(double(value.Significand), value.Exponent() - kExtendedBias - 63);
}

// The nearest 64-bit integer (halves away from zero); nothing when out of range.
std::optional<int64_t> Int64Of(const TExtended& value) {
  if (value.Exponent() == 0x7FFF) return std::nullopt;
  const int shift = value.Exponent() - kExtendedBias - 63;  // value = significand * 2^shift
  // Stays 0 when shift is below -64, where the value is under 0.5.
  uint64_t magnitude = 0;
  if (shift > 0) {
    // A positive shift counts as out of range unless the significand is zero.
    if (value.Significand != 0) return std::nullopt;
  } else if (shift == 0) {
    magnitude = value.Significand;
  } else if (shift > -64) {
    // Worked example: 2.5 has significand 0xA000000000000000 and exponent 16384, so shift is -62.
    // The shift keeps 2, and bit 61, the first bit dropped, is set, so the result rounds to 3.
    magnitude = value.Significand >> -shift;
    if ((value.Significand >> (-shift - 1)) & 1) ++magnitude;
  } else if (shift == -64) {
    magnitude = value.Significand >> 63;  // 0.5 and more rounds to 1
  }
  if (value.Negative()) {
    // A negative magnitude may reach 2^63, the size of INT64_MIN, which is one more than the
    // positive limit below.
    if (magnitude > 0x8000000000000000ull) return std::nullopt;
    return int64_t(0 - magnitude);
  }
  if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return int64_t(magnitude);
}

// ------------------------------------------------------------------- text

void AppendUtf8(std::string& out, uint32_t code) {
  // Picks 1 to 4 bytes by the code point's range; Utf16ToUtf8 passes no surrogate halves, having
  // turned lone ones into U+FFFD.
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | code >> 6);
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | code >> 12);
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | code >> 18);
    out += char(0x80 | (code >> 12 & 0x3F));
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// UTF-16LE to UTF-8 (the ANSI code page); a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint8_t>& bytes) {
  std::string out;
  const size_t count = bytes.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    // Each unit is two bytes, low byte first; a trailing odd byte is ignored because count rounds
    // down.
    const uint32_t unit = bytes[2 * i] | uint32_t(bytes[2 * i + 1]) << 8;
    // A high surrogate pairs only with a following low one; otherwise it falls through as a lone
    // surrogate.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
      const uint32_t low = bytes[2 * i + 2] | uint32_t(bytes[2 * i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        // Worked example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return out;
}

// ----------------------------------------------------------------- reader

// Reads tagged values through a buffer; running out of bytes raises
// "Stream read error". No length read from the stream is trusted: long texts
// are read in pieces, so a corrupt length fails at the end of the stream
// instead of allocating what it claims.
class TTagReader {
 public:
  // The buffer is allocated once; FPos and FEnd start at 0, so the first access fills it.
  TTagReader(TStream& stream, int bufferSize) : FStream(stream), FBuffer(size_t(bufferSize)) {}

  // Peeks at the next tag without consuming it; ReadExtended and the version check in
  // LoadFromStream choose their path this way.
  uint8_t NextTag() {
    if (FPos == FEnd) Fill();
    return FBuffer[FPos];
  }
  uint8_t ReadTag() {
    const uint8_t tag = NextTag();
    ++FPos;
    return tag;
  }

  void ReadBytes(void* dest, size_t count) {
    auto* out = static_cast<uint8_t*>(dest);
    while (count > 0) {
      if (FPos == FEnd) Fill();
      // Copies whatever is buffered and refills as often as needed, so one read may span several
      // fills.
      const size_t n = std::min(count, FEnd - FPos);
      std::memcpy(out, FBuffer.data() + FPos, n);
      FPos += n;
      out += n;
      count -= n;
    }
  }

  // Returns exactly count bytes or throws; a count of 0 gives an empty vector without touching the
  // stream.
  std::vector<uint8_t> ReadBlock(uint64_t count) {
    std::vector<uint8_t> bytes;
    while (count > 0) {
      if (FPos == FEnd) Fill();
      const size_t n = size_t(std::min<uint64_t>(count, FEnd - FPos));
      bytes.insert(bytes.end(), FBuffer.begin() + long(FPos), FBuffer.begin() + long(FPos + n));
      FPos += n;
      count -= n;
    }
    return bytes;
  }

  void ReadListBegin() {
    if (ReadTag() != vaList) InvalidPropertyValue();
  }
  void ReadListEnd() {
    if (ReadTag() != vaNull) InvalidPropertyValue();
  }
  // Only peeks; the caller still consumes the vaNull with ReadListEnd.
  bool EndOfList() { return NextTag() == vaNull; }

  bool ReadBoolean() { return ReadTag() == vaTrue; }

  int32_t ReadInteger() {
    switch (ReadTag()) {
      case vaInt8:
        // Each width is sign-extended. Worked example: vaInt8 then 0xFF gives -1; vaInt16 then
        // bytes 00 80 gives -32768.
        return int8_t(ReadUnsigned(1));
      case vaInt16:
        return int16_t(ReadUnsigned(2));
      case vaInt32:
        return int32_t(ReadUnsigned(4));
      default:
        // Any other tag is rejected, vaInt64 included; InvalidPropertyValue never returns.
        InvalidPropertyValue();
    }
  }

  // A floating-point value: tag 0x05, or an integer tag converted.
  TExtended ReadExtended() {
    // The tag is peeked, not consumed, so an integer tag is left for ReadInteger to read and
    // check.
    const uint8_t tag = NextTag();
    if (tag == vaExtended) {
      ++FPos;
      TExtended value;
      value.Significand = ReadUnsigned(8);
      value.SignExponent = uint16_t(ReadUnsigned(2));
      return value;
    }
    if (tag == vaInt64) {
      ++FPos;
      // The 64-bit integer is converted exactly, with no rounding through a double.
      return ExtendedOf(int64_t(ReadUnsigned(8)));
    }
    return ExtendedOf(int64_t(ReadInteger()));
  }

  std::string ReadString() {
    switch (ReadTag()) {
      case vaString:
        return Text(ReadBlock(ReadUnsigned(1)));
      case vaLString:
        return Text(ReadBlock(ReadUnsigned(4)));
      case vaUTF8String:  // UTF-8 is the ANSI code page here
        return Text(ReadBlock(ReadUnsigned(4)));
      case vaWString:
        // The length counts 16-bit units, so the byte count is twice it; the 64-bit product cannot
        // overflow for a 4-byte count.
        return Utf16ToUtf8(ReadBlock(2 * ReadUnsigned(4)));
      default:
        InvalidPropertyValue();
    }
  }

  // Puts the stream back just after the last byte used.
  void SyncPosition() {
    // Steps back over the FEnd - FPos bytes that were read ahead into the buffer but never
    // consumed.
    if (FPos != FEnd) FStream.Seek(-int64_t(FEnd - FPos), soFromCurrent);
    // Empties the buffer so no bytes that now lie behind the stream position are reused.
    FPos = FEnd = 0;
  }

 private:
  void Fill() {
    const int32_t n = FStream.Read(FBuffer.data(), int32_t(FBuffer.size()));
    // Zero or a negative result from Read ends any read that still needs bytes.
    if (n <= 0) throw EReadError();
    FPos = 0;
    FEnd = size_t(n);
  }

  uint64_t ReadUnsigned(int bytes) {
    uint8_t raw[8];
    ReadBytes(raw, size_t(bytes));
    uint64_t value = 0;
    // Assembles the value little-endian: the last byte read is the most significant.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | raw[i];
    return value;
  }

  static std::string Text(const std::vector<uint8_t>& bytes) {
    // The bytes are kept as they are, with no check for valid UTF-8.
    return std::string(bytes.begin(), bytes.end());
  }

  TStream& FStream;
  std::vector<uint8_t> FBuffer;
  size_t FPos = 0, FEnd = 0;
};

// ----------------------------------------------------------------- writer

class TTagWriter {
 public:
  // FLimit bounds the buffer; WriteBytes flushes whenever the buffer reaches it, so every write to
  // the stream is bufferSize bytes except the last.
  TTagWriter(TStream& stream, int bufferSize) : FStream(stream) {
    FBuffer.reserve(size_t(bufferSize));
    FLimit = size_t(bufferSize);
  }

  void WriteBytes(const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
      // Fills the buffer only up to FLimit, so a long block is split across several flushes.
      const size_t n = std::min(count, FLimit - FBuffer.size());
      FBuffer.insert(FBuffer.end(), bytes, bytes + n);
      bytes += n;
      count -= n;
      if (FBuffer.size() == FLimit) Flush();
    }
  }
  void WriteTag(uint8_t tag) { WriteBytes(&tag, 1); }

  void WriteListBegin() { WriteTag(vaList); }
  void WriteListEnd() { WriteTag(vaNull); }
  void WriteBoolean(bool value) { WriteTag(value ? vaTrue : vaFalse); }

  // The smallest of the three integer forms.
  void WriteInteger(int32_t value) {
    // Worked example: 100 takes vaInt8 and one byte, 200 takes vaInt16 and two bytes, 40000 takes
    // vaInt32 and four bytes.
    if (value >= -128 && value <= 127) {
      WriteTag(vaInt8);
      WriteUnsigned(uint8_t(value), 1);
    } else if (value >= -32768 && value <= 32767) {
      WriteTag(vaInt16);
      WriteUnsigned(uint16_t(value), 2);
    } else {
      WriteTag(vaInt32);
      WriteUnsigned(uint32_t(value), 4);
    }
  }

  void WriteExtended(const TExtended& value) {
    WriteTag(vaExtended);
    WriteUnsigned(value.Significand, 8);
    WriteUnsigned(value.SignExponent, 2);
  }

  // ASCII texts as 0x06 (up to 255 bytes) or 0x0C; any other as 0x14 in
  // UTF-8, which the ANSI code page already is.
  void WriteString(const std::string& text) {
    // Any byte of 0x80 or above makes the text non-ASCII. A 300-byte ASCII text gets vaLString; a
    // short text with a multi-byte UTF-8 character gets vaUTF8String.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii && text.size() <= 255) {
      WriteTag(vaString);
      WriteUnsigned(text.size(), 1);
    } else {
      // Keeps the length within 4 bytes; ReadString reads it back as unsigned.
      ZASSERT(text.size() <= uint64_t(std::numeric_limits<int32_t>::max()),
              "TBinaryTableFormat.SaveToStream: text too long for the format");
      WriteTag(ascii ? vaLString : vaUTF8String);
      WriteUnsigned(text.size(), 4);
    }
    // The bytes follow the tag and length unchanged, and the reader's Text keeps them that way.
    WriteBytes(text.data(), text.size());
  }

  // Must run after the last write, because bytes below FLimit stay buffered until then;
  // SaveToStream calls it at the end.
  void Flush() {
    FStream.WriteBuffer(FBuffer.data(), int32_t(FBuffer.size()));
    FBuffer.clear();
  }

 private:
  void WriteUnsigned(uint64_t value, int bytes) {
    uint8_t raw[8];
    // Low byte first, matching ReadUnsigned.
    for (int i = 0; i < bytes; ++i) raw[i] = uint8_t(value >> (8 * i));
    WriteBytes(raw, size_t(bytes));
  }

  TStream& FStream;
  std::vector<uint8_t> FBuffer;
  size_t FLimit;
};

// ------------------------------------------------------------------ load

bool IsDateType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime;
}

// Accepts only names whose type has a storage form; a known name with TFieldStorage::None fails
// like an unknown one.
TFieldType TypeOfName(const std::string& name) {
  for (int code = 0; code < kFieldTypeCount; ++code)
    if (name == kTypeNames[code] && FieldStorageOf(TFieldType(code)) != TFieldStorage::None)
      return TFieldType(code);
  throw EDatabaseError(Format("Unknown field type (%s)", name.c_str()));
}

// An unknown kind name falls back to fkData instead of failing.
TFieldKind KindOfName(const std::string& name) {
  for (int kind = 0; kind <= int(fkAggregate); ++kind)
    if (name == kKindNames[kind]) return TFieldKind(kind);
  return fkData;
}

// Reads the whole list before touching the table, so a failure inside the list leaves the table's
// fields as they were.
void LoadFieldDefs(TTagReader& reader, TMemTable& table, int version) {
  std::vector<TFieldDef> defs;
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    TFieldDef def;
    def.Name = reader.ReadString();
    def.DataType = TypeOfName(reader.ReadString());
    def.Size = reader.ReadInteger();
    reader.ReadString();  // display name and edit mask are not restored
    reader.ReadString();
    def.DisplayWidth = reader.ReadInteger();
    def.Required = reader.ReadBoolean();
    def.ReadOnly = reader.ReadBoolean();
    // Older files have no kind or default expression; for them the def keeps TFieldDef's own
    // defaults.
    if (version >= kFieldKindSince) def.FieldKind = KindOfName(reader.ReadString());
    if (version >= kDefaultExpressionSince) def.DefaultExpression = reader.ReadString();
    defs.push_back(std::move(def));
  }
  reader.ReadListEnd();
  // An empty list keeps the table's current fields, and LoadRecords then reads values by those.
  if (defs.empty()) return;
  // Fields are replaced with the table closed; reopening readies it for EmptyTable and Append in
  // LoadRecords.
  table.Close();
  table.ClearFields();
  for (const TFieldDef& def : defs) table.AddField(def);
  table.Open();
}

void LoadIndexDefs(TTagReader& reader, TMemTable& table) {
  std::vector<TIndexDef> defs;
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    TIndexDef def;
    def.Name = reader.ReadString();
    def.Fields = reader.ReadString();
    def.DisplayName = reader.ReadString();
    def.Descending = reader.ReadBoolean();
    def.CaseInsensitive = reader.ReadBoolean();
    def.NonMaintained = reader.ReadBoolean();
    def.Unique = reader.ReadBoolean();
    defs.push_back(std::move(def));
  }
  reader.ReadListEnd();
  // An empty list likewise keeps the existing index definitions.
  if (!defs.empty()) table.IndexDefs() = std::move(defs);
}

// The type codes are checked for form only: the table's fields steer the reading.
void SkipDataTypeHeader(TTagReader& reader) {
  reader.ReadListBegin();
  // A count followed by that many integers; ReadListEnd fails if the count does not match what
  // follows.
  const int32_t count = reader.ReadInteger();
  for (int32_t i = 0; i < count; ++i) reader.ReadInteger();
  reader.ReadListEnd();
}

// The table's field type sets the expected tag, so a file whose fields differ from the table's
// fails with InvalidPropertyValue.
TFieldValue ReadValue(TTagReader& reader, const TField& field) {
  switch (FieldStorageOf(field.DataType())) {
    case TFieldStorage::Boolean:
      return reader.ReadBoolean();
    case TFieldStorage::Integer:
      if (field.DataType() == ftLargeint) {
        // Large integers arrive as extended numbers; one that is infinite, NaN or outside int64
        // after rounding is rejected.
        const std::optional<int64_t> value = Int64Of(reader.ReadExtended());
        if (!value) InvalidPropertyValue();
        return *value;
      }
      return int64_t(reader.ReadInteger());
    case TFieldStorage::Float: {
      const double value = DoubleOf(reader.ReadExtended());
      if (!std::isfinite(value)) InvalidPropertyValue();
      // A zero date, time or date-time is read as null.
      if (IsDateType(field.DataType()) && value == 0) return std::monostate();
      return value;
    }
    default:
      return reader.ReadString();
  }
}

std::vector<TFieldValue> ReadRecordValues(TTagReader& reader, const TMemTable& table, int version) {
  std::vector<TFieldValue> values;
  for (int i = 0; i < table.FieldCount(); ++i) {
    // From version 249 each value has a boolean tag in front: vaTrue means null and no value
    // follows. Earlier files have no flag and no nulls.
    const bool null = version >= kNullFlagsSince && reader.ReadTag() == vaTrue;
    values.push_back(null ? TFieldValue() : ReadValue(reader, table.Fields(i)));
  }
  return values;
}

// Appends, sets every field from its value and posts; the update status is then set on the posted
// record. A monostate, or any other alternative, clears the field.
void AppendRecord(TMemTable& table, const std::vector<TFieldValue>& values, TUpdateStatus status) {
  table.Append();
  for (int i = 0; i < table.FieldCount(); ++i) {
    TField& field = table.Fields(i);
    const TFieldValue& value = values[size_t(i)];
    if (const auto* b = std::get_if<bool>(&value))
      field.SetAsBoolean(*b);
    else if (const auto* n = std::get_if<int64_t>(&value))
      field.SetAsInteger(*n);
    else if (const auto* d = std::get_if<double>(&value))
      field.SetAsFloat(*d);
    else if (const auto* text = std::get_if<std::string>(&value))
      field.SetAsString(*text);
    else
      field.Clear();
  }
  table.Post();
  table.SetUpdateStatus(status);
}

// From version 230 a record is a list of its versions, the current one first;
// the table keeps no history, so the older versions are read and dropped.
void LoadRecords(TTagReader& reader, TMemTable& table, int version) {
  // The fields, whether loaded from the file or already on the table, steer value reading, so
  // there must be at least one.
  if (table.FieldCount() == 0) throw EDatabaseError("Couldnt determine field count for load.");
  table.Open();
  // Existing records are removed before the first record is appended.
  table.EmptyTable();
  const bool lists = version >= kRecordListsSince;
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    TUpdateStatus status = usUnmodified;
    if (lists) {
      reader.ReadListBegin();
      // The first integer in each record list is the status of the current version.
      status = TUpdateStatus(reader.ReadInteger());
    }
    AppendRecord(table, ReadRecordValues(reader, table, version), status);
    if (!lists) continue;
    // Each later version is a status and a set of values; they are read only to move past them and
    // then discarded.
    while (!reader.EndOfList()) {
      reader.ReadInteger();
      ReadRecordValues(reader, table, version);
    }
    reader.ReadListEnd();
  }
  reader.ReadListEnd();
}

// ------------------------------------------------------------------ save

void SaveFieldDefs(TTagWriter& writer, const TMemTable& table) {
  writer.WriteListBegin();
  for (int i = 0; i < table.FieldCount(); ++i) {
    const TField& field = table.Fields(i);
    // Writes all ten items in the version-251 order LoadFieldDefs reads, including the display
    // name and edit mask that loading discards.
    writer.WriteString(field.FieldName());
    writer.WriteString(kTypeNames[field.DataType()]);
    writer.WriteInteger(field.Size());
    writer.WriteString(field.DisplayName());
    writer.WriteString(field.Def().EditMask);
    writer.WriteInteger(field.DisplayWidth());
    writer.WriteBoolean(field.Def().Required);
    writer.WriteBoolean(field.Def().ReadOnly);
    // Kind and default expression are always written, since files are written as kFileVersion.
    writer.WriteString(kKindNames[field.Def().FieldKind]);
    writer.WriteString(field.Def().DefaultExpression);
  }
  writer.WriteListEnd();
}

void SaveIndexDefs(TTagWriter& writer, const TMemTable& table) {
  writer.WriteListBegin();
  for (const TIndexDef& def : table.IndexDefs()) {
    writer.WriteString(def.Name);
    writer.WriteString(def.Fields);
    writer.WriteString(def.DisplayName);
    writer.WriteBoolean(def.Descending);
    writer.WriteBoolean(def.CaseInsensitive);
    writer.WriteBoolean(def.NonMaintained);
    writer.WriteBoolean(def.Unique);
  }
  writer.WriteListEnd();
}

void SaveDataTypeHeader(TTagWriter& writer, const TMemTable& table) {
  writer.WriteListBegin();
  // Repeats the field count and each type code; loading only checks the shape.
  writer.WriteInteger(table.FieldCount());
  for (int i = 0; i < table.FieldCount(); ++i) writer.WriteInteger(table.Fields(i).DataType());
  writer.WriteListEnd();
}

void SaveValue(TTagWriter& writer, TFieldType type, const TFieldValue& value) {
  // The value's alternative picks the form, not the field type; the exception is ftLargeint, whose
  // int64 goes as extended to keep all 64 bits.
  if (const auto* b = std::get_if<bool>(&value)) return writer.WriteBoolean(*b);
  if (const auto* n = std::get_if<int64_t>(&value)) {
    if (type == ftLargeint) return writer.WriteExtended(ExtendedOf(*n));
    return writer.WriteInteger(int32_t(*n));  // the other integer types fit 32 bits
  }
  if (const auto* d = std::get_if<double>(&value)) return writer.WriteExtended(ExtendedOf(*d));
  // SaveRecords passes no nulls here; any value that is not a string makes std::get throw
  // std::bad_variant_access.
  writer.WriteString(std::get<std::string>(value));
}

// Reads stored records by index rather than through the cursor, which leaves the cursor where it
// was.
void SaveRecords(TTagWriter& writer, const TMemTable& table) {
  writer.WriteListBegin();
  for (int r = 0; r < table.RecordCount(); ++r) {
    const TMemTable::TRecordData& record = table.StoredRecord(r);
    writer.WriteListBegin();
    // Each record list holds one version: the status, then for each field a null flag and, when
    // not null, the value.
    writer.WriteInteger(record.Status);
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TFieldValue& value = record.Values[size_t(i)];
      const bool null = std::holds_alternative<std::monostate>(value);
      writer.WriteBoolean(null);
      if (!null) SaveValue(writer, table.Fields(i).DataType(), value);
    }
    writer.WriteListEnd();
  }
  writer.WriteListEnd();
}

std::string FolderOf(const std::string& path) {
  // Keeps the path up to and including its last backslash; without one, npos + 1 wraps to 0 and
  // the folder is empty.
  return path.substr(0, path.rfind('\\') + 1);
}

}  // namespace

void TBinaryTableFormat::SetBufferSize(int size) {
  // Worked example: 4096 becomes 16384, while 65536 stays 65536.
  FBufferSize = std::max(size, kMinBufferSize);
}

void TBinaryTableFormat::SaveToStream(const TMemTable& table, TStream& stream) {
  if (!table.Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  TTagWriter writer(stream, FBufferSize);
  // Signature and version come first; LoadFromStream checks the signature and then reads the
  // version.
  writer.WriteBytes("TPF0", 4);
  writer.WriteInteger(kFileVersion);
  SaveFieldDefs(writer, table);
  SaveIndexDefs(writer, table);
  SaveDataTypeHeader(writer, table);
  SaveRecords(writer, table);
  // Writes whatever the last WriteBytes left in the buffer.
  writer.Flush();
}

void TBinaryTableFormat::LoadFromStream(TMemTable& table, TStream& stream) {
  TTagReader reader(stream, FBufferSize);
  char signature[4];
  reader.ReadBytes(signature, 4);
  if (std::memcmp(signature, "TPF0", 4) != 0) throw EReadError("Invalid stream format");
  // Version-100 files have no version integer: the field definition list begins right after the
  // signature, which the peeked vaList tag shows.
  const int version = reader.NextTag() == vaList ? 100 : reader.ReadInteger();
  LoadFieldDefs(reader, table, version);
  // Index definitions exist only from version 200; the data type header is in every version.
  if (version >= kIndexDefsSince) LoadIndexDefs(reader, table);
  SkipDataTypeHeader(reader);
  LoadRecords(reader, table, version);
  // Moves the cursor to the first record; SyncPosition then moves the stream back over the bytes
  // read ahead.
  table.First();
  reader.SyncPosition();
}

void TBinaryTableFormat::SaveToFile(const TMemTable& table, const std::string& fileName) {
  const std::string target = ExpandFileName(fileName);
  // A read-only file stays as it is, as it would when opened for writing.
  const int32_t attributes = FileGetAttr(target);
  // A negative result means there is no file yet, which is allowed; a directory or read-only
  // target is refused before any temporary file is made.
  if (attributes >= 0 && (attributes & (faReadOnly | faDirectory)))
    throw EFCreateError(target, ERROR_ACCESS_DENIED);

  // The temporary file sits in the target's folder, so the final move stays within one volume.
  const std::string temporary = GetTempFileName(FolderOf(target), "zvr");
  if (temporary.empty()) throw EFCreateError(target, GetLastError());
  try {
    {
      // The inner scope closes the stream before the move, so the move sees the complete file.
      TFileStream stream(temporary, fmCreate);
      SaveToStream(table, stream);
    }
    // The old file is replaced in one step only once the new one is complete.
    if (!MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING))
      throw EFCreateError(target, GetLastError());
  } catch (...) {
    // Deletes the temporary file on any failure, a failed move included, and rethrows the original
    // exception.
    DeleteFile(temporary);
    throw;
  }
}

void TBinaryTableFormat::LoadFromFile(TMemTable& table, const std::string& fileName) {
  // fmShareDenyWrite keeps writers out during the read; a failed open throws before the try, so
  // the table is not closed in that case.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  try {
    LoadFromStream(table, stream);
  } catch (...) {
    // A half-read table must not pass for the settings: saved, it would
    // overwrite what the suite's other program keeps in the file.
    table.Close();
    throw;
  }
}

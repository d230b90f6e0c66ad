// zelkoran-rec: makes and reads the BBS's record files (CONFIG.<node>,
// SXDOOR.<node> / dooredit.<node>, NODE.<n>) without a hex editor.
//
//   zelkoran-rec show FILE
//       Prints every field as one JSON object; the kind of record is told by
//       the file's size (10000 config, 1453 door, 106 node) and given as
//       "record". Texts are UTF-8 strings decoded from code page 437 (the
//       control bytes below 20h and 7Fh stay controls, which JSON shows as
//       \u escapes; every other byte is the glyph the PC shows); bytes,
//       flags, int32 and real64 fields are numbers; SysopMacros is an array
//       of its 20 texts.
//   zelkoran-rec new [--force] config|door|node FILE [Field=value ...]
//       Writes a zero-filled record with the named fields set. An existing
//       FILE is left alone unless --force is given.
//   zelkoran-rec set FILE Field=value ...
//       Changes the named fields in place; every other byte stays.
//
// Field names are those of the record layouts (SysopName, SecondsLeft,
// SysopMacros[3], ...). Values: texts in UTF-8 (every character must exist in
// code page 437, the PC's control symbols standing for their bytes too, and
// the text must fit its field); bytes and flags 0 to 255;
// int32 fields decimal; real64 fields any finite decimal number. Bad input
// gets a one-line error on standard error and exit status 2, and no file is
// written. Files are replaced whole through a temporary file and a rename.
//
//   zelkoran-rec --help
//       Prints the usage on standard output.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records_tool.h"

#include "host/cp437/cp437.h"
#include "platform/dos_files.h"
#include "session/records.h"

namespace {

using zk::FieldInfo;
using zk::FieldType;

constexpr int kExitBadInput = 2;

struct BadInput {
  std::string message;
};

enum class Kind { Config, Door, Node };

struct KindInfo {
  Kind kind;
  const char* name;
  std::size_t size;
  std::span<const FieldInfo> fields;
};

const KindInfo kKinds[] = {
    {Kind::Config, "config", zk::ConfigRecord::kSize, zk::ConfigRecord::Fields()},
    {Kind::Door, "door", zk::DoorRecord::kSize, zk::DoorRecord::Fields()},
    {Kind::Node, "node", zk::NodeRecord::kSize, zk::NodeRecord::Fields()},
};

const KindInfo& KindByName(const std::string& name) {
  for (const KindInfo& k : kKinds)
    if (name == k.name) return k;
  throw BadInput{"unknown record kind '" + name + "' (config, door or node)"};
}

const KindInfo& KindBySize(std::size_t size, const std::string& file) {
  for (const KindInfo& k : kKinds)
    if (size == k.size) return k;
  throw BadInput{file + ": " + std::to_string(size) +
                 " bytes is no record size (10000 config, 1453 door, 106 node)"};
}

// ---- Texts -------------------------------------------------------------------

std::string ShowText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F)
      out += c;
    else
      zk::host::AppendCp437AsUtf8(out, b);
  }
  return out;
}

std::optional<std::string> TextBytes(std::string_view utf8) {
  std::string out;
  zk::host::Utf8Decoder dec;
  for (char c : utf8) {
    char32_t cp;
    if (!dec.Feed(static_cast<uint8_t>(c), cp)) continue;
    int b = zk::host::UnicodeToCp437(cp);
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
  }
  if (dec.pending()) return std::nullopt;
  return out;
}

// ---- Field access on a record's bytes ----------------------------------------

struct FieldRef {
  const FieldInfo* info;
  std::size_t offset;  // of this entry
};

FieldRef FindField(const KindInfo& kind, const std::string& name) {
  std::string base = name;
  std::optional<std::size_t> index;
  if (auto open = name.find('['); open != std::string::npos && name.back() == ']') {
    base = name.substr(0, open);
    std::string digits = name.substr(open + 1, name.size() - open - 2);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
      throw BadInput{"bad index in field '" + name + "'"};
    index = std::stoul(digits);
  }
  for (const FieldInfo& f : kind.fields) {
    if (f.name != base) continue;
    if (f.count == 1) {
      if (index) throw BadInput{"field '" + base + "' is no array"};
      return {&f, f.offset};
    }
    if (!index)
      throw BadInput{"field '" + base + "' needs an index: " + base + "[0] to " + base + "[" +
                     std::to_string(f.count - 1) + "]"};
    if (*index >= f.count)
      throw BadInput{"index of '" + name + "' out of range 0 to " + std::to_string(f.count - 1)};
    return {&f, f.offset + std::size_t{f.width} * *index};
  }
  throw BadInput{"unknown field '" + base + "' in a " + std::string(kind.name) + " record"};
}

// The three records share one byte-block layer; a block of the largest size
// serves every kind.
using Block = zk::RecordBlock<zk::ConfigRecord::kSize>;

nlohmann::json FieldValue(const Block& b, const FieldInfo& f, std::size_t off) {
  switch (f.type) {
    case FieldType::Byte:
    case FieldType::Flag: return b.GetByte(off);
    case FieldType::Int32: return b.GetInt32(off);
    case FieldType::Real64: return b.GetReal64(off);
    case FieldType::Text: return ShowText(b.GetText(off, f.width - 1u).view());
  }
  return nullptr;
}

long long ParseInteger(const std::string& field, const std::string& v, long long lo, long long hi) {
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (v.empty() || end == v.c_str() || *end != '\0')
    throw BadInput{"value '" + v + "' of " + field + " is not a number"};
  if (errno == ERANGE || n < lo || n > hi)
    throw BadInput{"value '" + v + "' of " + field + " is out of range " + std::to_string(lo) + " to " +
                   std::to_string(hi)};
  return n;
}

void SetField(Block& b, const KindInfo& kind, const std::string& assignment) {
  auto eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) throw BadInput{"expected Field=value, got '" + assignment + "'"};
  std::string name = assignment.substr(0, eq);
  std::string v = assignment.substr(eq + 1);
  FieldRef ref = FindField(kind, name);
  const FieldInfo& f = *ref.info;
  switch (f.type) {
    case FieldType::Byte:
    case FieldType::Flag: b.PutByte(ref.offset, static_cast<uint8_t>(ParseInteger(name, v, 0, 255))); break;
    case FieldType::Int32:
      b.PutInt32(ref.offset, static_cast<int32_t>(ParseInteger(name, v, INT32_MIN, INT32_MAX)));
      break;
    case FieldType::Real64: {
      errno = 0;
      char* end = nullptr;
      double d = std::strtod(v.c_str(), &end);
      if (v.empty() || end == v.c_str() || *end != '\0')
        throw BadInput{"value '" + v + "' of " + name + " is not a number"};
      if (errno == ERANGE || !std::isfinite(d))
        throw BadInput{"value '" + v + "' of " + name + " is no finite number"};
      b.PutReal64(ref.offset, d);
      break;
    }
    case FieldType::Text: {
      std::optional<std::string> bytes = TextBytes(v);
      if (!bytes) throw BadInput{"value of " + name + " holds a character outside code page 437"};
      std::size_t room = std::min<std::size_t>(f.width - 1u, zk::Text::kCapacity);
      if (bytes->size() > room)
        throw BadInput{"text of " + name + " is " + std::to_string(bytes->size()) + " characters; room for " +
                       std::to_string(room)};
      b.PutText(ref.offset, room, zk::Text(*bytes));
      break;
    }
  }
}

// ---- Files -------------------------------------------------------------------

std::vector<uint8_t> ReadWhole(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw BadInput{file + ": no such file"};
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BadInput{file + ": cannot open: " + std::strerror(errno)};
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw BadInput{file + ": read error"};
  return data;
}

// Rewrites the record through the door's own DOS file layer: the same
// atomic replacement (temporary file, flush, rename, the old file's mode
// kept) and the same path rules (drive letters, names matched without regard
// to case), so a failure leaves the old file whole.
void WriteWhole(const std::string& file, const uint8_t* data, std::size_t n) {
  zk::pc::DosFiles dos([](std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return std::string(v ? v : "");
  });
  // The layer's note (a refused link, no regular file, a rewrite in place)
  // says why, in the tool's one line.
  std::string note;
  dos.SetNotice([&note](std::string_view line) { note = line; });
  const int err = dos.WriteRecord(file, data, n);
  if (err == zk::pc::kDosOk) {
    if (!note.empty()) std::cerr << "zelkoran-rec: " << note << '\n';
    return;
  }
  if (!note.empty()) throw BadInput{file + ": cannot write: " + note};
  throw BadInput{file + ": cannot write: " + zk::pc::DosFiles::ErrorText(err)};
}

// ---- Commands ----------------------------------------------------------------

// Fields that hold a secret: `show` masks them unless asked to reveal them,
// so a record shown on a screen or pasted into a report gives no password away.
constexpr std::string_view kSecretFields[] = {"UserPassword"};
constexpr const char* kSecretMask = "********";

bool IsSecret(std::string_view name) {
  for (std::string_view s : kSecretFields)
    if (s == name) return true;
  return false;
}

int Show(const std::string& file, bool revealSecrets) {
  std::vector<uint8_t> data = ReadWhole(file);
  const KindInfo& kind = KindBySize(data.size(), file);
  Block b;
  std::memcpy(b.data(), data.data(), data.size());
  nlohmann::ordered_json out;
  out["record"] = kind.name;
  for (const FieldInfo& f : kind.fields) {
    if (f.count == 1) {
      nlohmann::json v = FieldValue(b, f, f.offset);
      if (!revealSecrets && IsSecret(f.name) && v.is_string() && !v.get<std::string>().empty()) v = kSecretMask;
      out[std::string(f.name)] = v;
    } else {
      nlohmann::json arr = nlohmann::json::array();
      for (std::size_t k = 0; k < f.count; ++k)
        arr.push_back(FieldValue(b, f, f.offset + std::size_t{f.width} * k));
      out[std::string(f.name)] = arr;
    }
  }
  std::cout << out.dump(2) << '\n';
  return 0;
}

int New(const std::string& kindName, const std::string& file, const std::vector<std::string>& sets, bool force) {
  const KindInfo& kind = KindByName(kindName);
  Block b;
  for (const std::string& s : sets) SetField(b, kind, s);
  std::error_code ec;
  if (!force && std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
    throw BadInput{file + ": exists; give --force to overwrite it"};
  WriteWhole(file, b.data(), kind.size);
  return 0;
}

int Set(const std::string& file, const std::vector<std::string>& sets) {
  if (sets.empty()) throw BadInput{"set: no Field=value given"};
  std::vector<uint8_t> data = ReadWhole(file);
  const KindInfo& kind = KindBySize(data.size(), file);
  Block b;
  std::memcpy(b.data(), data.data(), data.size());
  for (const std::string& s : sets) SetField(b, kind, s);
  WriteWhole(file, b.data(), kind.size);
  return 0;
}

constexpr const char* kUsage =
    "usage: zelkoran-rec show [--reveal] FILE | new [--force] config|door|node FILE [Field=value ...] | "
    "set FILE Field=value ... | --help";

}  // namespace

int RunRecordsTool(const std::vector<std::string>& args) {
  try {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << kUsage << '\n';
      return 0;
    }
    if (args.size() == 2 && args[0] == "show") return Show(args[1], false);
    if (args.size() == 3 && args[0] == "show" && args[1] == "--reveal") return Show(args[2], true);
    if (args.size() >= 4 && args[0] == "new" && args[1] == "--force")
      return New(args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()), true);
    if (args.size() >= 3 && args[0] == "new")
      return New(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()), false);
    if (args.size() >= 2 && args[0] == "set")
      return Set(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    throw BadInput{kUsage};
  } catch (const BadInput& e) {
    std::cerr << "zelkoran-rec: " << e.message << '\n';
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::cerr << "zelkoran-rec: " << e.what() << '\n';
    return kExitBadInput;
  }
}

// Encoding and decoding of the console's messages (console_protocol.h):
// one writer and one checking reader of the fields each message lists.
#include <nlohmann/json.hpp>

#include "host/console/console_protocol.h"

namespace zk::host::console {

namespace {

using nlohmann::json;

// The indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped, so the
// newline added by EncodeFields is the only one in a message.
std::string Dump(const json& j) {
  // Text from a peer may be any bytes: what is not UTF-8 goes out replaced.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Puts each visited field into a JSON object under its name. It takes the values by non-const
// reference only because Reader, which fills them, shares the interface. Ranges, units and Need
// are ignored here: nothing is checked on the way out.
class Writer final : public FieldVisitor {
 public:
  explicit Writer(json& out) : out_(out) {}
  void Int(const char* name, int& value, int, int, Need) override { out_[name] = value; }
  // An empty optional leaves its key out altogether, and Reader in turn leaves its optional
  // untouched when the key is absent.
  void MaybeInt(const char* name, std::optional<int>& value, int, int) override {
    if (value) out_[name] = *value;
  }
  void Bool(const char* name, bool& value, Need) override { out_[name] = value; }
  void Text(const char* name, std::string& value, Need) override { out_[name] = value; }
  void MaybeText(const char* name, std::optional<std::string>& value) override {
    if (value) out_[name] = *value;
  }
  // The index travels as its name, so the two ends need not agree on numbers. An index outside the
  // list goes out as "unknown", which Reader refuses unless the list holds that very word.
  void Name(const char* name, int& index, std::span<const std::string_view> names, Need) override {
    out_[name] = index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                               : std::string_view("unknown");
  }
  void Bytes(const char* name, std::string& value, std::size_t, Need) override { out_[name] = Base64Encode(value); }
  void Object(const char* name, const std::function<void(FieldVisitor&)>& fields, Need) override {
    json inner = json::object();
    Writer w(inner);
    fields(w);
    out_[name] = std::move(inner);
  }
  // Each row becomes a two-element list, [row, cells], the shape that Reader::Rows insists on.
  void Rows(const char* name, std::vector<Row>& rows, int, Need) override {
    json list = json::array();
    for (const Row& r : rows) list.push_back(json::array({r.row, r.cells}));
    out_[name] = std::move(list);
  }

 private:
  json& out_;
};

// Reads the fields of one object, checking each; the first failure is kept
// and everything after it is skipped.
class Reader final : public FieldVisitor {
 public:
  // The error is shared by reference with the readers of nested objects, so a failure deep inside
  // also stops the outer ones. The prefix gives nested fields a dotted name: field "b" within
  // object "a" is reported as "a.b".
  Reader(const json& in, DecodeError& error, std::string prefix = "")
      : in_(in), error_(error), prefix_(std::move(prefix)) {}
  bool failed() const { return error_.kind != DecodeError::Kind::None; }

  // The value is assigned only after the check has passed; a bad field, or an optional one that is
  // absent, leaves what the caller had there. The other field methods keep the same rule.
  void Int(const char* name, int& value, int lo, int hi, Need need) override {
    const json* j = Find(name, need);
    if (!j) return;
    int v = 0;
    if (!IntIn(*j, lo, hi, v)) return Fail(name, RangeText(lo, hi));
    value = v;
  }
  void MaybeInt(const char* name, std::optional<int>& value, int lo, int hi) override {
    const json* j = Find(name, Need::Optional);
    if (!j) return;
    int v = 0;
    if (!IntIn(*j, lo, hi, v)) return Fail(name, RangeText(lo, hi));
    value = v;
  }
  void Bool(const char* name, bool& value, Need need) override {
    const json* j = Find(name, need);
    if (!j) return;
    if (!j->is_boolean()) return Fail(name, "must be true or false");
    value = j->get<bool>();
  }
  void Text(const char* name, std::string& value, Need need) override {
    const json* j = Find(name, need);
    if (!j) return;
    std::string v;
    if (TextOf(name, *j, v)) value = std::move(v);
  }
  void MaybeText(const char* name, std::optional<std::string>& value) override {
    const json* j = Find(name, Need::Optional);
    if (!j) return;
    std::string v;
    if (TextOf(name, *j, v)) value = std::move(v);
  }
  // Names must match exactly, including case. Anything else, a value that is not a string
  // included, falls through to an error listing the accepted names.
  void Name(const char* name, int& index, std::span<const std::string_view> names, Need need) override {
    const json* j = Find(name, need);
    if (!j) return;
    if (j->is_string()) {
      const std::string& s = j->get_ref<const std::string&>();
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == s) {
          index = static_cast<int>(i);
          return;
        }
    }
    std::string all;
    for (auto n : names) all += (all.empty() ? "" : ", ") + std::string(n);
    Fail(name, "must be one of " + all);
  }
  // The unit is the size in bytes of one item, and the decoded length must be a multiple of it:
  // with a unit of 2, five bytes are refused. A unit of 0 or 1 accepts any length.
  void Bytes(const char* name, std::string& value, std::size_t unit, Need need) override {
    const json* j = Find(name, need);
    if (!j) return;
    std::string bytes;
    if (!j->is_string() || !Base64Decode(j->get_ref<const std::string&>(), bytes))
      return Fail(name, "must be base64 text");
    if (unit > 1 && bytes.size() % unit != 0) return Fail(name, "must hold whole samples");
    value = std::move(bytes);
  }
  void Object(const char* name, const std::function<void(FieldVisitor&)>& fields, Need need) override {
    const json* j = Find(name, need);
    if (!j) return;
    if (!j->is_object()) return Fail(name, "must be an object");
    // The inner reader writes to the same error, so its failure needs no passing back.
    Reader inner(*j, error_, prefix_ + name + ".");
    fields(inner);
  }
  // Rows are gathered in a local list and moved to the caller only when every one has passed, so
  // one bad row leaves the caller's list as it was. Row numbers may repeat or come in any order;
  // only their range is checked.
  void Rows(const char* name, std::vector<Row>& rows, int rowLimit, Need need) override {
    const json* j = Find(name, need);
    if (!j) return;
    if (!j->is_array()) return Fail(name, "must be a list of [row, cells]");
    if (j->size() > static_cast<std::size_t>(pc::kMaxScreenRows)) return Fail(name, "has too many rows");
    std::vector<Row> out;
    // A throwaway image: DecodeRow is called only to check the length and the hex digits, and the
    // text itself is what gets stored.
    ScreenImage scratch;
    for (std::size_t i = 0; i < j->size(); ++i) {
      const json& item = (*j)[i];
      // Names the failing entry by its position in the list, such as "[2]" for the third, not by
      // its screen row.
      const std::string at = std::string(name) + "[" + std::to_string(i) + "]";
      Row r;
      if (!item.is_array() || item.size() != 2 || !IntIn(item[0], 0, rowLimit - 1, r.row))
        return Fail(at, "must be [row, cells] with the row from 0 to " + std::to_string(rowLimit - 1));
      if (!item[1].is_string() || !DecodeRow(item[1].get_ref<const std::string&>(), scratch, r.row))
        return Fail(at, "must have 80 cells of four hex digits");
      r.cells = item[1].get<std::string>();
      out.push_back(std::move(r));
    }
    rows = std::move(out);
  }

 private:
  // Gives null once anything has failed, which is how the remaining fields get skipped. A key that
  // is present with a JSON null counts as found, so it fails the caller's type check even when the
  // field is optional.
  const json* Find(const char* name, Need need) {
    if (failed()) return nullptr;
    auto it = in_.find(name);
    if (it == in_.end()) {
      if (need == Need::Required) Fail(name, "is missing");
      return nullptr;
    }
    return &*it;
  }
  // Unsigned values are compared as unsigned first, because a huge one read as int64_t could wrap:
  // 18446744073709551615 would turn into -1. This needs hi to be 0 or more. Numbers with a
  // fraction or exponent, even 5.0, are stored as floating point and refused.
  static bool IntIn(const json& j, int lo, int hi, int& out) {
    if (j.is_number_unsigned()) {
      auto v = j.get<uint64_t>();
      if (v > static_cast<uint64_t>(hi) || (lo > 0 && v < static_cast<uint64_t>(lo))) return false;
      out = static_cast<int>(v);
      return true;
    }
    if (!j.is_number_integer()) return false;
    auto v = j.get<int64_t>();
    if (v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
  }
  static std::string RangeText(int lo, int hi) {
    return lo == hi ? "must be " + std::to_string(lo)
                    : "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  }
  bool TextOf(const char* name, const json& j, std::string& out) {
    if (!j.is_string()) {
      Fail(name, "must be text");
      return false;
    }
    // The limit counts bytes, not characters, and is checked before the text is copied.
    if (j.get_ref<const std::string&>().size() > kMaxTextBytes) {
      Fail(name, "is longer than " + std::to_string(kMaxTextBytes) + " bytes");
      return false;
    }
    out = j.get<std::string>();
    return true;
  }
  void Fail(const std::string& name, std::string reason) {
    // Keeps the first failure, so the report names the field where reading went wrong.
    if (failed()) return;
    error_.kind = DecodeError::Kind::BadField;
    error_.field = prefix_ + name;
    error_.reason = std::move(reason);
  }

  const json& in_;
  DecodeError& error_;
  std::string prefix_;
};

}  // namespace

// Builds one complete message: the fields are visited by a Writer and the newline that LineReader
// splits on is added. The type is set first, so a field also called "type" would replace it.
std::string EncodeFields(std::string_view type, const std::function<void(FieldVisitor&)>& fields) {
  json out = json::object();
  out["type"] = type;
  Writer w(out);
  fields(w);
  std::string line = Dump(out);
  line += '\n';
  return line;
}

// For a bad field the message type leads when it is known: type "x", field "y" and reason "is
// missing" give "x: y is missing".
std::string DecodeError::Describe() const {
  switch (kind) {
    case Kind::None: return "";
    case Kind::NotJson: return "not JSON";
    case Kind::BadMessage: return reason;
    case Kind::UnknownType: return "unknown message " + type;
    case Kind::BadField: return (type.empty() ? "" : type + ": ") + field + " " + reason;
  }
  return reason;
}

Error ErrorFor(const DecodeError& error) {
  Error e;
  e.message = error.Describe();
  if (!error.field.empty()) e.field = error.field;
  return e;
}

// Holds the parsed document behind a pointer that ParsedLine creates in its constructor and
// deletes in its destructor.
struct ParsedLine::Json {
  json value;
};

ParsedLine::ParsedLine() : json_(new Json) {}
ParsedLine::~ParsedLine() { delete json_; }

// Checks only the envelope: valid JSON, an object, and a text "type". The fields are left to Read,
// which must come after a successful Parse. Parsing is asked not to throw, so bad text comes back
// as a discarded value.
bool ParsedLine::Parse(std::string_view line, DecodeError& error) {
  json_->value = json::parse(line.begin(), line.end(), nullptr, false);
  if (json_->value.is_discarded()) {
    error.kind = DecodeError::Kind::NotJson;
    error.reason = "not JSON";
    return false;
  }
  if (!json_->value.is_object()) {
    error.kind = DecodeError::Kind::BadMessage;
    error.reason = "a message is a JSON object";
    return false;
  }
  auto it = json_->value.find("type");
  if (it == json_->value.end() || !it->is_string()) {
    error.kind = DecodeError::Kind::BadField;
    error.field = "type";
    error.reason = "must be the message's name";
    return false;
  }
  type_ = it->get<std::string>();
  // Bounds how much of a peer's text an error can quote. The cut may split a UTF-8 character,
  // which Dump then replaces.
  if (type_.size() > 64) type_.resize(64);
  // Set on success too, so that errors found later by Read with the same object name the message.
  error.type = type_;
  return true;
}

// The error must arrive with kind None, otherwise the reader skips every field and the result is
// false. On false, fields visited before the failure may already be filled in.
bool ParsedLine::Read(const std::function<void(FieldVisitor&)>& fields, DecodeError& error) const {
  Reader r(json_->value, error);
  try {
    fields(r);
  } catch (const std::exception& e) {  // never expected: the reader checks before it takes
    error.kind = DecodeError::Kind::BadMessage;
    error.reason = e.what();
  }
  return !r.failed() && error.kind == DecodeError::Kind::None;
}

// Makes text printable without letting control codes through. Control bytes become caret pairs
// (0x1B gives ^[, 0x7F gives ^?, a newline ^J), well-formed UTF-8 passes, and other bytes are
// shown in hex, 0xFF as <FF>.
std::string Visible(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      out += '^';
      out += static_cast<char>(b ^ 0x40);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    std::size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    // The length test keeps the reads of following bytes inside the text. Zeroing len on a bad
    // continuation byte also ends the loop.
    if (len && i + len <= text.size()) {
      for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 0;
    } else {
      len = 0;
    }
    if (len == 3) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0)) len = 0;  // overlong, surrogate
    } else if (len == 4) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90)) len = 0;  // overlong, past U+10FFFF
    }
    if (!len) {
      out += '<';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 15];
      out += '>';
      // Only the one bad byte is consumed, so reading resumes at the next: E2 41 comes out as
      // <E2>A.
      ++i;
      continue;
    }
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    // These are well formed but still act as controls on some terminals, so C2 85 is shown as
    // <U+0085>.
    if (len == 2 && b == 0xC2 && b1 < 0xA0) {  // U+0080 to U+009F: C1 controls
      out += "<U+00";
      out += kHexDigits[b1 >> 4];
      out += kHexDigits[b1 & 15];
      out += '>';
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Low byte first on any host: the sample -2 is 0xFFFE and becomes the bytes FE FF. BytesToSamples
// reverses this.
std::string SampleBytes(const int16_t* samples, std::size_t n) {
  std::string bytes(n * 2, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    uint16_t v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return bytes;
}

// Rounds down to whole samples, so a last odd byte is ignored: five bytes give two samples.
std::vector<int16_t> BytesToSamples(std::string_view bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return samples;
}

}  // namespace zk::host::console

// zelkoran-tune: writes the door's page-alert tune, a short HSC-Tracker song
// of our own (eight bars in A minor: a lead, a bass line, three chord voices,
// a kick and a hat), that loops after about fourteen seconds.
//
//   zelkoran-tune OUT.hsc
//   zelkoran-tune --help      (the usage, on standard output)
//
// The HSC-Tracker file: 128 instruments of 12 bytes, an order list of 51
// bytes (pattern numbers, FFh ends the song and starts it again), then the
// patterns, each 64 rows of 9 channels of 2 bytes (note, effect). A note
// byte of 0 plays nothing, 7Fh keys the channel off, and n from 1 to 96
// plays tone n-1: octave (n-1)/12 as the FM block, the semitone (n-1)%12 as
// the F-number of the player's table, which starts on C sharp. Each channel
// starts on the instrument of its own number.
//
// Exit status 0 when the file was written, 2 on a usage error, 1 when the
// file could not be written.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kInstruments = 128;
constexpr int kInstrumentBytes = 12;
constexpr int kOrderBytes = 51;
constexpr int kRows = 64;
constexpr int kChannels = 9;
constexpr int kPatternBytes = kRows * kChannels * 2;
constexpr uint8_t kOrderEnd = 0xFF;
constexpr uint8_t kKeyOff = 0x7F;
constexpr uint8_t kEffectSpeed = 0xF0;  // F<n>: n+1 ticks a row

// One FM voice as the song file stores it: the register bytes of the
// carrier and modulator operators and the channel's feedback/connection.
struct Voice {
  uint8_t carChar, modChar;        // 20h: tremolo, vibrato, sustain, KSR, multiple
  uint8_t carLevel, modLevel;      // 40h: key scaling, total level (0 loudest)
  uint8_t carAttack, modAttack;    // 60h: attack, decay
  uint8_t carSustain, modSustain;  // 80h: sustain level, release
  uint8_t feedback;                // C0h: feedback, connection (1 = additive)
  uint8_t carWave, modWave;        // E0h: wave select
};

constexpr Voice kLead{0x21, 0x22, 0x06, 0x1C, 0xF2, 0xF3, 0x35, 0x46, 0x0A, 0x00, 0x01};
constexpr Voice kBass{0x21, 0x21, 0x04, 0x16, 0xF4, 0xF5, 0x36, 0x58, 0x0C, 0x00, 0x00};
constexpr Voice kPad{0x21, 0x22, 0x1A, 0x20, 0x72, 0x72, 0x13, 0x14, 0x01, 0x00, 0x00};
constexpr Voice kKick{0x00, 0x00, 0x00, 0x0A, 0xF6, 0xF8, 0xF7, 0xF8, 0x08, 0x00, 0x00};
constexpr Voice kHat{0x0C, 0x0F, 0x0C, 0x00, 0xF9, 0xF9, 0xF9, 0xF9, 0x0E, 0x00, 0x00};

// A part of the arrangement: its channel, its voice, the rows each step of
// its text lasts and the text itself, one token a step: a note name with
// its octave ("A4", "C#5", "Bb3"), "-" to let the note ring, "." to key off.
struct Part {
  int channel;
  const Voice* voice;
  int rowsPerStep;
  const char* steps;
};

// Eight bars of sixteen rows: Am F C G | Am F G E.
constexpr Part kParts[] = {
    {0, &kLead, 2,
     "A4 C5 E5 A5 G5 -  E5 -   F5 -  E5 C5 A4 -  C5 -   E5 -  G5 -  C6 -  B5 G5  D5 -  B4 -  G4 -  .  - "
     "A4 C5 E5 A5 G5 -  E5 G5  A5 -  G5 F5 E5 -  C5 -   D5 E5 F5 -  E5 D5 B4 -   G#4 - B4 -  E5 -  .  - "},
    {1, &kBass, 2,
     "A2 .  A3 .  A2 A2 E2 G2  F2 .  F3 .  F2 F2 C3 E3  C3 .  C4 .  C3 C3 G2 B2  G2 .  G3 .  G2 G2 D3 B2 "
     "A2 .  A3 .  A2 A2 E2 G2  F2 .  F3 .  F2 F2 C3 A2  G2 .  G3 .  G2 G2 D3 B2  E2 .  E3 .  E2 E2 G#2 B2"},
    {2, &kPad, 16, "A3 F3 G3 G3 A3 A3 B3 G#3"},
    {3, &kPad, 16, "C4 A3 C4 B3 C4 C4 D4 B3"},
    {4, &kPad, 16, "E4 C4 E4 D4 E4 F4 G4 E4"},
    {5, &kKick, 4,
     "C2 . C2 . C2 . C2 . C2 . C2 . C2 . C2 C2 "
     "C2 . C2 . C2 . C2 . C2 . C2 . C2 C2 C2 C2"},
    {6, &kHat, 2,
     "- C7 - C7 - C7 - C7  - C7 - C7 - C7 - C7  - C7 - C7 - C7 - C7  - C7 - C7 - C7 C7 C7 "
     "- C7 - C7 - C7 - C7  - C7 - C7 - C7 - C7  - C7 - C7 - C7 - C7  - C7 - C7 C7 C7 C7 C7"},
};
constexpr int kPatterns = 2;
constexpr uint8_t kSpeed = 1;  // F1: two ticks a row, about 9 rows a second

// The note byte of a name such as "C#5": scientific octave numbering, so that
// A4 sounds at 440 Hz (the table's first entry is C sharp of the block).
int NoteByte(std::string_view name) {
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return -1;
  int semitone = kSemitone[name[0] - 'A'];
  std::size_t i = 1;
  if (name[i] == '#' || name[i] == 'b') {
    semitone += name[i] == '#' ? 1 : -1;
    ++i;
  }
  if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') return -1;
  // Semitones above C0 are tones above the table's C sharp plus one, which
  // is the note byte itself.
  int n = (name[i] - '0') * 12 + semitone;
  return n >= 1 && n <= 96 ? n : -1;
}

struct Song {
  std::array<uint8_t, kInstruments * kInstrumentBytes> instruments{};
  std::array<uint8_t, kOrderBytes> orders{};
  std::vector<uint8_t> patterns;

  Song() : patterns(kPatterns * kPatternBytes) { orders.fill(kOrderEnd); }

  void SetVoice(int n, const Voice& v) {
    uint8_t* p = &instruments[n * kInstrumentBytes];
    const uint8_t bytes[kInstrumentBytes] = {v.carChar,   v.modChar,   v.carLevel,   v.modLevel,
                                             v.carAttack, v.modAttack, v.carSustain, v.modSustain,
                                             v.feedback,  v.carWave,   v.modWave,    0};
    std::memcpy(p, bytes, kInstrumentBytes);
  }
  uint8_t* Cell(int row, int channel) {  // row counted across the patterns
    return &patterns[(row / kRows) * kPatternBytes + ((row % kRows) * kChannels + channel) * 2];
  }

  bool Write(const char* path) const {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(instruments.data(), 1, instruments.size(), f) == instruments.size() &&
              std::fwrite(orders.data(), 1, orders.size(), f) == orders.size() &&
              std::fwrite(patterns.data(), 1, patterns.size(), f) == patterns.size();
    return std::fclose(f) == 0 && ok;
  }
};

// Lays out one part; false (with a message) on a bad token or a part that
// does not fill the song exactly.
bool LayOut(Song& song, const Part& part) {
  int row = 0;
  std::string_view text(part.steps);
  while (!text.empty()) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    std::size_t end = text.find(' ');
    std::string_view token = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    if (row >= kPatterns * kRows) {
      std::fprintf(stderr, "zelkoran-tune: channel %d runs past the song\n", part.channel);
      return false;
    }
    uint8_t* cell = song.Cell(row, part.channel);
    if (token == ".") {
      cell[0] = kKeyOff;
    } else if (token != "-") {
      int n = NoteByte(token);
      if (n < 0) {
        std::fprintf(stderr, "zelkoran-tune: bad note \"%.*s\" on channel %d\n",
                     static_cast<int>(token.size()), token.data(), part.channel);
        return false;
      }
      cell[0] = static_cast<uint8_t>(n);
    }
    row += part.rowsPerStep;
  }
  if (row != kPatterns * kRows) {
    std::fprintf(stderr, "zelkoran-tune: channel %d fills %d of %d rows\n", part.channel, row,
                 kPatterns * kRows);
    return false;
  }
  return true;
}

constexpr const char* kUsage = "usage: zelkoran-tune OUT.hsc\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view arg = argc == 2 ? argv[1] : "";
  if (arg == "--help" || arg == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A file name that looks like an option is a mistake, not a name.
  if (argc != 2 || arg.empty() || arg.front() == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Song song;
  for (const Part& part : kParts) {
    song.SetVoice(part.channel, *part.voice);
    if (!LayOut(song, part)) return 1;
  }
  // The tempo, on the channel that has no part.
  song.Cell(0, 8)[1] = kEffectSpeed | kSpeed;
  for (int p = 0; p < kPatterns; ++p) song.orders[p] = static_cast<uint8_t>(p);
  if (!song.Write(argv[1])) {
    std::fprintf(stderr, "zelkoran-tune: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

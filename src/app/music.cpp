#include "app/music.h"

#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/opl.h>
#include <binstr.h>

#include <array>
#include <string>

#include "app/run.h"

namespace zk {

namespace {

// The card as the player sees it: every register write goes out through
// the index and data ports.
class PortOpl : public Copl {
 public:
  explicit PortOpl(pc::Pc& machine) : pc_(machine) { currType = TYPE_OPL2; }
  void write(int reg, int val) override {
    pc_.Out(pc::kAdlibIndexPort, static_cast<uint8_t>(reg));
    pc_.Out(pc::kAdlibDataPort, static_cast<uint8_t>(val));
  }
  // A reset of the chip: every register 01h..F5h to 0.
  void init() override {
    for (int reg = kFirstRegister; reg <= kLastRegister; ++reg) write(reg, 0);
  }

 private:
  static constexpr int kFirstRegister = 0x01;
  static constexpr int kLastRegister = 0xF5;
  pc::Pc& pc_;
};

// The player reads the song through a file provider; this one hands it the
// copy already held in memory, whatever name it asks for.
class HeldSong : public CFileProvider {
 public:
  HeldSong(uint8_t* data, uint16_t size) : data_(data), size_(size) {}
  binistream* open(std::string) const override { return new binisstream(data_, size_); }
  void close(binistream* f) const override { delete f; }

 private:
  uint8_t* data_;
  uint16_t size_;
};

// The name the player is given: it checks the extension.
constexpr char kPlayerFileName[] = "song.hsc";

// The song file: instruments, the order list, then whole patterns.
constexpr std::size_t kInstrumentBytes = 128 * 12;
constexpr std::size_t kOrderBytes = 51;
constexpr std::size_t kSongHeaderBytes = kInstrumentBytes + kOrderBytes;
constexpr std::size_t kPatternBytes = 64 * 9 * 2;
constexpr std::size_t kMaxPatterns = 50;
constexpr std::size_t kMaxSongFileBytes = kSongHeaderBytes + kMaxPatterns * kPatternBytes;
constexpr uint8_t kFirstOrderJump = 0x80;  // 80h-B1h: go on at order position n-80h
constexpr uint8_t kFirstOrderEnd = 0xB2;   // B2h-FFh: the end; the song starts again
constexpr uint8_t kOrderEnd = 0xFF;
constexpr uint8_t kOrderNumberMask = 0x7F;  // a pattern's number, or a jump's target
constexpr uint8_t kLastOrderNumber = 0x31;

// The player walks the order list from its first entry: a pattern number
// plays that pattern and moves on to the next entry (after the fiftieth it
// comes back to the first; the 51st byte is never read); 80h-B1h jumps to
// entry n-80h; B2h and above end the song, which starts again. The entry a
// jump lands on, and the first entry when the song starts again, are taken
// as pattern numbers whatever they hold.
constexpr std::size_t kPlayedOrders = 50;

// Whether every pattern number the player reaches on its walk through the
// order list names one of the file's patterns (it would read past its
// patterns for one that does not). Entries it never reaches, such as those
// after the end, may hold anything.
bool WalkReachesOnlyPatterns(const uint8_t* orders, std::size_t patterns) {
  auto isPattern = [patterns](uint8_t entry) { return entry < patterns; };
  auto next = [](std::size_t pos) { return (pos + 1) % kPlayedOrders; };
  std::array<bool, kPlayedOrders> walked{};
  // pos: the entry the player reads next as an order (pattern, jump or end).
  for (std::size_t pos = 0; !walked[pos];) {
    walked[pos] = true;
    const uint8_t e = orders[pos];
    if (e >= kFirstOrderEnd) {
      if (!isPattern(orders[0])) return false;
      pos = next(0);
    } else if (e >= kFirstOrderJump) {
      const std::size_t target = e - kFirstOrderJump;
      if (!isPattern(orders[target])) return false;
      pos = next(target);
    } else {
      if (!isPattern(e)) return false;
      pos = next(pos);
    }
  }
  return true;
}

// Whether the player can play the song: it reads no file of more than 50
// patterns, and its walk reaches only the file's patterns, both through the
// order list as the file holds it and as the player's loader corrects it:
// the loader makes an end of every entry whose number (a jump's too, by
// its low seven bits) is above 31h or names no pattern of the file, so that
// a jump can turn into an end that starts the song again on a first entry
// that is no pattern.
bool PlayableSong(const uint8_t* data, std::size_t size) {
  if (size < kSongHeaderBytes + kPatternBytes || size > kMaxSongFileBytes) return false;
  const std::size_t patterns = (size - kSongHeaderBytes) / kPatternBytes;
  const uint8_t* orders = data + kInstrumentBytes;
  std::array<uint8_t, kOrderBytes> loaded;
  for (std::size_t i = 0; i < kOrderBytes; ++i) {
    const std::size_t number = orders[i] & kOrderNumberMask;
    loaded[i] = number > kLastOrderNumber || number >= patterns ? kOrderEnd : orders[i];
  }
  return WalkReachesOnlyPatterns(orders, patterns) && WalkReachesOnlyPatterns(loaded.data(), patterns);
}

// Operator register offsets of the nine channels (modulator; carrier +3).
constexpr uint8_t kOperatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t kCarrierOffset = 3;
constexpr uint8_t kRegLevel = 0x40;     // key scaling and total level of an operator
constexpr uint8_t kRegKeyBlock = 0xB0;  // key on, block and F-number high bits of a channel
constexpr uint8_t kRegRhythm = 0xBD;    // depth, rhythm mode and drum keys
constexpr uint8_t kSilentLevel = 0x3F;  // total level: fully attenuated
constexpr uint8_t kRegRelease = 0x80;   // sustain level and release rate of an operator
constexpr uint8_t kFastRelease = 0xFF;  // lowest sustain, fastest release

}  // namespace

struct MusicComponent::Player {
  explicit Player(pc::Pc& machine) : opl(machine), hsc(&opl) {}
  PortOpl opl;
  ChscPlayer hsc;
};

namespace {

void PlayTick(MusicComponent& m) {
  m.player->hsc.update();  // the song starts again by itself after its end
  ++m.ticksPlayed;
}

// The timer hook, run at each PC timer tick while a song plays.
void TimerHook(void* ctx) {
  auto& m = *static_cast<MusicComponent*>(ctx);
  if (m.polling) {
    m.tickPending = true;
  } else if (m.playing) {
    PlayTick(m);
  }
  if (m.chaining) m.machine->CallVector(m.oldTimer);
}

pc::Isr HookOf(MusicComponent& m) {
  return pc::Isr{TimerHook, &m};
}

// Keys every channel off with the fastest release and turns every operator
// down, so that nothing rings on.
void SilenceCard(pc::Pc& machine) {
  auto out = [&machine](uint8_t reg, uint8_t val) {
    machine.Out(pc::kAdlibIndexPort, reg);
    machine.Out(pc::kAdlibDataPort, val);
  };
  for (uint8_t ch = 0; ch < 9; ++ch) {
    out(static_cast<uint8_t>(kRegRelease + kOperatorOffset[ch]), kFastRelease);
    out(static_cast<uint8_t>(kRegRelease + kOperatorOffset[ch] + kCarrierOffset), kFastRelease);
    out(static_cast<uint8_t>(kRegKeyBlock + ch), 0);
    out(static_cast<uint8_t>(kRegLevel + kOperatorOffset[ch]), kSilentLevel);
    out(static_cast<uint8_t>(kRegLevel + kOperatorOffset[ch] + kCarrierOffset), kSilentLevel);
  }
  out(kRegRhythm, 0);
}

void ReleaseSong(MusicComponent& m) {
  if (m.songData) m.machine->FreeMem(m.songData, m.songSize);
  m.songData = nullptr;
  m.songSize = 0;
}

}  // namespace

MusicComponent::MusicComponent() = default;

MusicComponent::~MusicComponent() {
  if (!machine) return;
  if (playing) machine->SetIntVec(pc::kTimerVector, oldTimer);
  ReleaseSong(*this);
}

bool LoadMusic(Run& r, const Text& name) {
  MusicComponent& m = r.pager.Music;
  FreeMusic(r);
  pc::DosFiles& dos = r.pc.dos();
  uint16_t handle = 0;
  // Read access is all a song needs, so a read-only file plays too.
  if (dos.Open(name.view(), pc::kOpenRead, handle) != pc::kDosOk) return false;

  uint64_t size = 0;
  bool ok = dos.Seek(handle, 0, pc::kSeekEnd, size) == pc::kDosOk && size > 0 && size <= kMaxSongBytes &&
            size <= r.pc.MaxAvail();
  auto* data = ok ? static_cast<uint8_t*>(r.pc.GetMem(static_cast<uint32_t>(size))) : nullptr;
  ok = data != nullptr;
  if (ok) {
    uint64_t pos = 0;
    std::size_t got = 0;
    ok = dos.Seek(handle, 0, pc::kSeekStart, pos) == pc::kDosOk &&
         dos.Read(handle, data, size, got) == pc::kDosOk && got == size;
  }
  dos.Close(handle);
  ok = ok && PlayableSong(data, static_cast<std::size_t>(size));
  if (!ok) {
    if (data) r.pc.FreeMem(data, static_cast<uint32_t>(size));
    return false;
  }
  m.machine = &r.pc;
  m.songData = data;
  m.songSize = static_cast<uint16_t>(size);
  return true;
}

void SetMusicOptions(Run& r, bool polling, bool chaining) {
  MusicComponent& m = r.pager.Music;
  const pc::InterruptsOff off(r.pc);
  m.polling = polling;
  m.chaining = chaining;
}

void StartMusic(Run& r) {
  MusicComponent& m = r.pager.Music;
  if (!m.songData) return;
  StopMusic(r);
  auto player = std::make_unique<MusicComponent::Player>(r.pc);
  HeldSong song(m.songData, m.songSize);
  if (!player->hsc.load(kPlayerFileName, song)) return;
  player->hsc.rewind(0);  // resets the card and sets up the channels
  m.player = std::move(player);
  m.ticksPlayed = 0;

  const pc::InterruptsOff off(r.pc);
  m.oldTimer = r.pc.GetIntVec(pc::kTimerVector);
  r.pc.SetIntVec(pc::kTimerVector, HookOf(m));
  m.tickPending = false;
  m.playing = true;
}

void PollMusic(Run& r) {
  MusicComponent& m = r.pager.Music;
  if (!m.playing) return;
  bool due = false;
  {
    const pc::InterruptsOff off(r.pc);
    due = m.tickPending;
    m.tickPending = false;
  }
  if (due) PlayTick(m);
}

void StopMusic(Run& r) {
  MusicComponent& m = r.pager.Music;
  if (!m.playing) return;
  {
    const pc::InterruptsOff off(r.pc);
    r.pc.SetIntVec(pc::kTimerVector, m.oldTimer);
    m.oldTimer = {};
    m.playing = false;
    m.tickPending = false;
  }
  SilenceCard(r.pc);
  m.player.reset();
}

void FreeMusic(Run& r) {
  MusicComponent& m = r.pager.Music;
  if (!m.songData) return;
  StopMusic(r);
  ReleaseSong(m);
}

}  // namespace zk

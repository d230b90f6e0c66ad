#include "app/sysop_page.h"

#include "app/music.h"
#include "term/colour_codes.h"
#include "term/key_loop.h"
#include "term/line_input.h"
#include "term/output.h"

namespace zk {

namespace {

constexpr const char* kReasonPrompt = "@X16Reason to page sysop: [";
constexpr const char* kYellPrompt = "@X16Yelling for the sysop [";
constexpr const char* kFieldEnd = "]";
constexpr const char* kDefaultColour = "@X07";
constexpr uint8_t kFieldWidth = 55;  // the reason's length and the alert's steps
constexpr char kBarChar = static_cast<char>(219);  // the full block of code page 437
constexpr uint8_t kAnswerKey = ' ';
constexpr int kPollsPerStep = 100;  // music alert: polls of the song per bar character
constexpr unsigned kPollWaitMs = 5;
constexpr unsigned kBeepHz = 100;  // speaker alert: a beep and a pause per bar character
constexpr unsigned kBeepMs = 60;
constexpr unsigned kBeepPauseMs = 60;
constexpr const char* kMusicParam = "1";
constexpr int kMusicParamIndex = 3;

// A bracketed field of blanks after the prompt, the cursor on its first blank.
void ShowField(Run& r, const char* prompt) {
  Text field = Text(prompt);
  for (uint8_t i = 0; i < kFieldWidth; ++i) field += ' ';
  field += std::string_view(kFieldEnd);
  PrintColour(r, field);
  for (uint8_t i = 0; i <= kFieldWidth; ++i) Print(r, "\b");
}

// A local key, when one waits, into the answer key. The caller's keys stay
// in the port's receive ring.
void TakeLocalKey(Run& r, uint8_t& answer) {
  if (r.pc.KeyPressed()) answer = r.pc.ReadKey();
}

// The song stops and is let go however the alert ends, also when a lost
// caller ends the run inside it.
struct SongHeld {
  Run& r;
  ~SongHeld() { FreeMusic(r); }
};

// Each wait of the alert is followed by the key loop's carrier test: a
// caller who hangs up (or a hang-up signal) ends the run at once, as a
// carrier loss, rather than when the alert is over.
void AlertWait(Run& r, unsigned ms) {
  r.pc.Delay(ms);
  CheckCarrier(r);
}

uint8_t MusicAlert(Run& r) {
  uint8_t answer = 0;
  SongHeld song{r};
  SetMusicOptions(r, true, true);
  StartMusic(r);
  for (int step = 1; step <= kFieldWidth && answer != kAnswerKey; ++step) {
    Print(r, Text::Char(kBarChar));
    for (int i = 0; i < kPollsPerStep; ++i) {
      PollMusic(r);
      AlertWait(r, kPollWaitMs);
    }
    TakeLocalKey(r, answer);
  }
  StopMusic(r);
  return answer;
}

uint8_t SpeakerAlert(Run& r) {
  uint8_t answer = 0;
  for (int step = 1; step <= kFieldWidth && answer != kAnswerKey; ++step) {
    Print(r, Text::Char(kBarChar));
    r.pc.Sound(kBeepHz);
    AlertWait(r, kBeepMs);
    r.pc.NoSound();
    AlertWait(r, kBeepPauseMs);
    TakeLocalKey(r, answer);
  }
  return answer;
}

}  // namespace

bool PageSysop(Run& r) {
  // The sysop has said he cannot be paged: no field, no alert. The sysop's
  // Alt-C works on DoorInfo and does not change this copy.
  if (!r.pager.PagerInfo.SysopAvailableOn()) return false;

  ShowField(r, kReasonPrompt);
  // The reason is shown to both sides and told to the sysop's consoles,
  // not kept.
  const Text reason = ReadField(r, kFieldWidth);
  PrintColourLn(r, kDefaultColour);

  // The alert does not run the key loop: time and the sysop's function keys
  // wait for the next GetKey; only the local space bar answers. The carrier
  // is looked at throughout.
  ShowField(r, kYellPrompt);
  const bool music = r.pc.ParamStr(kMusicParamIndex) == kMusicParam && LoadMusic(r, r.door.Files.song);
  const std::string caller(r.pager.PagerInfo.UserName().view());
  const int alertMs = kFieldWidth * (music ? kPollsPerStep * kPollWaitMs : kBeepMs + kBeepPauseMs);
  pc::RunEventScope page(
      r.events, {pc::RunEvent::Kind::PageStarted, caller, std::string(reason.view()), (alertMs + 999) / 1000},
      pc::RunEvent::Kind::PageUnanswered);
  pc::Tracer& trace = r.pc.trace();
  const int64_t startedNs = r.pc.clock().NowNs();
  if (trace.on(pc::kTracePage))
    trace.Linef(pc::kTracePage, "page started by %s (%s, %d s): %s", trace.Shown(caller).c_str(),
                music ? "the song" : "the speaker", (alertMs + 999) / 1000, trace.Shown(reason.view()).c_str());
  const uint8_t answer = music ? MusicAlert(r) : SpeakerAlert(r);
  PrintColourLn(r, kDefaultColour);
  const bool answered = answer == kAnswerKey;
  if (trace.on(pc::kTracePage)) {
    const double seconds = static_cast<double>(r.pc.clock().NowNs() - startedNs) / 1e9;
    if (answered) trace.Linef(pc::kTracePage, "page answered after %.1f s", seconds);
    else trace.Linef(pc::kTracePage, "page unanswered after %.1f s", seconds);
  }
  if (answered) page.set_end(pc::RunEvent::Kind::PageAnswered);
  page.end().waitedSeconds = static_cast<int>((r.pc.clock().NowNs() - startedNs + 500'000'000) / 1'000'000'000);
  return answered;
}

}  // namespace zk

/*
 * Checks how the bytes a terminal sends become 16-bit key words, with the scan code in the high
 * byte and the character in the low byte, as the PC BIOS gives them. The table tests run each byte
 * string through a fresh decoder by way of Check and Decode and compare the whole list of keys, so
 * a stray extra key fails as well. The last test drives one decoder by hand with chosen times,
 * because only the clock tells a lone Esc from the start of a sequence.
 */
#include "host/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_names.h"

namespace zk::host {
namespace {

// The decoder's times are in nanoseconds; this lets the tests state them in milliseconds.
constexpr int64_t kMs = 1'000'000;

// Feeds all bytes at one moment, then lets every time-out pass.
std::vector<uint16_t> Decode(const std::string& bytes, KeyFlavour flavour = KeyFlavour::Xterm) {
  KeyDecoder d(flavour);
  int64_t t = 1000 * kMs;
  for (char ch : bytes) d.Feed(static_cast<uint8_t>(ch), t);
  // Without this Poll an Esc at the end of the string would stay pending; with it, "\x1b" alone
  // gives 0x011B.
  d.Poll(t + 10'000 * kMs);
  std::vector<uint16_t> out;
  uint16_t w;
  while (d.TakeKey(w)) out.push_back(w);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;
};

void Check(const std::vector<Case>& cases, KeyFlavour flavour) {
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, flavour), c.keys) << c.name;
}

// Shift and Ctrl change the character but not the scan code: a, A and Ctrl-A are 0x1E61, 0x1E41
// and 0x1E01. DEL and BS both count as the Backspace key.
TEST(KeyDecoder, PlainKeysAndControls) {
  Check({
            {"a", "a", {0x1E61}},
            {"A", "A", {0x1E41}},
            {"digit", "1", {0x0231}},
            {"bang", "!", {0x0221}},
            {"space", " ", {0x3920}},
            {"tilde", "~", {0x297E}},
            {"enter", "\r", {0x1C0D}},
            {"backspace DEL", "\x7f", {0x0E08}},
            {"backspace BS", "\b", {0x0E08}},
            {"tab", "\t", {0x0F09}},
            {"ctrl-a", "\x01", {0x1E01}},
            {"ctrl-c", "\x03", {0x2E03}},
            {"ctrl-z", "\x1a", {0x2C1A}},
            {"lone esc", "\x1b", {0x011B}},
            {"two escs", "\x1b\x1b", {0x011B, 0x011B}},
            {"word", "hi", {0x2368, 0x1769}},
        },
        KeyFlavour::Xterm);
}

// Esc and a letter arriving together are one Alt key with a zero character: Alt-A is 0x1E00.
// Digits change their scan code too, from 0x0231 for 1 to 0x7800 for Alt-1. A control byte after
// Esc does not combine, so two keys come out.
TEST(KeyDecoder, AltLetters) {
  Check({
            {"alt-a", "\x1b" "a", {0x1E00}},
            {"alt-s", "\x1bs", {0x1F00}},
            {"alt-f", "\x1b" "f", {0x2100}},
            {"alt-c", "\x1b" "c", {0x2E00}},
            {"alt-q", "\x1bq", {0x1000}},
            {"alt-h", "\x1bh", {0x2300}},
            {"alt-x", "\x1bx", {0x2D00}},
            {"alt-shift-x", "\x1bX", {0x2D00}},
            {"alt-1", "\x1b" "1", {0x7800}},
            {"alt-0", "\x1b" "0", {0x8100}},
            {"alt-backspace", "\x1b\x7f", {0x0E00}},
            {"esc then ctrl-c", "\x1b\x03", {0x011B, 0x2E03}},
        },
        KeyFlavour::Xterm);
}

// The second parameter is one more than a sum of Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, and 7 is
// Ctrl with Alt, where Alt wins. F1 to F10 start at 0x3B, 0x54, 0x5E or 0x68 for plain, Shift,
// Ctrl and Alt: Shift-F10 is 0x54 + 9 = 0x5D. Shift leaves the arrow keys unchanged.
TEST(KeyDecoder, XtermAndTmuxSequences) {
  Check({
            {"F1 ss3", "\x1bOP", {0x3B00}},
            {"F4 ss3", "\x1bOS", {0x3E00}},
            {"F5", "\x1b[15~", {0x3F00}},
            {"F6", "\x1b[17~", {0x4000}},
            {"F10", "\x1b[21~", {0x4400}},
            {"F11", "\x1b[23~", {0x8500}},
            {"shift-F1", "\x1b[1;2P", {0x5400}},
            {"shift-F1 old", "\x1bO2P", {0x5400}},
            {"shift-F5", "\x1b[15;2~", {0x5800}},
            {"shift-F10", "\x1b[21;2~", {0x5D00}},
            {"ctrl-F1", "\x1b[1;5P", {0x5E00}},
            {"ctrl-F10", "\x1b[21;5~", {0x6700}},
            {"alt-F1", "\x1b[1;3P", {0x6800}},
            {"ctrl-alt-F1 is alt", "\x1b[1;7P", {0x6800}},
            {"up", "\x1b[A", {0x4800}},
            {"up app", "\x1bOA", {0x4800}},
            {"down", "\x1b[B", {0x5000}},
            {"left", "\x1b[D", {0x4B00}},
            {"right", "\x1b[C", {0x4D00}},
            {"shift-up", "\x1b[1;2A", {0x4800}},
            {"ctrl-left", "\x1b[1;5D", {0x7300}},
            {"alt-right", "\x1b[1;3C", {0x9D00}},
            {"home", "\x1b[H", {0x4700}},
            {"end", "\x1b[F", {0x4F00}},
            {"home ss3", "\x1bOH", {0x4700}},
            {"end ss3", "\x1bOF", {0x4F00}},
            {"home tmux", "\x1b[1~", {0x4700}},
            {"end tmux", "\x1b[4~", {0x4F00}},
            {"insert", "\x1b[2~", {0x5200}},
            {"delete", "\x1b[3~", {0x5300}},
            {"pgup", "\x1b[5~", {0x4900}},
            {"pgdn", "\x1b[6~", {0x5100}},
            {"ctrl-pgup", "\x1b[5;5~", {0x8400}},
            {"shift-tab", "\x1b[Z", {0x0F00}},
            {"keypad enter", "\x1bOM", {0x1C0D}},
            {"keypad 7", "\x1bOw", {0x4737}},
        },
        KeyFlavour::Xterm);
}

// The sysop's keys as an xterm sends them, by the names the trace gives them.
TEST(KeyDecoder, SysopKeysByName) {
  const std::pair<std::string, const char*> cases[] = {
      {"\x1bOP", "F1"},         {"\x1b[21~", "F10"},        {"\x1b[1;2R", "Shift-F3"},
      {"\x1b[21;5~", "Ctrl-F10"}, {"\x1bx", "Alt-X"},         {"\x1bh", "Alt-H"},
      {"\x1bq", "Alt-Q"},         {"\x1b[5~", "PgUp"},        {"\x1b[6~", "PgDn"},
      {"\x1b[1;3D", "Alt-Left"},  {"\x1b[1;5H", "Ctrl-Home"}, {"\x1b", "Esc"},
  };
  for (const auto& [bytes, name] : cases) {
    const std::vector<uint16_t> keys = Decode(bytes);
    // This stops the test before keys[0] is read from an empty list, and it also catches a
    // sequence that falls apart into several keys.
    ASSERT_EQ(keys.size(), 1u) << name;
    EXPECT_EQ(pc::KeyName(keys[0]), name);
  }
}

// The shifted function keys begin at code 25 and skip two numbers on the way to 34, so 28 is the
// third key and 34 the eighth. These forms are understood under the Xterm flavour.
TEST(KeyDecoder, LinuxConsoleSequences) {
  Check({
            {"F1", "\x1b[[A", {0x3B00}},
            {"F5", "\x1b[[E", {0x3F00}},
            {"shift-F1", "\x1b[25~", {0x5400}},
            {"shift-F3", "\x1b[28~", {0x5600}},
            {"shift-F8", "\x1b[34~", {0x5B00}},
            {"F12", "\x1b[24~", {0x8600}},
        },
        KeyFlavour::Xterm);
}

// The flavour is needed because the same codes name different keys: 25 with a tilde is Shift-F3
// here but Shift-F1 under Xterm, and 23 is Shift-F1 here but F11 there. The ending carries the
// modifier, $ for Shift and ^ for Ctrl. Code 23 with ^ is both, and Ctrl wins.
TEST(KeyDecoder, RxvtSequences) {
  Check({
            {"F1", "\x1b[11~", {0x3B00}},
            {"F4", "\x1b[14~", {0x3E00}},
            {"shift-F1", "\x1b[23~", {0x5400}},
            {"shift-F3", "\x1b[25~", {0x5600}},
            {"shift-F10", "\x1b[34~", {0x5D00}},
            {"shift form", "\x1b[23$", {0x5400}},
            {"ctrl-F1", "\x1b[11^", {0x5E00}},
            {"ctrl-F10", "\x1b[21^", {0x6700}},
            {"ctrl-shift-F1", "\x1b[23^", {0x5E00}},
            {"home", "\x1b[7~", {0x4700}},
            {"end", "\x1b[8~", {0x4F00}},
            {"shift-up", "\x1b[a", {0x4800}},
            {"ctrl-up", "\x1bOa", {0x8D00}},
            {"ctrl-left", "\x1bOd", {0x7300}},
            {"shift-insert", "\x1b[2$", {0x5200}},
        },
        KeyFlavour::Rxvt);
  // Outside rxvt the same suffix forms keep xterm's meaning of the code.
  EXPECT_EQ(Decode("\x1b[23$"), std::vector<uint16_t>{0x8700});
  EXPECT_EQ(KeyFlavourForTerm("rxvt-unicode-256color"), KeyFlavour::Rxvt);
  EXPECT_EQ(KeyFlavourForTerm("xterm-256color"), KeyFlavour::Xterm);
}

// A character outside ASCII has no scan code, so its word is just the CP437 byte: e acute is
// 0x0082. One without a CP437 byte gives no key. An Esc in the middle of a character drops the
// character but still begins its own sequence.
TEST(KeyDecoder, Utf8BecomesCodePage437) {
  Check({
            {"e acute", "\xC3\xA9", {0x0082}},
            {"box corner", "\xE2\x95\x94", {0x00C9}},
            {"euro dropped", "\xE2\x82\xAC" "a", {0x1E61}},
            {"emoji dropped", "\xF0\x9F\x98\x80", {}},
            {"cut by esc", "\xC3\x1bx", {0x2D00}},
        },
        KeyFlavour::Xterm);
}

// Dropping runs through the final byte, so none of a sequence's parameters turn up as typed keys:
// after 100 digits and a tilde only the b is left. The $ in the mode report does not end it, or
// the y would come out. Enter or Esc inside a sequence abandons it and keeps its own meaning.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  Check({
            {"unknown tilde code", "\x1b[99~" "a", {0x1E61}},
            {"device attributes reply", "\x1b[?1;2c", {}},
            {"paste start", "\x1b[200~x", {0x2D78}},
            {"focus in", "\x1b[I", {}},
            {"mode report", "\x1b[?1;2$y", {}},
            {"unknown ss3", "\x1bOZ", {}},
            {"huge parameter", "\x1b[99999999999~", {}},
            {"too long", "\x1b[" + std::string(100, '1') + "~" "b", {0x3062}},
            {"cut by enter", "\x1b[1;\r", {0x1C0D}},
            {"cut by esc", "\x1b[1\x1b[A", {0x4800}},
            {"bare csi P", "\x1b[P", {}},
        },
        KeyFlavour::Xterm);
}

TEST(KeyDecoder, LoneEscIsToldByTheTimeOut) {
  KeyDecoder d;
  uint16_t w;
  d.Feed(0x1B, 0);
  // The Esc was fed at time 0, so the due moment equals the time-out itself. One nanosecond
  // earlier, Poll must still hold it back.
  EXPECT_EQ(d.NextDueNs(), KeyDecoder::kEscTimeoutNs);
  d.Poll(KeyDecoder::kEscTimeoutNs - 1);
  EXPECT_FALSE(d.HasKeys());
  // A letter soon after is Alt-letter; one after the pause is Esc and then the letter.
  d.Feed('x', 10 * kMs);
  ASSERT_TRUE(d.TakeKey(w));
  EXPECT_EQ(w, 0x2D00);
  d.Feed(0x1B, 100 * kMs);
  // No Poll runs in these 51 ms, so Feed itself must settle the overdue Esc before it takes the x.
  d.Feed('x', 151 * kMs);
  ASSERT_TRUE(d.TakeKey(w));
  EXPECT_EQ(w, 0x011B);
  ASSERT_TRUE(d.TakeKey(w));
  EXPECT_EQ(w, 0x2D78);
  // INT64_MAX means that nothing is pending and no Poll is due.
  EXPECT_EQ(d.NextDueNs(), INT64_MAX);

  // "Esc [" alone was Alt-[ typed; a longer sequence that stalls is dropped.
  d.Feed(0x1B, 200 * kMs);
  d.Feed('[', 200 * kMs);
  d.Poll(260 * kMs);
  ASSERT_TRUE(d.TakeKey(w));
  EXPECT_EQ(w, 0x1A00);
  d.Feed(0x1B, 300 * kMs);
  d.Feed('[', 300 * kMs);
  d.Feed('1', 300 * kMs);
  // A sequence past "Esc [" waits longer than a lone Esc: 100 ms on it gives no key but is still
  // open, so 5 and ~ at 500 ms complete Esc [15~, which is F5.
  d.Poll(400 * kMs);
  EXPECT_FALSE(d.HasKeys());
  d.Feed('5', 500 * kMs);  // late bytes still belong to it
  d.Feed('~', 500 * kMs);
  ASSERT_TRUE(d.TakeKey(w));
  EXPECT_EQ(w, 0x3F00);
  d.Feed(0x1B, 600 * kMs);
  d.Feed('[', 600 * kMs);
  d.Feed('1', 600 * kMs);
  // Polling exactly at the limit is enough to drop the sequence, so the 5 that follows is the
  // plain digit key, scan code 0x06 with character 0x35.
  d.Poll(600 * kMs + KeyDecoder::kSequenceTimeoutNs);
  d.Feed('5', 1700 * kMs);
  EXPECT_TRUE(d.TakeKey(w));
  EXPECT_EQ(w, 0x0635);  // typed afresh after the stalled sequence was dropped
}

}  // namespace
}  // namespace zk::host

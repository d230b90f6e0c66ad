/*
 * Checks the naming of key words and the way back from a name to an extended key. A table pins
 * single names, then a sweep over all 256 scan codes shows that the names of extended keys are
 * unique and convert back to the same word.
 */
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/bios.h"

namespace zk::pc {
namespace {

// Scan code 1Eh appears with two characters and gets two names, "a" and "Ctrl-A", since the
// character decides. Codes without a name of their own fall back to hex, as in "Key FFh" and "Char
// 82h".
TEST(KeyNames, KeyWordsByName) {
  struct Case {
    uint16_t word;
    const char* name;
  };
  const Case cases[] = {
      {ExtendedKey(0x3B), "F1"},
      {ExtendedKey(0x56), "Shift-F3"},
      {ExtendedKey(0x67), "Ctrl-F10"},
      {ExtendedKey(0x71), "Alt-F10"},
      {ExtendedKey(0x86), "F12"},
      {ExtendedKey(0x8B), "Alt-F11"},
      {ExtendedKey(0x2D), "Alt-X"},
      {ExtendedKey(0x10), "Alt-Q"},
      {ExtendedKey(0x32), "Alt-M"},
      {ExtendedKey(0x78), "Alt-1"},
      {ExtendedKey(0x81), "Alt-0"},
      {ExtendedKey(0x48), "Up"},
      {ExtendedKey(0x84), "Ctrl-PgUp"},
      {ExtendedKey(0x9B), "Alt-Left"},
      {ExtendedKey(0x0F), "Shift-Tab"},
      {ExtendedKey(0x03), "Ctrl-@"},
      {ExtendedKey(0xFF), "Key FFh"},
      // A key with a character is named by it, whatever its scan code.
      {KeyWord(0x1C, 0x0D), "Enter"},
      {KeyWord(0x01, 0x1B), "Esc"},
      {KeyWord(0x1E, 0x01), "Ctrl-A"},
      {KeyWord(0x2C, 0x1A), "Ctrl-Z"},
      {KeyWord(0x0E, 0x08), "Backspace"},
      {KeyWord(0x39, 0x20), "Space"},
      {KeyWord(0x1E, 'a'), "a"},
      {KeyWord(0, 'A'), "A"},
      {KeyWord(0, 0x82), "Char 82h"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyName(c.word), c.name) << std::hex << c.word;
}

TEST(KeyNames, EveryExtendedNameIsOneKey) {
  std::set<std::string> seen;
  for (int scan = 0; scan < 256; ++scan) {
    const std::string name = KeyName(ExtendedKey(static_cast<uint8_t>(scan)));
    // The prefix marks the hex fallback, which must not convert back to a key, so these codes skip
    // the checks below.
    if (name.rfind("Key ", 0) == 0) {
      EXPECT_EQ(ExtendedKeyWord(name), std::nullopt) << name;
      continue;
    }
    // The insert reports false for a name already in the set, which would make the way back
    // ambiguous.
    EXPECT_TRUE(seen.insert(name).second) << name << " names two keys";
    // The round trip: 3Bh gives "F1", and "F1" must give the word for 3Bh again.
    EXPECT_EQ(ExtendedKeyWord(name), ExtendedKey(static_cast<uint8_t>(scan))) << name;
  }
  EXPECT_EQ(ExtendedKeyWord("Enter"), std::nullopt);  // a character, not an extended key
}

}  // namespace
}  // namespace zk::pc

// The pager application's run-wide state: PagerConfig, PagerInfo, colours,
// the result of the page; later the chat, the macros and the music component.
#pragma once

#include <array>
#include <cstddef>

#include "app/music.h"
#include "platform/text.h"
#include "session/records.h"

namespace zk {

inline constexpr std::size_t kChatMacroCount = 10;  // chat macros 0 to 9

struct PagerState {
  // ---- Program flow ----
  Text NodeText;              // command-line parameter 1 exactly as typed
  ConfigRecord PagerConfig;   // the pager's own copy of CONFIG.<node>; never written
  DoorRecord PagerInfo;       // the pager's own copy of SXDOOR.<node>; written to dooredit.<node>
  Text SysopColour = "@X02";  // @X codes of the two sides in the chat
  Text UserColour = "@X05";
  bool SysopAnswered = false;  // the result of PageSysop
  MusicComponent Music;        // the page alert's song

  // ---- Chat macros ----
  // Ctrl-B and a digit in the chat; changed from the sysop's menu, kept in
  // the settings file Zelkoran.Dat. At most 40 characters each.
  std::array<Text, kChatMacroCount> ChatMacros;

  // ---- Chat ----
  bool RandomColours = false;  // every key in a colour of its own; off when a chat starts
};

}  // namespace zk

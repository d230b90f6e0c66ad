// The pager application's run-wide state: PagerConfig, PagerInfo, colours,
// the result of the page; later the chat, the macros and the music component.
#pragma once

#include "app/music.h"
#include "door/records.h"
#include "platform/text.h"

namespace zk {

struct PagerState {
  // ---- Program flow ----
  Text NodeText;              // command-line parameter 1 exactly as typed
  ConfigRecord PagerConfig;   // the pager's own copy of CONFIG.<node>; never written
  DoorRecord PagerInfo;       // the pager's own copy of SXDOOR.<node>; written to dooredit.<node>
  Text SysopColour = "@X02";  // @X codes of the two sides in the chat
  Text UserColour = "@X05";
  bool SysopAnswered = false;  // the result of PageSysop
  MusicComponent Music;        // the page alert's song
};

}  // namespace zk

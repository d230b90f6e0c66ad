// The music component: an HSC-Tracker song played on the AdLib FM card,
// advanced by the PC's timer tick.
//
// LoadMusic reads the song file whole into the PC's memory. StartMusic
// hooks the timer interrupt (vector 08h): with polling on, the hook only
// marks that a tick has passed and PollMusic plays it, so the song moves at
// most one step per timer tick (18.2 a second, the song format's own rate)
// however often it is polled; with polling off the hook plays the tick
// itself. With chaining on the hook passes every tick on to the handler
// that was installed before it. The player writes the card's registers
// through I/O ports 388h (index) and 389h (data); without a card the song
// still plays, silently. StopMusic silences the card and puts the vector
// back; FreeMusic releases the song.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/adlib_ports.h"
#include "platform/pc.h"
#include "platform/text.h"

namespace zk {

struct Run;

// The largest song: its size is taken as a 16-bit count.
inline constexpr uint32_t kMaxSongBytes = 65535;

struct MusicComponent {
  MusicComponent();
  ~MusicComponent();  // a run that ends mid-song puts the vector back
  MusicComponent(const MusicComponent&) = delete;
  MusicComponent& operator=(const MusicComponent&) = delete;

  pc::Pc* machine = nullptr;    // the PC the song was loaded on
  uint8_t* songData = nullptr;  // the whole file, in the PC's memory
  uint16_t songSize = 0;
  bool polling = false;
  bool chaining = false;
  bool playing = false;
  bool tickPending = false;  // set by the timer hook, taken by PollMusic
  pc::Isr oldTimer;          // the handler the hook chains to and gives back
  uint32_t ticksPlayed = 0;  // song ticks since StartMusic

  struct Player;  // the HSC player and its card
  std::unique_ptr<Player> player;
};

// True when the file could be opened and all of it is now held in memory;
// false (nothing held, the file closed) when it cannot be opened or read,
// is larger than 65535 bytes or than the largest free block, or is not a
// song the player can play (not one to fifty whole patterns, or an order
// list that names patterns the file does not hold). A song already held is
// released first.
bool LoadMusic(Run& r, const Text& name);
void SetMusicOptions(Run& r, bool polling, bool chaining);
// Plays the held song from its beginning (a playing song is stopped first);
// nothing happens when no song is held.
void StartMusic(Run& r);
// Advances the song one tick when a timer tick has passed since the last poll.
void PollMusic(Run& r);
// Stops the song, silences the card and restores the timer vector; nothing
// happens when nothing plays.
void StopMusic(Run& r);
// Releases the song (stopping it first when it plays); nothing happens when
// none is held.
void FreeMusic(Run& r);

}  // namespace zk

#include "app/startup.h"

#include "app/program_flow.h"
#include "door/door_lifecycle.h"
#include "screen/video.h"
#include "serial/port_layer.h"
#include "serial/tick_timer.h"
#include "serial/uart_driver.h"
#include "term/file_display.h"

namespace zk {

void StartUp(Run& r) {
  // The run time and the local console are the PC model itself.
  VideoInit(r);
  // The device layer first (no-device operations, empty slots, the exit
  // step that closes every open port), then the UART driver's operations,
  // then the tick timer, which calibrates against the tick.
  SerialLayerInit(r);
  UartDriverInit(r);
  TimerInit(r);
  r.term.RunStartTick = static_cast<int32_t>(r.pc.ReadTickCount());
  InstallSharedTextDevice(r);
  DoorInit(r);
  // The music component needs nothing more at start: its state is part of
  // the run (PagerState::Music), and it hooks the timer only while a song
  // plays.
}

int RunProgram(Run& r) {
  try {
    StartUp(r);
    RunPagerFlow(r);
  } catch (const pc::ProgramHalt& h) {
    return h.code;
  }
}

}  // namespace zk

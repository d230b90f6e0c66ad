// The ZELKORAN_* values that are not a caller's line (that one has a target
// of its own): the sound (ZELKORAN_AUDIO), the sysop's terminal
// (ZELKORAN_CONSOLE, short of opening a device), the console socket's
// directory (ZELKORAN_RUN_DIR) and the user editor's password
// (ZELKORAN_EDITOR_PASSWORD, typed at its gate). Each is taken or refused
// with a message; no crash, no leak.
//
// Input: a byte choosing the variable, the value up to a line feed, then
// keys for the password gate.
#include <string>

#include "app/user_editor.h"
#include "fuzz_input.h"
#include "host/audio/audio.h"
#include "host/console/console_protocol.h"
#include "host/console/sysop_terminal.h"
#include "support/bbs_fixture.h"
#include "support/run_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::fuzz::Input in(data, size);
  const uint8_t which = in.Byte() % 4;
  std::string value(in.Part('\n'));
  switch (which) {
    case 0: {
      // A wav file is made where the value says: here, inside a directory of
      // the run's own. An empty value looks for a sound device; not here.
      if (value.empty()) break;
      zk::test::TempBbs dir;
      if (value.rfind("wav:", 0) == 0) {
        std::string name = value.substr(4, 64);
        for (char& c : name)
          if (c == '/') c = '_';
        value = "wav:" + (name.empty() ? std::string() : dir.path(name));
      }
      zk::test::DoorRun d({"1"}, {});
      zk::host::Audio audio(*d.pc, value, [] {});
      d.pc->Sound(440);
      d.pc->NoSound();
      (void)audio.problem();
      break;
    }
    case 1: {
      if (value.rfind("tty:", 0) == 0) break;  // a device of the host: not opened from here
      zk::test::DoorRun d({"1"}, {{zk::host::kConsoleVariable, value}});
      std::string error;
      auto terminal = zk::host::OpenSysopTerminal(*d.pc, error);
      if (!terminal && error.empty()) std::abort();
      break;
    }
    case 2: {
      const std::string dir = zk::host::console::RunDirectory(
          [&](const char* name) { return std::string(name) == zk::host::console::kRunDirVariable ? value : ""; }, 1000);
      if (dir != value && !value.empty()) std::abort();
      (void)zk::host::console::SocketPath(dir, 1 + in.Byte());
      break;
    }
    default: {
      zk::test::RunOptions o;
      o.args = {"1", "", "", "1", "param"};
      o.environment = {{zk::kEditorPasswordVariable, value}};
      zk::test::RunFixture f(o);
      zk::fuzz::PushKeys(f.pc(), in.Rest());
      zk::fuzz::UntilHalt([&] { zk::EditorPasswordGate(f.run()); });
      break;
    }
  }
  return 0;
}

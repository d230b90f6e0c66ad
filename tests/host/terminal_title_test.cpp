// The page's state in a terminal's title: what each event says, and that a
// caller's text cannot end the title's sequence or start another.
#include "host/console/terminal_title.h"

#include <gtest/gtest.h>

#include "host/console/renderer.h"

namespace zk::host {
namespace {

TEST(TerminalTitle, EachEventsTitle) {
  using K = pc::RunEvent::Kind;
  struct Case {
    pc::RunEvent event;
    std::string title;
  } cases[] = {
      {{K::PageStarted, "Oskar", "caf\x82", 7}, "Zelkoran node 2: paging: caf\xc3\xa9 (space bar answers)"},
      {{K::PageAnswered, "Oskar"}, "Zelkoran node 2: chat with Oskar"},
      {{K::PageUnanswered, "Oskar"}, "Zelkoran node 2: page unanswered"},
      {{K::MenuOpened, "Oskar"}, "Zelkoran node 2: menu"},
      {{K::ChatEnded, "Oskar"}, "Zelkoran node 2: waiting"},
      {{K::RunEnded, "Oskar"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalTitle::TitleFor(2, c.event), c.title);
}

TEST(TerminalTitle, ControlsCannotLeaveTheSequence) {
  EXPECT_EQ(TitleSequence("a\x07" "b\x1b]0;evil\x1b\\c\x7f\xc3\xa9\xc2\x9c" "d"), "\x1b]0;ab]0;evil\\c\xc3\xa9" "d\a");
}

}  // namespace
}  // namespace zk::host

/*
 * Checks the way from the PC's screen to the terminal: what is captured from video memory, which
 * bytes the painter sends for an image, how the writer keeps what a full pipe does not take, and
 * when a frame is let through. The painter's output goes into TermModel, which applies it to cells
 * of its own, and ExpectShows holds those against the image. The painter sends only what changed,
 * so a model has to be fed the earlier changes before a later frame can match. The writer and
 * renderer tests read the other end of a pipe instead.
 */
#include "host/console/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "host/cp437/cp437.h"

namespace zk::host {
namespace {

// A small terminal: cursor moves, SGR colours, erase, cursor visibility and
// UTF-8 text, which is all the painter may send. Anything else fails the test.
struct TermModel {
  // Stands for both colours of reversed text. It lies outside the colours 0 to 15 and differs from
  // -1, the mark of a cell not drawn yet, so neither can pass for a cell of the image.
  static constexpr int kReverse = -2;
  int rows, cols;
  std::vector<char32_t> glyph;
  std::vector<int> fg, bg;
  std::vector<bool> blink;
  int row = 0, col = 0;
  int curFg = -1, curBg = -1;
  bool curBlink = false;
  bool cursorShown = true;
  int cursorShape = 0;

  TermModel(int r, int c) : rows(r), cols(c), glyph(r * c, U' '), fg(r * c, -1), bg(r * c, -1), blink(r * c) {}

  // The decoder lives for one call and a sequence must end within s, so callers pass whole frames,
  // never pieces of them.
  void Feed(const std::string& s) {
    Utf8Decoder dec;
    for (std::size_t i = 0; i < s.size(); ++i) {
      auto b = static_cast<uint8_t>(s[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[') << "only CSI sequences expected";
        std::size_t j = i + 2;
        std::string params;
        while (j < s.size() && (s[j] < 0x40 || s[j] > 0x7E)) params += s[j++];
        ASSERT_LT(j, s.size());
        Csi(params, s[j]);
        // i is left on the final byte, and the loop's own step moves past it.
        i = j;
        continue;
      }
      ASSERT_GE(b, 0x20) << "raw control byte " << int(b) << " reached the terminal";
      char32_t c;
      // A character comes out only with its last byte, so a glyph of three UTF-8 bytes fills one
      // cell and moves the cursor once.
      if (!dec.Feed(b, c)) continue;
      if (col < cols) {
        int k = row * cols + col;
        glyph[k] = c;
        fg[k] = curFg;
        bg[k] = curBg;
        blink[k] = curBlink;
        if (col + 1 < cols) ++col;  // the last column keeps the cursor
      }
    }
  }

  // Parameters are split at ';' and an empty one counts as 0. So "2;7" with H goes to row 1,
  // column 6 of the model, and H alone goes to the top left corner.
  void Csi(const std::string& params, char final) {
    std::vector<int> p;
    std::string num;
    bool priv = !params.empty() && params[0] == '?';
    for (char ch : priv ? params.substr(1) : params) {
      if (ch == ';') {
        p.push_back(num.empty() ? 0 : std::stoi(num));
        num.clear();
      } else if (ch != ' ') {
        num += ch;
      }
    }
    p.push_back(num.empty() ? 0 : std::stoi(num));
    switch (final) {
      case 'H':
        row = std::max(1, p[0]) - 1;
        col = (p.size() > 1 ? std::max(1, p[1]) : 1) - 1;
        ASSERT_LT(row, rows);
        ASSERT_LT(col, cols);
        break;
      case 'J':
        ASSERT_EQ(p[0], 2);
        std::fill(glyph.begin(), glyph.end(), U' ');
        // A cell that is not drawn again after the erase keeps -1 and fails the colour check, even
        // where the image has a blank there.
        std::fill(fg.begin(), fg.end(), -1);
        break;
      case 'm':
        // The values apply from left to right, which is why the painter's leading 0 clears the old
        // colours first: 0;93;41;5 ends as foreground 11, background 1 and blinking.
        for (int v : p) {
          if (v == 0) curFg = curBg = -1, curBlink = false;
          else if (v >= 30 && v <= 37) curFg = v - 30;
          else if (v >= 90 && v <= 97) curFg = v - 90 + 8;
          else if (v >= 40 && v <= 47) curBg = v - 40;
          else if (v == 5) curBlink = true;
          else if (v == 7) curFg = curBg = kReverse;  // the notice's colours
          else FAIL() << "SGR " << v;
        }
        break;
      case 'h':
      case 'l':
        ASSERT_TRUE(priv && p[0] == 25);
        cursorShown = final == 'h';
        break;
      // The shape sequence has a space before its q. Feed gathers it with the parameters, and the
      // loop above leaves it out of the number.
      case 'q': cursorShape = p[0]; break;
      case 'K':
        ASSERT_EQ(p[0], 0);
        for (int c = col; c < cols; ++c) glyph[row * cols + c] = U' ';
        break;
      default: FAIL() << "unexpected CSI final " << final;
    }
  }

  // Checks that the terminal's first viewRows rows show the image from row
  // top and column left on.
  void ExpectShows(const ScreenImage& img, int top = 0, int left = 0, int viewRows = -1) const {
    // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps
    // these two bits: PC blue 1 becomes ANSI 4.
    static constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (viewRows < 0) viewRows = std::min(rows, img.rows);
    for (int r = 0; r < viewRows; ++r)
      for (int c = 0; c < std::min(cols, 80); ++c) {
        uint16_t cell = img.Cell(top + r, left + c);
        uint8_t a = cell >> 8;
        int k = r * cols + c;
        ASSERT_EQ(glyph[k], Cp437ToUnicode(static_cast<uint8_t>(cell))) << r << "," << c;
        // For attribute 0x1E the low three bits are 6, which maps to 3, and bit 3 adds 8: 11, the
        // value Csi stores for SGR 93. The background 1 maps to 4, from SGR 44.
        ASSERT_EQ(fg[k], (a & 8) + kPcToAnsi[a & 7]) << r << "," << c;
        ASSERT_EQ(bg[k], kPcToAnsi[(a >> 4) & 7]) << r << "," << c;
        ASSERT_EQ(blink[k], (a & 0x80) != 0) << r << "," << c;
      }
  }
};

ScreenImage BlankImage(int rows = 25) {
  ScreenImage img;
  img.rows = rows;
  // A space in light grey on black, as on a cleared text screen.
  for (auto& c : img.cells) c = 0x0720;
  return img;
}

TEST(ScreenPainter, DrawsGlyphsColoursAndCursor) {
  ScreenImage img = BlankImage();
  // Codes a terminal would act on, such as 0x1B, 0x07 and 0x0D, stand among box-drawing ones. Feed
  // fails on raw control bytes, so they have to arrive as the glyphs the PC shows for them.
  const uint8_t text[] = {0xC9, 0xCD, 0xBB, 0x01, 0x1B, 0x07, 0x0D, 0x00, 0x9B, 0xFF};
  for (int i = 0; i < 10; ++i) img.cells[i] = static_cast<uint16_t>(text[i] | (0x1E << 8));
  img.cells[80 + 5] = 0xCE41;  // 'A' in yellow on red, blinking
  img.cursorRow = 3;
  img.cursorCol = 7;
  ScreenPainter p;
  std::string out;
  p.Paint(img, out);
  TermModel t(25, 80);
  t.Feed(out);
  t.ExpectShows(img);
  EXPECT_EQ(t.row, 3);
  EXPECT_EQ(t.col, 7);
  EXPECT_TRUE(t.cursorShown);
  // The terminal's shape 3 is a blinking underline and 1 a blinking block, which is expected once
  // cursorBlock is set below.
  EXPECT_EQ(t.cursorShape, 3);
  EXPECT_NE(out.find("\x1b[0;93;44m"), std::string::npos);  // yellow on blue
  EXPECT_NE(out.find("\x1b[0;93;41;5m"), std::string::npos);

  // Nothing changed: nothing sent. One cell changed: only that cell.
  out.clear();
  p.Paint(img, out);
  EXPECT_EQ(out, "");
  img.cells[80 + 6] = 0xCE42;
  p.Paint(img, out);
  // Cell 86 is row 1, column 6, hence 2;7 counted from one. The cursor is hidden while the cell is
  // written, then put back at 4;8, its row 3 and column 7, before it is shown again.
  EXPECT_EQ(out, "\x1b[?25l\x1b[2;7H\x1b[0;93;41;5mB\x1b[4;8H\x1b[?25h");
  t.Feed(out);
  t.ExpectShows(img);

  // Hiding the cursor (start line bit 5) and a block shape.
  out.clear();
  img.cursorVisible = false;
  p.Paint(img, out);
  EXPECT_EQ(out, "\x1b[?25l");
  img.cursorVisible = true;
  img.cursorBlock = true;
  out.clear();
  p.Paint(img, out);
  t.Feed(out);
  EXPECT_TRUE(t.cursorShown);
  EXPECT_EQ(t.cursorShape, 1);
}

TEST(ScreenPainter, RandomChangesKeepTheTerminalExact) {
  // Frames of random edits and cursor moves, on terminals as large as the
  // screen or larger (all of it shown) and on smaller ones (a view that
  // follows the cursor above a notice), must leave the terminal showing
  // each frame.
  struct Size {
    int rows, cols;
    bool fits;
  };
  // 24x80 lacks one row and 25x79 one column, so either side alone is enough to need the view and
  // the notice.
  for (Size z : {Size{25, 80, true}, Size{50, 132, true}, Size{20, 61, false}, Size{24, 80, false}, Size{25, 79, false}}) {
    SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
    // The seed comes from the size alone, so a failing frame turns up under the same number in
    // every run.
    std::mt19937 rng(z.rows * 1000 + z.cols);
    ScreenImage img = BlankImage(25);
    ScreenPainter p;
    p.SetTerminalSize(z.rows, z.cols);
    // On a terminal too small for the screen the notice takes the last row, which leaves one row
    // less for the view.
    const int viewRows = z.fits ? 25 : z.rows - 1;
    EXPECT_EQ(p.Notice(25).empty(), z.fits);
    TermModel t(z.rows, z.cols);
    for (int frame = 0; frame < 200; ++frame) {
      int edits = static_cast<int>(rng() % 40);
      for (int e = 0; e < edits; ++e) {
        int at = static_cast<int>(rng() % (25 * 80));
        uint16_t v = static_cast<uint16_t>(rng());
        if (rng() % 2) v = static_cast<uint16_t>((img.cells[at] & 0xFF00) | (v & 0xFF));  // same colour
        img.cells[at] = v;
      }
      // Mostly small steps, as text is typed; now and then a jump.
      if (rng() % 8 == 0) {
        img.cursorRow = static_cast<int>(rng() % 25);
        img.cursorCol = static_cast<int>(rng() % 80);
      } else {
        // The step goes from column 79 to column 0 of the next row, and from row 24 back to row 0,
        // so the view has to jump back as well as creep forward.
        img.cursorCol = (img.cursorCol + 1) % 80;
        if (img.cursorCol == 0) img.cursorRow = (img.cursorRow + 1) % 25;
      }
      std::string out;
      p.Paint(img, out);
      t.Feed(out);
      // A fatal failure inside ExpectShows returns only from that method; this wrapper is what
      // ends the test at the first wrong frame.
      ASSERT_NO_FATAL_FAILURE(t.ExpectShows(img, p.viewTop(), p.viewLeft(), viewRows)) << "frame " << frame;
      // The cursor is always in sight, where the view has it.
      ASSERT_TRUE(t.cursorShown);
      ASSERT_EQ(t.row, img.cursorRow - p.viewTop());
      ASSERT_EQ(t.col, img.cursorCol - p.viewLeft());
      ASSERT_LT(t.row, viewRows);
      if (!z.fits) {
        std::string notice;
        // Only the opening of the notice is compared, and that is ASCII, so cutting each glyph
        // down to a char does no harm to it.
        for (int c = 0; c < z.cols; ++c) notice += static_cast<char>(t.glyph[(z.rows - 1) * z.cols + c]);
        ASSERT_EQ(notice.rfind(" The terminal is " + std::to_string(z.cols) + "x" + std::to_string(z.rows) + ",", 0), 0u)
            << notice;
      }
    }
  }
}

TEST(CaptureScreen, MonochromeAttributesAndCursorShape) {
  pc::PcOptions o;
  o.clock = std::make_unique<pc::ManualClock>();
  o.bios.videoMode = 7;
  pc::Pc pc(std::move(o));
  struct Case {
    uint8_t mono, shown;
  };
  // Monochrome attributes hold no hues: 0x01, underlined there, must show as plain 0x07 and 0x09
  // as bright 0x0F, while reverse video and the blink bit stay as they are.
  const Case cases[] = {{0x07, 0x07}, {0x01, 0x07}, {0x0F, 0x0F}, {0x70, 0x70},
                        {0x00, 0x00}, {0x87, 0x87}, {0xF0, 0xF0}, {0x09, 0x0F}};
  for (int i = 0; i < 8; ++i) {
    // A cell is two bytes, the character and then its attribute, so cell 3 has them at offsets 6
    // and 7.
    pc.screen().Poke(pc::kMonoSegment, static_cast<uint16_t>(2 * i), 'x');
    pc.screen().Poke(pc::kMonoSegment, static_cast<uint16_t>(2 * i + 1), cases[i].mono);
  }
  ScreenImage img;
  CaptureScreen(pc, img);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(img.cells[i] >> 8, cases[i].shown) << i;

  pc::Regs r;
  // Function 1 of the video BIOS sets the cursor's shape from CX, with the start line in CH and
  // the end line in CL.
  r.ax = 0x0100;
  r.cx = 0x0007;  // scan lines 0-7: a block
  pc.Int10(r);
  CaptureScreen(pc, img);
  EXPECT_TRUE(img.cursorBlock);
  EXPECT_TRUE(img.cursorVisible);
  r.cx = 0x2607;  // bit 5 of the start line: no cursor
  pc.Int10(r);
  CaptureScreen(pc, img);
  EXPECT_FALSE(img.cursorVisible);
  EXPECT_FALSE(img.cursorBlock);
}

TEST(FdWriter, KeepsOrderThroughPartialWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // At its usual 64 KiB on Linux the pipe would take all 12000 bytes at once, and nothing would be
  // left pending.
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  FdWriter w(fds[1]);
  std::string sent, got;
  for (int i = 0; i < 20000; ++i) sent += static_cast<char>('a' + i % 26);
  w.Append(sent.substr(0, 12000));
  // A full pipe is no failure: Flush still returns true and keeps the rest for later.
  EXPECT_TRUE(w.Flush());
  EXPECT_TRUE(w.pending());  // the pipe took only part of it
  w.Append(sent.substr(12000));
  char buf[1500];
  // Reading and flushing take turns in one thread, which works because neither end blocks: an
  // empty pipe gives a negative n and the loop goes on to refill it.
  while (got.size() < sent.size()) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    ASSERT_TRUE(w.Flush());
  }
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(w.pending());
  close(fds[0]);
  // Without this, writing to a pipe with no reader would end the test process by SIGPIPE before
  // Flush could report anything.
  signal(SIGPIPE, SIG_IGN);  // a pipe says EPIPE where a terminal says EIO
  w.Append("x");
  EXPECT_FALSE(w.Flush());  // reader gone: the writer gives up for good
  EXPECT_TRUE(w.failed());
  close(fds[1]);
}

TEST(Renderer, FramesAreRateLimitedUnlessForced) {
  pc::PcOptions o;
  o.clock = std::make_unique<pc::ManualClock>();
  pc::Pc pc(std::move(o));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  FdWriter w(fds[1]);
  Renderer r(pc, w);
  // The read end does not block, so this returns what has been sent since the last call, or an
  // empty string.
  auto drain = [&] {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
  };
  const int64_t t0 = 1'000'000'000;
  EXPECT_TRUE(r.Update(t0, false));  // the first frame draws everything
  EXPECT_NE(drain().find("\x1b[2J"), std::string::npos);
  pc.console().Write("hi");
  EXPECT_FALSE(r.Update(t0 + 1000, false));  // too soon
  // The refused change is still waiting, so the renderer names the moment it may be drawn, one
  // interval after the frame at t0.
  EXPECT_EQ(r.NextDueNs(), t0 + Renderer::kFrameIntervalNs);
  EXPECT_TRUE(r.Update(t0 + Renderer::kFrameIntervalNs, false));
  std::string frame = drain();
  EXPECT_NE(frame.find("hi"), std::string::npos);
  pc.console().Write("!");
  EXPECT_TRUE(r.Update(t0 + Renderer::kFrameIntervalNs + 1, true));  // before sleep: at once
  EXPECT_NE(drain().find("!"), std::string::npos);
  // The forced frame drew the last change, so no further frame is due.
  EXPECT_EQ(r.NextDueNs(), INT64_MAX);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace zk::host

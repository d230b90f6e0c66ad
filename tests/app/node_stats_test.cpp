/*
 * Checks the node list that ShowNodeStats draws, using node files written into a temporary BBS
 * directory. Each test sets a node count, writes its files, calls ShowNodeStats once and then
 * reads rows and colours back from the screen, so the files must be in place before that call.
 */
#include "app/node_stats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace zk {
namespace {

using test::RunFixture;

struct NodeStatsRun : RunFixture {
  NodeStatsRun(uint8_t nodeCount) {
    // The whole config is copied first; done after SetNodeCount, the copy would overwrite the
    // test's own count.
    run().pager.PagerConfig = config();
    run().pager.PagerConfig.SetNodeCount(nodeCount);
  }
  void WriteNode(const std::string& name, uint8_t activity, const char* user = "", const char* location = "") {
    NodeRecord n;
    n.SetActivity(activity);
    n.SetUserName(user);
    n.SetUserLocation(location);
    bbs().WriteBytes(name, std::vector<uint8_t>(n.bytes.begin(), n.bytes.end()));
  }
};

constexpr char kTitle[] = "---(Zelkoran NodeStats)---------------------------";

TEST(NodeStats, OneLinePerNodeWithAStatus) {
  NodeStatsRun f(10);
  f.WriteNode("Node.1", 0, "Gone Away", "Nowhere");
  // Activity 2 shows fixed texts in place of the stored name and place, and the upper-case file
  // name must still be found. Node 1, with activity 0, gets no row at all.
  f.WriteNode("NODE.2", 2, "Stale Name", "Stale Place");
  f.WriteNode("Node.3", 33, "Oskar Brand", "Fenwick Harbour");
  // Node.4 to Node.9 missing
  f.WriteNode("Node.10", 4, "Ida Quill", "Marrow");
  f.WriteNode("Node.11", 5, "Beyond", "NodeCount");
  ShowNodeStats(f.run());
  EXPECT_EQ(f.Row(3), "");
  EXPECT_EQ(f.Row(4), kTitle);
  EXPECT_EQ(f.Row(5), " 2 - No Caller - No Location");
  EXPECT_EQ(f.Row(6), " 3 - Oskar Brand - Fenwick Harbour");
  EXPECT_EQ(f.Row(7), " 10 - Ida Quill - Marrow");
  EXPECT_EQ(f.Row(8), "");
  // Node number green, dash magenta, name cyan, then light grey again.
  EXPECT_EQ(f.Attr(6, 2), 0x02);
  // Columns count from 1: in " 3 - Oskar Brand" the digit is at 2, the dash at 4 and the O at 6.
  EXPECT_EQ(f.Attr(6, 4), 0x05);
  EXPECT_EQ(f.Attr(6, 6), 0x03);
  EXPECT_EQ(f.Attr(4, 1), 0x01);
  EXPECT_EQ(f.Attr(4, 5), 0x06);
  EXPECT_EQ(f.run().pc.console().CurrentAttr(), 0x07);
}

TEST(NodeStats, NoNodesShowsOnlyTheTitle) {
  NodeStatsRun f(0);
  f.WriteNode("Node.1", 33, "Oskar Brand", "Fenwick Harbour");
  ShowNodeStats(f.run());
  EXPECT_EQ(f.Row(4), kTitle);
  EXPECT_EQ(f.Row(5), "");
}

// A node file that cannot be read whole (short, or no regular file) shows
// its node as unknown, and the list goes on.
TEST(NodeStats, ANodeFileThatCannotBeReadWholeShowsTheNodeAsUnknown) {
  NodeStatsRun f(4);
  f.WriteNode("Node.1", 33, "Oskar Brand", "Fenwick Harbour");
  f.bbs().WriteBytes("Node.2", std::vector<uint8_t>(105, 0));
  // A FIFO with no writer blocks a plain open for reading, so code that opened it that way would
  // hang here.
  ASSERT_EQ(mkfifo(f.bbs().path("Node.3").c_str(), 0666), 0);
  f.WriteNode("Node.4", 2, "", "");
  ShowNodeStats(f.run());
  EXPECT_EQ(f.Row(5), " 1 - Oskar Brand - Fenwick Harbour");
  EXPECT_EQ(f.Row(6), " 2 - Unknown");
  EXPECT_EQ(f.Row(7), " 3 - Unknown");
  EXPECT_EQ(f.Row(8), " 4 - No Caller - No Location");
  EXPECT_EQ(f.run().pc.dos().lastFailure().code, pc::kDosOk);  // nothing left for a later error
}

}  // namespace
}  // namespace zk

// The page log: what a page leaves in it, how it reads back, what it
// refuses to take as a page, and that it stays under its size.
#include "host/console/page_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/clock.h"

namespace zk::host {
namespace {

// Each test gets a new directory, and the log in it does not exist until the test writes it.
// TearDown removes the file first, because rmdir takes only an empty directory.
class PageLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zk-pagelog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/pages.log";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_, path_;
};

TEST_F(PageLogFile, PagesAnsweredAndNotReadBackWithTheirSeconds) {
  pc::ManualClock clock;
  PageLog log(clock, 3, path_);
  using K = pc::RunEvent::Kind;
  // A reason in code page 437 (0x82 is e acute) is UTF-8 in the log.
  log.OnRunEvent({K::PageStarted, "Oskar Brand", "caf\x82 is closed", 28});
  // The answer comes with the clock at 4.4 s, and the record must say 4 whole seconds.
  clock.AdvanceTo(4'400'000'000);
  log.OnRunEvent({K::PageAnswered, "Oskar Brand"});
  log.OnRunEvent({K::ChatEnded, "Oskar Brand"});  // no page: nothing
  log.OnRunEvent({K::PageStarted, "Oskar Brand", "again", 7});
  // The second page began at 4.4 s, so it is 6.6 s old here, and its record must say 7.
  clock.AdvanceTo(11'000'000'000);
  log.OnRunEvent({K::PageUnanswered, "Oskar Brand"});

  std::vector<PageRecord> records;
  std::string error;
  ASSERT_TRUE(ReadPageLog(path_, records, error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].node, 3);
  EXPECT_EQ(records[0].reason, "caf\xc3\xa9 is closed");
  EXPECT_TRUE(records[0].answered);
  EXPECT_EQ(records[0].seconds, 4);
  EXPECT_FALSE(records[1].answered);
  EXPECT_EQ(records[1].seconds, 7);
}

TEST(PageRecordDecode, EveryFieldIsChecked) {
  PageRecord good{1767225600, 2, "Ida", "hi", true, 3};
  std::string line = EncodePageRecord(good);
  // The encoded record ends in a newline, which is no part of what the decoder is given.
  line.pop_back();
  PageRecord r;
  ASSERT_TRUE(DecodePageRecord(line, r));
  EXPECT_EQ(r.time, good.time);
  EXPECT_EQ(r.caller, "Ida");
  // After the three texts that are no object, each line has one field wrong: a value out of range,
  // such as node 0 or 256, a value of the wrong type, such as 1 for true, or no reason at all.
  const char* bad[] = {
      "", "not json", "[1,2]",
      R"({"epoch":1,"node":0,"caller":"a","reason":"b","answered":true,"seconds":1})",
      R"({"epoch":1,"node":256,"caller":"a","reason":"b","answered":true,"seconds":1})",
      R"({"epoch":1,"node":"1","caller":"a","reason":"b","answered":true,"seconds":1})",
      R"({"epoch":-5,"node":1,"caller":"a","reason":"b","answered":true,"seconds":1})",
      R"({"epoch":1,"node":1,"caller":7,"reason":"b","answered":true,"seconds":1})",
      R"({"epoch":1,"node":1,"caller":"a","reason":"b","answered":1,"seconds":1})",
      R"({"epoch":1,"node":1,"caller":"a","reason":"b","answered":true,"seconds":-1})",
      R"({"epoch":1,"node":1,"caller":"a","answered":true,"seconds":1})",
  };
  for (const char* line : bad) EXPECT_FALSE(DecodePageRecord(line, r)) << line;
}

TEST_F(PageLogFile, StaysUnderItsSizeKeepingTheNewestWholeLines) {
  // For a hundred records this leaves 20 bytes each, less than the field names alone take, so old
  // lines have to be dropped along the way.
  constexpr std::size_t kMax = 2000;
  std::string error;
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(AppendPageRecord(path_, PageRecord{1000 + i, 1, "Ida", "page " + std::to_string(i), false, 7}, kMax,
                                 error))
        << error;
  const std::string text = Text();
  EXPECT_LE(text.size(), kMax);
  std::vector<PageRecord> records;
  int skipped = 0;
  ASSERT_TRUE(ReadPageLog(path_, records, error, &skipped));
  EXPECT_EQ(skipped, 0);  // every line whole
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().reason, "page 99");
  // The times were written one apart, so a step of one between neighbours shows that records went
  // missing only at the old end, with none lost or repeated in between.
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].time, records[i - 1].time + 1);
}

TEST_F(PageLogFile, AMissingLogIsEmptyAndLinesNotOursAreCounted) {
  std::vector<PageRecord> records;
  std::string error;
  EXPECT_TRUE(ReadPageLog(path_, records, error));
  EXPECT_TRUE(records.empty());
  // The stream is a temporary and closes at the end of this statement, so the read below finds the
  // whole file. The bad line comes first to show that reading goes on after it.
  std::ofstream(path_) << "garbage\n" << EncodePageRecord({5, 1, "a", "b", true, 1});
  int skipped = 0;
  EXPECT_TRUE(ReadPageLog(path_, records, error, &skipped));
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(skipped, 1);
}

}  // namespace
}  // namespace zk::host

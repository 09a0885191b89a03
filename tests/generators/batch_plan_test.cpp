// SPDX-License-Identifier: MIT
// The headless front-end's plan: chart kinds, chart lists, shards and the report's lines.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "batch.h"

namespace {

using namespace ovbatch;

TEST(BatchPlan, ChartsAreTakenByTheirKind) {
  const struct {
    const char* chart;
    ChartKind kind;
  } cases[] = {{"a/HARBOUR.KAP", ChartKind::Bsb}, {"x.kap", ChartKind::Bsb},
               {"old.Nos", ChartKind::Bsb},       {"o37122a1.TIF", ChartKind::Drg},
               {"o37122a1.tiff", ChartKind::Drg}, {"charthdr/ABC.HDR", ChartKind::Tiled},
               {"header.bin", ChartKind::Tiled},  {"kap", ChartKind::Tiled}};
  for (const auto& c : cases) EXPECT_EQ(KindOfChart(c.chart), c.kind) << c.chart;
}

TEST(BatchPlan, ChartListsSkipBlankAndCommentLines) {
  std::istringstream in("a.kap\r\n\n  \n# a note\nb.hdr,out/b.rle\n  c d.kap\nlast.kap");
  EXPECT_EQ(ReadChartList(in),
            (std::vector<std::string>{"a.kap", "b.hdr,out/b.rle", "  c d.kap", "last.kap"}));
}

// Every chart lands in exactly one shard, the same one whatever order the list is in.
TEST(BatchPlan, ShardsSplitTheSortedListWithoutOverlap) {
  std::vector<std::string> charts;
  for (int i = 0; i < 23; ++i) charts.push_back("chart" + std::to_string(i * 7 % 23) + ".kap");
  std::vector<std::string> reversed(charts.rbegin(), charts.rend());
  for (int n : {1, 2, 3, 5, 23, 40}) {
    SCOPED_TRACE(n);
    std::multiset<std::string> all;
    for (int k = 1; k <= n; ++k) {
      const auto mine = SelectShard(charts, {k, n});
      EXPECT_EQ(mine, SelectShard(reversed, {k, n}));
      all.insert(mine.begin(), mine.end());
      EXPECT_LE(mine.size(), (charts.size() + n - 1) / n);
    }
    EXPECT_EQ(all, std::multiset<std::string>(charts.begin(), charts.end()));
  }
  EXPECT_EQ(SelectShard({"c", "a", "b", "d"}, {2, 2}), (std::vector<std::string>{"b", "d"}));

  for (const char* bad : {"0/2", "3/2", "1/0", "2", "a/b", "-1/2", "1/2/3", "/2", ""})
    EXPECT_FALSE(ParseShard(bad)) << bad;
  ASSERT_TRUE(ParseShard("7/8"));
  EXPECT_EQ(ParseShard("7/8")->k, 7);
  EXPECT_EQ(ParseShard("7/8")->n, 8);
}

TEST(BatchPlan, OutputsAreNamedByTheChartAndNeverShared) {
  const auto jobs = PlanJobs({"/c/a/HARBOUR.kap", "/c/b/HARBOUR.KAP", "x/y.hdr,/o/y.bmp",
                              "/c/z.kap,/o/y.bmp", "ab", "/o/../o/y.hdr,/o/./y.bmp"},
                             "/out", "/work");
  ASSERT_EQ(jobs.size(), 6u);
  EXPECT_EQ(jobs[0].output, "/out/HARBOUR.rle");
  EXPECT_EQ(jobs[0].status, Status::Pending);
  EXPECT_EQ(jobs[1].status, Status::Failed);  // the same overview as the first
  EXPECT_NE(jobs[1].message.find("/c/a/HARBOUR.kap"), std::string::npos);
  EXPECT_EQ(jobs[2].output, "/o/y.bmp");
  EXPECT_EQ(jobs[3].status, Status::Failed);
  EXPECT_EQ(jobs[4].status, Status::Failed);  // too short a name to name an overview
  EXPECT_EQ(jobs[5].status, Status::Failed);  // another spelling of /o/y.bmp
}

TEST(BatchPlan, ReportLinesAreJsonWhateverTheBytes) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("q\"b\\s"), "\"q\\\"b\\\\s\"");
  EXPECT_EQ(JsonString("\n\x01\x7f"), "\"\\u000a\\u0001\\u007f\"");
  EXPECT_EQ(JsonString("K\xC3\xA4rten \xE2\x82\xAC"), "\"K\xC3\xA4rten \xE2\x82\xAC\"");
  // Bytes that are not UTF-8 (code page 1252's "ä", an overlong slash, a cut sequence)
  // are kept as \udcXX escapes, so the path can be had back.
  EXPECT_EQ(JsonString("K\xE4rten"), "\"K\\udce4rten\"");
  EXPECT_EQ(JsonString("\xC0\xAF"), "\"\\udcc0\\udcaf\"");
  EXPECT_EQ(JsonString("a\xE2\x82"), "\"a\\udce2\\udc82\"");

  Job job;
  job.chart = "c.kap";
  job.output = "o.rle";
  job.status = Status::Built;
  job.message = "done";
  job.seconds = 1.23456;
  job.width = 380;
  job.height = 478;
  EXPECT_EQ(JsonLine(job),
            "{\"chart\": \"c.kap\", \"output\": \"o.rle\", \"status\": \"built\", "
            "\"message\": \"done\", \"seconds\": 1.235, \"size\": [380, 478]}");
  job.status = Status::Failed;
  job.width = 0;
  EXPECT_NE(JsonLine(job).find("\"status\": \"failed\""), std::string::npos);
  EXPECT_NE(JsonLine(job).find("\"size\": null"), std::string::npos);
}

}  // namespace

// Lookups in the white list, the process log and the record of mail put
// aside at 1,000, 10,000 and
// 100,000 entries: on files unchanged between lookups (the kept index
// answers) and on files changed before each lookup (read and indexed
// afresh), beside the cost of simply rereading the file.
//
//   build/bench/lookup_bench --benchmark_min_time=0.5s

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "lists/sender_lists.h"
#include "logs/process_log.h"
#include "platform/text.h"
#include "platform/text_files.h"
#include "screening/aside_record.h"
#include "tests/fakes/fake_world.h"

namespace qb {
namespace {

constexpr const char* kHeader = "03/14/2003\r\nWHITE LIST CREATED.\r\n============================\r\n";

std::string Sender(long i) { return "sender" + std::to_string(i) + "@host" + std::to_string(i % 1000) + ".example.com"; }
std::string Id(long i) { return "0000000038A1BB1005E5101AA1BB08002B2A56C2" + std::to_string(100000000 + i); }

// One user's files with `entries` white-list entries (every tenth a
// domain rule) and as many process-log records.
struct Files {
  explicit Files(long entries) {
    world.SetUpAccount();
    std::string list = kHeader;
    std::string log = "03/14/2003\r\nNEW PROCESS LOG CREATED.\r\n============================\r\n";
    for (long i = 0; i < entries; ++i) {
      list += i % 10 == 9 ? "*.domain" + std::to_string(i) + ".example.org" : Sender(i);
      list += "\r\n";
      log += "03/14/2003-" + Id(i) + "\r\n";
    }
    (void)files::ReplaceAtomically(world.ctx.Settings.white_list_file, list);
    (void)files::ReplaceAtomically(world.ctx.Settings.process_log_file, log);
    std::string aside;
    for (long i = 0; i < entries; ++i) {
      aside += "2026-12-01T10:00:00\tdeleted\t" + Id(i) + "\t" + Sender(i) + "\t<" + std::to_string(i) +
               "@host.example.com>\r\n";
    }
    (void)files::ReplaceAtomically(files::JoinPath(world.ctx.Settings.user_files_folder, kAsideLogName), aside);
  }
  fakes::FakeWorld world;
};

std::map<long, std::unique_ptr<Files>>& AllFiles() {
  static std::map<long, std::unique_ptr<Files>> all;
  return all;
}

Context& ContextFor(long entries) { return AllFiles().at(entries)->world.ctx; }

// Appends a line, as a hand edit or an addition between two lookups does.
void Change(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  (void)files::Append(path, "changed@example.net\r\n", files::IfMissing::kFail);
  state.ResumeTiming();
}

void BM_CheckWhiteList(benchmark::State& state, bool changed) {
  Context& ctx = ContextFor(state.range(0));
  ctx.SenderAddress = "stranger@nowhere.example.net";  // looked up twice: address and domain rule
  for (auto _ : state) {
    if (changed) Change(state, ctx.Settings.white_list_file);
    benchmark::DoNotOptimize(CheckWhiteList(ctx));
    ctx.LogBuffer.clear();
  }
}

void BM_IsListed(benchmark::State& state, bool changed) {
  Context& ctx = ContextFor(state.range(0));
  const std::string entry = Sender(state.range(0) / 2);
  for (auto _ : state) {
    if (changed) Change(state, ctx.Settings.white_list_file);
    auto listed = IsListed(ctx, entry, ListKind::kWhite);
    if (!listed.ValueOr(false)) state.SkipWithError("entry not found");
  }
}

void BM_IsProcessed(benchmark::State& state, bool changed) {
  Context& ctx = ContextFor(state.range(0));
  const std::string id = Id(state.range(0) / 2);
  for (auto _ : state) {
    if (changed) Change(state, ctx.Settings.process_log_file);
    auto processed = IsProcessed(ctx, id);
    if (!processed.ValueOr(false)) state.SkipWithError("identifier not found");
  }
}

// The check every new message meets before its sender is looked at: was it
// put aside before?  Mostly not, so the message asked for is not there.
void BM_WasPutAside(benchmark::State& state) {
  Context& ctx = ContextFor(state.range(0));
  const std::string id = Id(state.range(0) + 1);
  const AsideNote message{id, "stranger@nowhere.example.net", "<new@nowhere.example.net>"};
  for (auto _ : state) {
    auto aside = WasPutAside(ctx, message);
    if (!aside || aside.value()) state.SkipWithError("a new message counted as put aside");
  }
}

// What every lookup cost before: read the whole list and search it.
void BM_RereadWhiteList(benchmark::State& state) {
  Context& ctx = ContextFor(state.range(0));
  const std::string entry = LowerCase(Sender(state.range(0) / 2));
  for (auto _ : state) {
    const auto text = files::ReadAll(ctx.Settings.white_list_file);
    benchmark::DoNotOptimize(LowerCase(text.value()).find(entry));
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_CheckWhiteList, unchanged, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_IsListed, unchanged, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_IsProcessed, unchanged, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_CheckWhiteList, changed, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_IsListed, changed, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_IsProcessed, changed, true)->Apply(Sizes);
BENCHMARK(BM_WasPutAside)->Apply(Sizes);
BENCHMARK(BM_RereadWhiteList)->Apply(Sizes);

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (long entries : {1000L, 10000L, 100000L}) {
    qb::AllFiles().emplace(entries, std::make_unique<qb::Files>(entries));
  }
  // Files changed in the last two seconds are read again at every lookup;
  // an unchanged list is one the user edited earlier.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qb::AllFiles().clear();
  return 0;
}

// Key search, copies between tables and transactions over a table of
// 10000 records (an integer key and a text).
#include <benchmark/benchmark.h>

#include <string>

#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

constexpr int kRecords = 10000;

void Fill(TvyrMemTable& t, int count) {
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("NAME", ftString, 30);
  t.CreateTable();
  t.Open();
  for (int i = 0; i < count; ++i) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(i);
    t.FieldByName("NAME")->SetAsString("Name " + std::to_string(i * 7919 % count));
    t.Post();
  }
}

// Arg 0: sequential scan of the row order; 1: bisection of an automatic index.
void BM_Locate(benchmark::State& state) {
  TvyrMemTable t;
  Fill(t, kRecords);
  t.AutoAddIndexes = state.range(0) == 1;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.Locate("NAME", "Name " + std::to_string(i), 0));
    i = (i + 37) % kRecords;
  }
}
BENCHMARK(BM_Locate)->Arg(0)->Arg(1);

void BM_Lookup(benchmark::State& state) {
  TvyrMemTable t;
  Fill(t, kRecords);
  t.AutoAddIndexes = true;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.Lookup("ID", i, "NAME"));
    i = (i + 37) % kRecords;
  }
}
BENCHMARK(BM_Lookup);

void BM_LoadFromDataSet(benchmark::State& state) {
  TvyrMemTable source;
  Fill(source, kRecords);
  TvyrMemTable t;
  for (auto _ : state) {
    t.LoadFromDataSet(&source, mtcfStructure);
    benchmark::DoNotOptimize(t.LoadCount());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadFromDataSet)->Unit(benchmark::kMillisecond);

// Arg: 0 commit, 1 rollback of a transaction that edits every 10th record.
void BM_Transaction(benchmark::State& state) {
  TvyrMemTable t;
  Fill(t, kRecords);
  t.SetEnableVersioning(true);
  t.SetVersioningMode(mtvmAllSinceCheckPoint);
  for (auto _ : state) {
    t.StartTransaction();
    t.First();
    for (int i = 0; i < kRecords / 10; ++i) {
      t.Edit();
      t.FieldByName("NAME")->SetAsString("changed");
      t.Post();
      t.MoveBy(10);
    }
    if (state.range(0) == 0) t.Commit();
    else t.Rollback();
  }
}
BENCHMARK(BM_Transaction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

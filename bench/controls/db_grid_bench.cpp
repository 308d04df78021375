// The grid model re-reads every row the data set shows whenever the record
// set changes (a post, a refresh, a filter change) and only moves its current
// row on a scroll. These measure both against the size of a memory table.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/DbGrid.h"
#include "platform/DataSource.h"
#include "store/vyrMemTable.h"

namespace orisonary {
namespace {

struct GridOverTable {
  explicit GridOverTable(int rows) {
    table.FieldDefs().Add("ITEM", ftString, 254);
    table.FieldDefs().Add("DONE", ftBoolean);
    table.FieldDefs().Add("DUE", ftDate);
    table.CreateTable();
    table.Open();
    for (int i = 0; i < rows; ++i) {
      table.Append();
      table.FieldByName("ITEM")->SetAsString("to-do item number " + std::to_string(i));
      table.FieldByName("DONE")->SetAsBoolean(i % 3 == 0);
      table.FieldByName("DUE")->SetAsDateTime(45000 + i % 400);
      table.Post();
    }
    table.First();
    source.SetDataSet(&table);
    std::vector<TDbGridColumn> columns(3);
    columns[0].FieldName = "ITEM";
    columns[1].FieldName = "DONE";
    columns[2].FieldName = "DUE";
    model.SetColumns(std::move(columns));
    model.SetDataSource(&source);
  }
  TvyrMemTable table;
  TDataSource source;
  TDbGridModel model;
};

void BM_GridPostOneEdit(benchmark::State& state) {
  GridOverTable g(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    g.table.Edit();
    g.table.FieldByName("ITEM")->SetAsString("edited " + std::to_string(++n));
    g.table.Post();  // the grid reads all rows again
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GridPostOneEdit)->Arg(100)->Arg(1000)->Arg(10000);

void BM_GridFollowScroll(benchmark::State& state) {
  GridOverTable g(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    g.table.Next();
    if (g.table.Eof()) g.table.First();
    benchmark::DoNotOptimize(g.model.CurrentRow());
  }
}
BENCHMARK(BM_GridFollowScroll)->Arg(100)->Arg(10000);

}  // namespace
}  // namespace orisonary

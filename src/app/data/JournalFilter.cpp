// Which prayer items and verses the windows see, and when an item is due
// for prayer again.
#include <string>

#include "app/data/DataModule.h"

namespace orisonary {

int PrayerFrequencyDays(const std::string& frequency) {
  if (frequency == "Always") return 0;
  if (frequency == "Daily") return 1;
  if (frequency == "Weekly") return 7;
  if (frequency == "Yearly") return 365;
  return 30;  // "Monthly", and any text not listed (the comparison is exact)
}

bool IsDueForPrayer(TDateTime today, TDateTime lastPrayed, const std::string& frequency) {
  return today - lastPrayed >= PrayerFrequencyDays(frequency);
}

// An item passes when it is the current user's, in the archive state shown,
// of the current category (category filter on) and due (frequency filter
// on). Whether it is due is worked out here from its date and frequency,
// for every record tested: the stored DUETOPRAY is brought up to date only
// for the items listed at an activation, so an item of another category
// would otherwise keep a flag from long ago. While the report set-up window
// is shown, category and due state do not count, archived items pass too when "Include Archived" is checked, and
// a "Print Selected" print takes only the items marked for printing.
//
// The filter runs for every record of every walk over the journal (100,000
// of them at a lifetime's size): the fields are found by position, and a
// test that fails ends it. The tests that fail most often come first: with
// the category filter on, ten items in eleven are of another category, and
// a number is read for less than the user's name, which is copied.
void TDataModule1::TablePrayersFilterRecord(TDataSet& dataSet, bool& accept) {
  const TFields& fields = dataSet.Fields();
  const TJournalFilterFields& f = journal_filter_fields_;
  const bool reporting = FormSetupReportVisible;
  accept = false;
  if (!reporting && CategoryFilter == "True" && f.Category.In(fields)->AsInteger() != CurrentCategory) return;
  if (!(reporting && CheckIncludeArchivesChecked) && f.Archive.In(fields)->AsBoolean() != ShowArchived) return;
  if (f.UserName.In(fields)->AsString() != CurrentUser) return;
  if (reporting) {
    accept = !(PrintSelectedOnly && RadioGroupIncludeItemsIndex == 0 && !f.Print.In(fields)->AsBoolean());
    return;
  }
  accept = FrequencyFilter != "True" || IsDueForPrayer(Date(), f.DateLast.In(fields)->AsDateTime(),
                                                       f.Frequency.In(fields)->AsString());
}

// An empty DATE_LAST counts as the zero date: never prayed.
bool IsDueForPrayer(TDataSet& item) {
  return IsDueForPrayer(Date(), item.FieldByName("DATE_LAST")->AsDateTime(),
                        item.FieldByName("FREQUENCY")->AsString());
}

void TDataModule1::CalculateDaysSincePrayed() {
  TablePrayers.Edit();
  TablePrayers.FieldByName("DUETOPRAY")->SetAsBoolean(IsDueForPrayer(TablePrayers));
}

void TDataModule1::TableVerseCategoryFilterRecord(TDataSet& dataSet, bool& accept) {
  if (!ListBoxVerseCatSelection) return;
  const std::string& category = *ListBoxVerseCatSelection;
  accept = dataSet.FieldByName("CATEGORY")->AsString() == category ||
           dataSet.FieldByName("CATEGORY2")->AsString() == category ||
           dataSet.FieldByName("CATEGORY3")->AsString() == category;
}

}  // namespace orisonary

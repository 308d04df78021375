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
// would otherwise keep a flag from long ago. While the report set-up window is shown, category and due state do
// not count, archived items pass too when "Include Archived" is checked, and
// a "Print Selected" print takes only the items marked for printing.
void TDataModule1::TablePrayersFilterRecord(TDataSet& dataSet, bool& accept) {
  const bool reporting = FormSetupReportVisible;
  const bool ownItem = dataSet.FieldByName("USER_NAME")->AsString() == CurrentUser;
  const bool archiveShown = (reporting && CheckIncludeArchivesChecked) ||
                            dataSet.FieldByName("ARCHIVE")->AsBoolean() == ShowArchived;
  const bool categoryShown = reporting || CategoryFilter != "True" ||
                             dataSet.FieldByName("LORDS_ORD")->AsInteger() == CurrentCategory;
  const bool dueShown = reporting || FrequencyFilter != "True" || IsDueForPrayer(dataSet);
  const bool printShown = !(reporting && PrintSelectedOnly && RadioGroupIncludeItemsIndex == 0 &&
                            !dataSet.FieldByName("PRINT")->AsBoolean());
  accept = ownItem && archiveShown && categoryShown && dueShown && printShown;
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

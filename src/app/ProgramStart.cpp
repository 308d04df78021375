#include "app/ProgramStart.h"

#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"

namespace orisonary {

namespace {

void ShowError(const std::exception& e) { MessageDlg(QString::fromLocal8Bit(e.what()), mtError, mbOK); }

}  // namespace

bool CreateDataModule(TDataModule1& dataModule) {
  try {
    dataModule.DataModule1Create();
    return true;
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
}

void DestroyDataModule(TDataModule1& dataModule) {
  try {
    dataModule.DataModuleDestroy();
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void ApplyStartupAppearance(TFormMain& form) {
  try {
    // The first read's default only tells "nothing stored" from "none"; the
    // comparison is case-sensitive.
    if (ReadIniString("PANELS", "PICTURE", "NONE") != "none")
      form.ChangePanelPictures(ReadIniString("PANELS", "PICTURE", "MARBLE"));
    else
      form.setpanelcolor(ReadIniString("PANELS", "COLOR", "CLSILVER"));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

}  // namespace orisonary

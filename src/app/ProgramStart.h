// The steps of the program's start and end that the program block runs
// around the main window: loading and saving the data module with errors
// reported as messages, and the panels' appearance at start.
#pragma once

#include "app/DataModule.h"
#include "app/FormMain.h"

namespace orisonary {

// DataModule1Create; an error is shown as a message and the start goes on
// with what was loaded. Returns whether every table loaded.
bool CreateDataModule(TDataModule1& dataModule);

// DataModuleDestroy; an error is shown as a message.
void DestroyDataModule(TDataModule1& dataModule);

// The panels take the stored picture (PANELS/PICTURE, "MARBLE" when none is
// stored) or, when it is "none", the stored plain colour (PANELS/COLOR,
// "CLSILVER" when none is stored). An unknown picture or colour is shown as
// a message and the panels keep what they have.
void ApplyStartupAppearance(TFormMain& form);

}  // namespace orisonary

// Empty stand-ins for the two notifications the data module sends after
// every move of the journal, whose real bodies belong with the editing code
// of the main window (FormMainEditing.cpp). This file goes when that lands.
#include "app/FormMain.h"

namespace orisonary {

void TFormMain::DBRichEditSelectionChange() {}
void TFormMain::richcontrolsrefresh() {}

}  // namespace orisonary

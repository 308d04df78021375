// Empty stand-ins for what the editing code of the main window
// (FormMainEditing.cpp) defines: the two notifications the data module
// sends after every move of the journal, and the connection of the editing
// handlers. This file goes when that code lands.
#include "app/FormMain.h"

namespace orisonary {

void TFormMain::DBRichEditSelectionChange() {}
void TFormMain::richcontrolsrefresh() {}
void TFormMain::ConnectEditingHandlers() {}

}  // namespace orisonary

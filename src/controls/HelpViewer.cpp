/*
 * Returns the installed viewer, or a single static THelpTopicLog while none is installed.
 */
#include "controls/HelpViewer.h"

namespace orisonary {

namespace {
THelpViewer* g_viewer = nullptr;
}  // namespace

THelpViewer& HelpViewer() {
  static THelpTopicLog log;
  return g_viewer ? *g_viewer : log;
}

void SetHelpViewer(THelpViewer* viewer) { g_viewer = viewer; }

}  // namespace orisonary

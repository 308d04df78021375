#include "app/data/Record.h"
#include <vector>
#include "Local.h"
#include "support/qt_app.h"
  #  include "app/forms/Window.h"  // a window, above the data room

#include "app/forms/Window.h"
#include "app/data/Record.h"
#include "platform/Stream.h"

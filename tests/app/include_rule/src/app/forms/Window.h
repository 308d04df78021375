#include "app/data/Record.h"

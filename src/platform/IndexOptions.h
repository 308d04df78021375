// The platform's index option set: what an index definition asks of the
// index it describes (shared by the table engines and the data-set layer).
// One set for the whole program: the bit set of TIndexOption in DbTypes.h.
#pragma once

#include "platform/DbTypes.h"

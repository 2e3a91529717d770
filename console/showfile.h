// Paged display of a prepared file (".ANS", ".RIP"): sent line by line
// through the door console, optionally pausing every 24 lines.
#pragma once

#include "platform/text.h"

// Sends the file line by line; a file that cannot be opened is skipped.
void DoorShowFile(const Text& file_name, bool pause);

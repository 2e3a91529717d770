// The readers of the BBS drop files. Each fills DoorSession or ends the
// door with its message.
#pragma once

#include "platform/text.h"

bool DropFileExists(const Text& name);
void ReadDoorSys();
void ReadDorinfo();
void ReadCallinfo();
void ReadSfdoors();
void ReadPcboardSys();
void ReadChainTxt();
void ReadTribbsSys();
Text TrimBlanks(const Text& text);

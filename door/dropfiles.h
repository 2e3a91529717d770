// The readers of the BBS drop files. Each runs once at start-up, reads its
// file from DoorSession.DropPath (which ends in a separator by then) and
// either fills its fields of DoorSession and returns, or ends the door with
// its message. Line-oriented files follow the rules of door/textfile.h.
#pragma once

#include "platform/text.h"

// True when the name is not empty and the file can be opened and closed
// again; leaves nothing open.
bool DropFileExists(const Text& name);
void ReadDoorSys();      // DOOR.SYS
void ReadDorinfo();      // DORINFO1.DEF
void ReadCallinfo();     // CALLINFO.BBS
void ReadSfdoors();      // SFDOORS.DAT
void ReadPcboardSys();   // PCBOARD.SYS with the caller's record of USERS
void ReadChainTxt();     // CHAIN.TXT
void ReadTribbsSys();    // TRIBBS.SYS
void ReadDoor32Sys();    // DOOR32.SYS
// Removes blanks (code 32 only) from the start and the end of the text.
void TrimBlanks(Text& text);

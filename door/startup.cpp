// Door start-up and shutdown.
#include "door/startup.h"

void DoorStartup() {}
void DoorShutdown() {}

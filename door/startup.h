// Door start-up and shutdown: configuration and drop file, serial port,
// session clock, local window and status line; and the termination handler
// that gives the colours, the port and the screen back on every ending.
#pragma once

void DoorStartup();
void DoorShutdown();

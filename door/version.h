// The program's version and the build it came from ("commit 4d3220c1a2b3,
// 2026-01-03"), as the build wrote them: for --version, the log's start
// line and casino-admin.
#pragma once

const char* DoorVersion();
const char* DoorBuild();

// Declarations of posix_shims.cpp, included first into the shared test
// support when it is built for Windows.
#pragma once

extern "C" char* mkdtemp(char* pattern);

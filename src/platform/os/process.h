// Process exit. The viewer ends only through ExitProcess, so that a test can
// run the whole viewer in-process and see the code it ended with.
#pragma once

[[noreturn]] void ExitProcess(int exit_code);

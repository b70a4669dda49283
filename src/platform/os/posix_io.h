// Writing to a file descriptor the way every platform service needs it.
#pragma once

#include <cstddef>

// Writes all `size` bytes to `fd`, writing again after a short write and
// after a signal interrupted the call. false when write(2) fails otherwise;
// the rest is dropped. Uses nothing but write(2) and errno, so a signal
// handler may call it.
bool WriteAll(int fd, const char* data, std::size_t size);

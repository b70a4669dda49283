/*
 * Storage for the hook table the services share.
 */
#include "platform/os/platform_hooks.h"

// Entries are null before any dynamic initializer runs.
constinit PlatformHooks platform_hooks{};

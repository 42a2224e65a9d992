// A source of the POP3 component that includes the room of the inter-process plumbing above it,
// for the check's own test.
#include "core/ipc/Probe.h"

// The exported interface inside the module: the three calls of ZelLib.h,
// the library object they share, their bodies and the trap frame that wraps
// each. Every exported call takes the module-wide call lock, records the
// fault translator for its thread, and runs its body in the trap frame.
#ifndef ZELLIB_API_EXPORTS_H
#define ZELLIB_API_EXPORTS_H

#include "api/ZelLib.h"
#include "api/bodies.h"
#include "api/diagnostic_text.h"
#include "api/library.h"
#include "api/trap_frame.h"

#endif  // ZELLIB_API_EXPORTS_H

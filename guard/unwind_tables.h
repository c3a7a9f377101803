// Registration of the module's own unwind tables with its own unwinder.
//
// The module carries GCC's unwinder statically, and its C++ exceptions are
// found through the frame tables registered with that unwinder. The start-up
// code registers them before DllMain runs, but when the host already has
// GCC's shared run-time (libgcc_s_dw2-1.dll) loaded, as MinGW programs built
// with -shared-libgcc do, it registers them with the host's unwinder
// instead. The module's first exception would then find no handler and end
// the host. The module therefore registers its tables with its own unwinder
// as well, in that case. The table is found by its section's real name,
// which an image with debug information keeps in its string table.
#ifndef ZELLIB_GUARD_UNWIND_TABLES_H
#define ZELLIB_GUARD_UNWIND_TABLES_H

namespace zel {

// At process attach, before any exception can be thrown.
void RegisterOwnUnwindTables();
// At process detach, after the last exception.
void DeregisterOwnUnwindTables();

}  // namespace zel

#endif  // ZELLIB_GUARD_UNWIND_TABLES_H

// Registration of the module's own unwind tables with its own unwinder.
// It completes the start-up work of the statically linked C++ run-time.
//
// The module carries GCC's unwinder statically. Its C++ exceptions are found
// through the frame tables registered with that unwinder. The start-up code
// registers them before DllMain runs. But a host may already have GCC's
// shared run-time (libgcc_s_dw2-1.dll) loaded, as MinGW programs built with
// -shared-libgcc do. The start-up code then registers the tables with the
// host's unwinder instead, and the module's first exception would find no
// handler and end the host. In that case the module registers its tables
// with its own unwinder as well. The table is found by its section's real
// name, which an image with debug information keeps in its string table.
#ifndef ZELLIB_RUNTIME_UNWIND_TABLES_H
#define ZELLIB_RUNTIME_UNWIND_TABLES_H

namespace zel {

// At process attach, before any exception can be thrown.
void RegisterOwnUnwindTables();
// At process detach, after the last exception.
void DeregisterOwnUnwindTables();

}  // namespace zel

#endif  // ZELLIB_RUNTIME_UNWIND_TABLES_H

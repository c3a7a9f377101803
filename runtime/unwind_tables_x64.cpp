// see unwind_tables.h: x86-64, where there is nothing to register.
//
// GCC's exceptions there are structured exceptions. They are unwound through
// the unwind data of the image itself (.pdata and .xdata). The system finds
// it from the PE header of whichever module an address lies in. The
// start-up code registers no frame tables: crtbegin's __gcc_register_frame
// calls no __register_frame_info. So a host's shared libgcc_s_seh-1.dll
// holds no table of the module's.

#include "runtime/unwind_tables.h"

namespace zel {

void RegisterOwnUnwindTables() {}

void DeregisterOwnUnwindTables() {}

}  // namespace zel

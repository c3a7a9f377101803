/* ZelLib.h must compile as strict C99 (-std=c99 -pedantic) on its own. */
#include "ZelLib.h"

int zel_header_check_c(void);
int zel_header_check_c(void) {
  ZelLibCipherCall call = 0;
  return call == 0 && ERR_FATAL == 0x24ffffffu;
}

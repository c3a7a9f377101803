/* Version numbers of ZelLib, and its copyright notice and licence: the one
   place they are written. The resource script, the build, zelcrypt's
   --version and the packages' copyright files read them from here. */
#ifndef ZELLIB_VERSION_H
#define ZELLIB_VERSION_H

#define ZELLIB_FILE_VERSION_MAJOR 1
#define ZELLIB_FILE_VERSION_MINOR 2
#define ZELLIB_FILE_VERSION_PATCH 7
#define ZELLIB_FILE_VERSION_BUILD 0

#define ZELLIB_PRODUCT_VERSION_MAJOR 1
#define ZELLIB_PRODUCT_VERSION_MINOR 2
#define ZELLIB_PRODUCT_VERSION_PATCH 7
#define ZELLIB_PRODUCT_VERSION_BUILD 1

#define ZELLIB_FILE_VERSION_TEXT "1.2.7.0"
#define ZELLIB_PRODUCT_VERSION_TEXT "1.2.7.1"

#define ZELLIB_COPYRIGHT_YEARS "2026"
#define ZELLIB_COPYRIGHT_HOLDER "the ZelLib developers"
#define ZELLIB_LICENSE_NAME "proprietary"
#define ZELLIB_LICENSE_TEXT "The terms are those under which the ZelLib product was supplied to you."

#endif /* ZELLIB_VERSION_H */

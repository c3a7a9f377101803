/* Version numbers of ZelLib.dll: the one place they are written. The
   resource script and the build read them from here. */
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

#endif /* ZELLIB_VERSION_H */

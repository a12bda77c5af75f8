// The plugin file's version: one place for the module's version record (POSIX) and its
// VERSIONINFO resource (qel_helper.rc, Windows). Plain macros, so the resource compiler reads
// this file too.
#pragma once

#define QEL_HELPER_VERSION_MAJOR 1
#define QEL_HELPER_VERSION_MINOR 0
#define QEL_HELPER_VERSION_BUILD 0
#define QEL_HELPER_VERSION_REVISION 1
#define QEL_HELPER_VERSION_TEXT "1.0.0.1"

// The module's entry points: the host looks up CreateVornApp and ReleaseVornApp by name.
#include "host/vorn.h"
#include "qel_helper_guide.h"
#include "qel_helper_version.h"
#include "util/version_number.h"

// The module's exported functions, and nothing else: on Windows the DLL's export table names
// only what is marked so; on POSIX the module is built with hidden visibility.
#ifdef _WIN32
#define QEL_EXPORT __declspec(dllexport)
#else
#define QEL_EXPORT __attribute__((visibility("default")))
#endif

// The plugin file's version, read back by GetFileVersion (on Windows the same numbers are the
// DLL's VERSIONINFO resource, qel_helper.rc).
QEL_DEFINE_FILE_VERSION(QEL_HELPER_VERSION_MAJOR, QEL_HELPER_VERSION_MINOR, QEL_HELPER_VERSION_BUILD,
                        QEL_HELPER_VERSION_REVISION);

extern "C" {

// Starts logging (every call) and returns the single app object.
QEL_EXPORT Vorn::IVornApp* CreateVornApp() { return QelHelperGuide::CreateInstance(); }

// Destroys the app object when `app` is one (GetAppId 112); null and anything else: nothing.
QEL_EXPORT void ReleaseVornApp(Vorn::IVornApp* app) { QelHelperGuide::ReleaseInstance(app); }

}  // extern "C"

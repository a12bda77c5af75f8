// The module's entry points: the host looks up CreateVornApp and ReleaseVornApp by name.
#include "host/vorn.h"
#include "qel_helper_guide.h"
#include "util/version_number.h"

// The plugin file's version, read back by GetFileVersion.
QEL_DEFINE_FILE_VERSION(1, 0, 0, 1);

extern "C" {

// Starts logging (every call) and returns the single app object.
__attribute__((visibility("default"))) Vorn::IVornApp* CreateVornApp() {
  return QelHelperGuide::CreateInstance();
}

// Destroys the app object when `app` is one (GetAppId 112); null and anything else: nothing.
__attribute__((visibility("default"))) void ReleaseVornApp(Vorn::IVornApp* app) {
  QelHelperGuide::ReleaseInstance(app);
}

}  // extern "C"

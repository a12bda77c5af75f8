// Shell-link files on Windows: the shell's link object (CLSID_ShellLink)
// through IShellLinkW and IPersistFile.
#include "platform/shell_link_file.h"

// <windows.h> (through wide_names.h) before the COM and shell headers.
#include "platform/win/wide_names.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

namespace plat {
namespace {

// COM on the calling thread for the object's life. A thread that runs COM
// in the other apartment model already keeps it (RPC_E_CHANGED_MODE) and
// can create the object as it is.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// An interface pointer released when it goes.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface* operator->() const { return p_; }
  Interface* get() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  Interface* p_ = nullptr;
};

uint32_t Result(HRESULT hr) { return static_cast<uint32_t>(hr); }

// The link object and its persist-file interface; false when either cannot
// be had.
bool CreateLinkObject(ComPtr<IShellLinkW>* link, ComPtr<IPersistFile>* file) {
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link->out()))) {
    return false;
  }
  return SUCCEEDED((*link)->QueryInterface(IID_IPersistFile, file->out()));
}

}  // namespace

uint32_t SaveShellLink(const char* file, const char* target) {
  if (file == nullptr || target == nullptr) return kComInvalidArg;
  size_t target_length = std::strlen(target);
  if (target_length == 0 || target_length > kShellLinkMaxTarget) return kComInvalidArg;

  ComScope com;
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> persist;
  if (!CreateLinkObject(&link, &persist)) return kComNoLinkObject;
  // S_FALSE for a target that does not exist (yet): the path is kept all
  // the same, as a link to a missing file is still a link.
  const std::wstring wide_target = win::WideName(target);
  // The object keeps a full path of MAX_PATH - 1 characters at most (wine's
  // copy of a longer one is garbage): refused as the system refuses a name
  // too long.
  if (wide_target.size() >= MAX_PATH) return ComResultFromWindows(ERROR_FILENAME_EXCED_RANGE);
  HRESULT hr = link->SetPath(wide_target.c_str());
  if (FAILED(hr)) return Result(hr);
  return Result(persist->Save(win::WideName(file).c_str(), TRUE));
}

uint32_t LoadShellLink(const char* file, std::string* target) {
  if (file == nullptr || target == nullptr) return kComInvalidArg;
  target->clear();

  ComScope com;
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> persist;
  if (!CreateLinkObject(&link, &persist)) return kComNoLinkObject;
  HRESULT hr = persist->Load(win::WideName(file).c_str(), STGM_READ);
  if (FAILED(hr)) return Result(hr);
  // Room for the longest target and its NUL; a longer stored path comes
  // back cut, which the check below cannot tell: one more character tells.
  wchar_t path[kShellLinkMaxTarget + 2] = {};
  hr = link->GetPath(path, static_cast<int>(kShellLinkMaxTarget + 2), nullptr, SLGP_RAWPATH);
  if (FAILED(hr)) return Result(hr);
  std::string utf8 = win::NarrowName(path);
  if (utf8.size() > kShellLinkMaxTarget) return kComFail;
  *target = std::move(utf8);
  return kComOk;
}

}  // namespace plat

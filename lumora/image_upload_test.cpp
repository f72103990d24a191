// The COM surface as a client meets it: registration, creation by ProgID and CLSID,
// the interfaces, IObjectSafety, unloading, and IDispatch.
#include "lumora/image_upload.h"

#include <gtest/gtest.h>

#include "testing/lumora_test_support.h"
#include "platform/com_util.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"

namespace lumora {
namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::com::ComPtr;

// Path below HKEY_CLASSES_ROOT, so it is opened with RegRoot::ClassesRoot. The registration test
// repeats the bare CLSID, since there it is the data of values and not part of a path.
constexpr const char* kClassKey = "CLSID\\{0545143D-6947-459C-9711-75935014EA8F}";
// An ordinary constant tested with plain if statements, so the Windows and Linux branches below
// both compile on either platform.
const bool kWindows = platform::kPathSeparator == '\\';

// Each case starts with COM initialised as an apartment and the library loaded but not registered.
// A case that goes through CLSIDFromProgID or CoCreateInstance has to call Register first; the
// others take the class factory straight from the library's export.
class ComSurface : public testing_support::SandboxTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    m_library = platform::DynamicLibrary::Load(m_path);
    ASSERT_NE(m_library, nullptr);
  }
  // The order matters: on Linux Unregister calls into m_library, so the library goes after it, and
  // COM is closed last. The interface pointers of a case are its locals and are already released
  // here.
  void TearDown() override {
    // Runs for every case, also one that never registered or has already unregistered, so the
    // result is ignored.
    Unregister();
    m_library.reset();
    CoUninitialize();
  }
  // Windows: the system's regsvr32, as an installer runs it; Linux: the export.
  HRESULT Register() { return Run("DllRegisterServer", {"/s"}); }
  // "/u" makes regsvr32 call DllUnregisterServer in place of DllRegisterServer; "/s" suppresses
  // its message boxes, which would hold up an unattended run.
  HRESULT Unregister() { return Run("DllUnregisterServer", {"/u", "/s"}); }
  // The two platforms use different arguments: Windows only the options, Linux only the export's
  // name. A new caller must pass a pair that means the same thing. The options are taken by value
  // because the library's path is appended to them.
  HRESULT Run(const char* exportName, std::vector<std::string> options) {
    if (kWindows) {
      options.push_back(m_path);
      const std::string system = platform::GetEnv("SystemRoot").value_or("C:\\windows") + "\\system32\\";
      const auto exitCode = platform::RunProgramAndWait(system + "regsvr32.exe", options, testing_support::kProgramTimeLimit);
      // The exit code is reduced to success or E_FAIL, so on Windows the server's own HRESULT is
      // not visible to a case.
      return exitCode == 0 ? S_OK : E_FAIL;
    }
    // The unregistering export has the same signature, so one function type serves for both names.
    return m_library->FindFunction<DllRegisterServerFunction>(exportName)();
  }
  // A missing key gives nullopt, which compares unequal to any string, so an expectation on a key
  // that was not written fails and cannot match by accident.
  static std::optional<std::string> Value(const std::string& key, const std::string& name = "") {
    RegKey opened;
    if (!opened.Open(RegRoot::ClassesRoot, key)) return std::nullopt;
    return opened.QueryString(name);
  }
  static bool KeyExists(const std::string& key) {
    RegKey opened;
    return opened.Open(RegRoot::ClassesRoot, key);
  }
  // Goes through the registry, unlike the factory route. A failure is recorded with EXPECT because
  // ASSERT needs a function returning void; the caller then gets a null pointer.
  ComPtr<ILU> Create() {
    ComPtr<ILU> object;
    EXPECT_EQ(CoCreateInstance(kClsidLU, nullptr, CLSCTX_INPROC_SERVER, kIidILU, object.ReceiveVoid()), S_OK);
    return object;
  }

  std::string m_path = testing_support::LibraryBeside("lumora");
  std::unique_ptr<platform::DynamicLibrary> m_library;
};

// Windows: the type information comes from the registered library, loaded once per
// process; this case needs a process in which nothing registered it yet (ctest runs
// every case in a process of its own).
TEST_F(ComSurface, WithoutRegisteredTypeLibraryOnlyDispatchFails) {
  if (!kWindows) GTEST_SKIP() << "dispatch comes from a table of our own here";
  // CoCreateInstance would need the registration that this case must do without, so the factory
  // comes from the export itself.
  const auto getClassObject = m_library->FindFunction<DllGetClassObjectFunction>("DllGetClassObject");
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(kClsidLU, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
  ComPtr<ILU> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidILU, object.ReceiveVoid()), S_OK);
  const std::u16string name = u"SetValue";
  LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(name.c_str()))};
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), TYPE_E_LIBNOTREGISTERED);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), TYPE_E_LIBNOTREGISTERED);
  // No arguments, although SetValue takes two: the missing type library is reported before a wrong
  // argument count is.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(object->Invoke(kDispIdSetValue, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr,
                           nullptr),
            TYPE_E_LIBNOTREGISTERED);
  lumora_testing::CallSetValue(object.get(), "k", "v");  // the vtable works all the same
  platform::com::Bstr result;
  // With null for all five inputs the call itself still succeeds; its outcome is in the returned
  // text.
  EXPECT_EQ(object->ImageUp(nullptr, nullptr, nullptr, nullptr, nullptr, result.Receive()), S_OK);
  EXPECT_EQ(platform::com::BstrToUtf8(result.get()), "51");
}

TEST_F(ComSurface, RegistrationWritesExactlyItsKeysAndUnregistrationRemovesThem) {
  // A neighbouring class key that the server does not own. It must outlive the unregistration,
  // which shows that only the server's own keys go and not the CLSID branch around them.
  RegKey other;
  ASSERT_TRUE(other.Create(RegRoot::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-00000000ABCD}"));
  other.Close();
  ASSERT_EQ(Register(), S_OK);
  const std::string clsid = "{0545143D-6947-459C-9711-75935014EA8F}";
  const struct {
    std::string key;
    std::string name;
    std::string data;
  } values[] = {
      {"Lumora.LU.1", "", "LU Class"},
      {"Lumora.LU.1\\CLSID", "", clsid},
      {"Lumora.LU", "", "LU Class"},
      {"Lumora.LU\\CLSID", "", clsid},
      {"Lumora.LU\\CurVer", "", "Lumora.LU.1"},
      {kClassKey, "", "LU Class"},
      {std::string(kClassKey) + "\\ProgID", "", "Lumora.LU.1"},
      {std::string(kClassKey) + "\\VersionIndependentProgID", "", "Lumora.LU"},
      {std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {std::string(kClassKey) + "\\TypeLib", "", "{D79621EC-318D-443F-8660-ECF1187231A9}"},
  };
  for (const auto& v : values) EXPECT_EQ(Value(v.key, v.name), v.data) << v.key << " " << v.name;
  EXPECT_TRUE(KeyExists(std::string(kClassKey) + "\\Programmable"));
  // Kept out of the table because the path depends on where the build lies; the short form is what
  // the registration writes.
  EXPECT_EQ(Value(std::string(kClassKey) + "\\InprocServer32"), platform::ShortPathForm(m_path));
  RegKey classKey;
  ASSERT_TRUE(classKey.Open(RegRoot::ClassesRoot, kClassKey));
  auto subkeys = classKey.SubkeyNames();
  // Sorted because the registry promises no useful order of subkeys. The comparison is for
  // equality, so an additional subkey fails as surely as a missing one.
  std::sort(subkeys.begin(), subkeys.end());
  EXPECT_EQ(subkeys, (std::vector<std::string>{"InprocServer32", "ProgID", "Programmable", "TypeLib",
                                               "VersionIndependentProgID"}));
  // Windows keeps a deleted key until its last handle is closed, so this one is closed before
  // unregistering.
  classKey.Close();

  ASSERT_EQ(Unregister(), S_OK);
  for (const char* gone : {"Lumora.LU.1", "Lumora.LU", kClassKey}) EXPECT_FALSE(KeyExists(gone)) << gone;
  EXPECT_TRUE(KeyExists("CLSID\\{00000000-0000-0000-0000-00000000ABCD}"));
  // TearDown unregisters only the server's keys, so the planted one is removed here.
  RegKey::DeleteTree(RegRoot::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-00000000ABCD}");
}

TEST_F(ComSurface, CreatedByProgIdAndByClsidWithItsInterfaces) {
  ASSERT_EQ(Register(), S_OK);
  for (const char16_t* progId : {u"Lumora.LU", u"Lumora.LU.1"}) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId), &clsid), S_OK);
    EXPECT_EQ(clsid, kClsidLU);
  }
  ComPtr<ILU> object = Create();
  ASSERT_TRUE(object);
  ComPtr<IDispatch> dispatch;
  ComPtr<IObjectSafety> safety;
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(object.get()));  // the same pointer as ILU
  EXPECT_EQ(object->QueryInterface(IID_IObjectSafety, safety.ReceiveVoid()), S_OK);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()), S_OK);
  void* none = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);

  // Aggregation: only for IUnknown.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kClsidLU, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
  // The object created above plays the outer object. An outer must first receive the inner's own
  // IUnknown, so asking for ILU at creation is refused.
  EXPECT_EQ(factory->CreateInstance(unknown.get(), kIidILU, &none), CLASS_E_NOAGGREGATION);
  ComPtr<IUnknown> inner;
  EXPECT_EQ(factory->CreateInstance(unknown.get(), IID_IUnknown, inner.ReceiveVoid()), S_OK);
}

TEST_F(ComSurface, SafetyOptions) {
  ASSERT_EQ(Register(), S_OK);
  ComPtr<ILU> object = Create();
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(object->QueryInterface(IID_IObjectSafety, safety.ReceiveVoid()), S_OK);
  // Start values that no call should leave in place, so that the outputs are seen to be written.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // 1 (untrusted callers) plus 2 (untrusted data).
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  // Bit 4 is outside the supported 3, so the whole request is refused.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
  // Set through IDispatch and read through ILU: the object keeps one set of options for its
  // interfaces.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(kIidILU, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 3u);
  // The mask names the bits to change and the second number their new state: from 3, mask 1 with 0
  // clears bit 1 and leaves 2.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 2u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
  // A refused query also resets the output, which held 3 from the call before.
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IClassFactory, 3, 3), E_NOINTERFACE);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
}

TEST_F(ComSurface, CanUnloadOnlyWithoutObjectsAndLocks) {
  const auto canUnload = m_library->FindFunction<DllCanUnloadNowFunction>("DllCanUnloadNow");
  const auto getClassObject = m_library->FindFunction<DllGetClassObjectFunction>("DllGetClassObject");
  ComPtr<IClassFactory> factory;
  // An interface's id in the place of a class id, hence no class to be found.
  EXPECT_EQ(getClassObject(kIidILU, IID_IClassFactory, factory.ReceiveVoid()), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(getClassObject(kClsidLU, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
  // The factory is still held here, yet the module may unload: only created objects and LockServer
  // calls count.
  EXPECT_EQ(canUnload(), S_OK);
  ComPtr<ILU> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidILU, object.ReceiveVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  object.Reset();
  EXPECT_EQ(canUnload(), S_OK);
  factory->LockServer(1);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->LockServer(0);
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ComSurface, DispatchNamesAndCalls) {
  ASSERT_EQ(Register(), S_OK);
  // A failure and not a skip, so that a run without the server cannot pass unnoticed.
  if (lumora_testing::UploadServerAddress().empty()) FAIL() << "no upload test server: run under scripts/with-test-servers.sh";
  ComPtr<ILU> object = Create();
  // The lower-case spelling checks that names are matched without regard to case.
  const std::u16string names[] = {u"setvalue", u"ImageUp", u"Other"};
  DISPID ids[3] = {};
  for (int i = 0; i < 3; ++i) {
    LPOLESTR name = const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(names[i].c_str()));
    const HRESULT found = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &ids[i]);
    EXPECT_EQ(found, i < 2 ? S_OK : DISP_E_UNKNOWNNAME) << i;
  }
  EXPECT_EQ(ids[0], kDispIdSetValue);
  EXPECT_EQ(ids[1], kDispIdImageUp);

  const std::string picture = m_sandbox.Folder("pictures") + "/a.gif";
  // Five bytes are too few even for a GIF's six-byte signature: the file is sent without being
  // checked as a picture, and the echoed size is 5.
  lumora_testing::WriteFilled(picture, 5);
  // Arguments last first, as script hosts pass them.
  auto invoke = [&](DISPID id, std::vector<std::string> arguments, VARIANT* result) {
    std::vector<VARIANT> variants(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      VariantInit(&variants[i]);
      variants[i].vt = VT_BSTR;
      // Reverses the order: for {"k", "v"}, variants[0] holds "v" and variants[1] holds "k".
      variants[i].bstrVal = platform::com::AllocBstr(arguments[arguments.size() - 1 - i]);
    }
    DISPPARAMS params{variants.data(), nullptr, static_cast<UINT>(variants.size()), 0};
    const HRESULT called = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    // The caller owns the arguments of Invoke, so the strings are freed here whatever the call
    // returned.
    for (VARIANT& v : variants) VariantClear(&v);
    return called;
  };
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(invoke(kDispIdSetValue, {"k", "v"}, &result), S_OK);
  ASSERT_EQ(invoke(kDispIdImageUp,
                   {lumora_testing::UploadServerHost(), lumora_testing::UploadServerPort(), "/upload/echo-parts",
                    picture, "pic"},
                   &result),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  // The field comes before the file part, and the file's name arrives without its folder.
  EXPECT_EQ(platform::com::BstrToUtf8(result.bstrVal), "k=v\npic;a.gif;image/gif;5\n");
  VariantClear(&result);
  // Script strings may carry a NUL; the texts end there. A reply cut short gives what came.
  const struct {
    // The key with the NUL is built with its length, 3, since a plain literal would end at the NUL
    // before reaching the string; the server then sees the key "n".
    std::string key, path, reply;
  } uploads[] = {
      {std::string("n\0x", 3), "/upload/echo-parts", "k=v\nn=1\npic;a.gif;image/gif;5\n"},
      {"m", "/upload/drop", "0123456789"},
  };
  // The object is the same throughout and its fields add up: the first reply here still lists k=v
  // from the call above, followed by n=1.
  for (const auto& u : uploads) {
    EXPECT_EQ(invoke(kDispIdSetValue, {u.key, "1"}, nullptr), S_OK);
    ASSERT_EQ(invoke(kDispIdImageUp,
                     {lumora_testing::UploadServerHost(), lumora_testing::UploadServerPort(), u.path, picture, "pic"},
                     &result),
              S_OK);
    EXPECT_EQ(platform::com::BstrToUtf8(result.bstrVal), u.reply) << u.path;
    VariantClear(&result);
  }
  EXPECT_EQ(invoke(kDispIdSetValue, {"only one"}, nullptr), DISP_E_BADPARAMCOUNT);
  // An unknown member is reported as such even though no arguments were given.
  EXPECT_EQ(invoke(77, {}, nullptr), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace lumora

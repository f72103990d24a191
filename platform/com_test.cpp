/*
 * Checks the COM layer from the bottom up: BSTR memory layout and text conversion, GUID text, then
 * the factory and aggregation code, and last registration and creation through the registry. The
 * plumbing tests need neither registry nor library, as they call GetClassObject directly with a
 * ServerModule and a small object class kept in the fixture. The registry tests load a real server
 * library, call its registration exports by name, and compare what the registry and
 * CoCreateInstance then answer. Their teardown unregisters the server again, so that its keys do
 * not carry over.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com_registration.h"
#include "platform/com_server.h"
#include "platform/com_util.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "testing/com_test_server.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::com::Bstr;
using platform::com::ComPtr;
using testing_support::ITestCounter;

TEST(Bstr, CarriesItsByteLengthInFrontAndATerminatorBehind) {
  const char16_t text[] = u"a\0b";  // an embedded U+0000 is part of the text
  Bstr bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text), 3));
  ASSERT_NE(bstr.get(), nullptr);
  std::uint32_t prefix = 0;
  // The four bytes in front of the text hold its length in bytes, without the terminator: 3
  // characters of 2 bytes give 6.
  std::memcpy(&prefix, reinterpret_cast<const char*>(bstr.get()) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(bstr.get()), 3u);
  EXPECT_EQ(SysStringByteLen(bstr.get()), 6u);
  EXPECT_EQ(bstr.get()[3], 0);
  EXPECT_EQ(platform::com::BstrToUtf8(bstr.get()), std::string("a\0b", 3));

  Bstr odd(SysAllocStringByteLen("xyz", 3));
  EXPECT_EQ(SysStringByteLen(odd.get()), 3u);
  EXPECT_EQ(SysStringLen(odd.get()), 1u);
  // Five bytes are compared: the three of the text and the two zero bytes that end a BSTR.
  EXPECT_EQ(std::memcmp(odd.get(), "xyz\0\0", 5), 0);

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(platform::com::BstrToUtf8(nullptr), "");
}

TEST(Bstr, ConvertsToAndFromTheAnsiCodePage) {
  platform::text::SetAnsiCodePage(platform::text::kCodePage1252);
  // U+00E9 is C3 A9 in UTF-8 and the single byte E9 in code page 1252; U+4E2D has no place there
  // and becomes "?".
  struct Case {
    const char* utf8;
    const char* ansi;
  } cases[] = {{"", ""}, {"plain", "plain"}, {"caf\xC3\xA9", "caf\xE9"}, {"\xE4\xB8\xAD", "?"}};
  for (const Case& c : cases) {
    Bstr bstr(platform::com::AllocBstr(c.utf8));
    EXPECT_EQ(platform::com::BstrToAnsi(bstr.get()), c.ansi) << c.utf8;
  }
  // Null stays distinct from empty text here, whereas BstrToUtf8 turns null into "".
  EXPECT_EQ(platform::com::BstrToAnsi(nullptr), std::nullopt);
  Bstr back(platform::com::AnsiToBstr("caf\xE9"));
  EXPECT_EQ(platform::com::BstrToUtf8(back.get()), "caf\xC3\xA9");
  // Reached even when a check above fails, as EXPECT does not leave the test; otherwise later
  // tests would run with code page 1252.
  platform::text::SetAnsiCodePage(0);
}

TEST(GuidText, RoundTripsAndRefusesMalformedText) {
  const GUID guid = testing_support::kTestCounterClsid;
  EXPECT_EQ(platform::com::GuidToString(guid), "{6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A11}");
  EXPECT_EQ(platform::com::ParseGuid("{6f1d43b2-2c8a-4e55-9a07-3c1b0d7e5a11}"), guid);
  // Each text breaks one rule: nothing at all, no braces, a last group of 11 digits, a G among the
  // digits, a plus where a hyphen belongs.
  for (const char* bad : {"", "6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A11", "{6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A1}",
                          "{6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A1G}", "{6F1D43B2+2C8A-4E55-9A07-3C1B0D7E5A11}"})
    EXPECT_EQ(platform::com::ParseGuid(bad), std::nullopt) << bad;
}

// The server plumbing, driven directly: factory, aggregation, lock counts.
class ServerPlumbing : public ::testing::Test {
 protected:
  class Object final : public platform::com::ComObject<ITestCounter, IObjectSafety> {
   public:
    Object(platform::com::ServerModule& module, IUnknown* outer) : ComObject(module, outer) {}
    HRESULT STDMETHODCALLTYPE Increment(LONG* count) override { return *count = 1, S_OK; }
    HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) override { return E_NOTIMPL; }

   protected:
    // Each base has its own place inside the object, so the cast must name the interface; a plain
    // this turned into void* could hand out the wrong vtable.
    void* FindInterface(REFIID iid) override {
      if (IsEqualIID(iid, testing_support::kTestCounterIid)) return static_cast<ITestCounter*>(this);
      if (IsEqualIID(iid, IID_IObjectSafety)) return static_cast<IObjectSafety*>(this);
      return nullptr;
    }
  };
  static HRESULT Create(platform::com::ServerModule& module, IUnknown* outer, REFIID iid, void** object) {
    return Object::Create<Object>(module, outer, iid, object);
  }

  ComPtr<IClassFactory> Factory() {
    // The table may be local: the factory copies the create pointer and keeps no reference to the
    // entry.
    const platform::com::ClassEntry classes[] = {{&testing_support::kTestCounterClsid, &Create}};
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(platform::com::GetClassObject(m_module, classes, testing_support::kTestCounterClsid,
                                            IID_IClassFactory, factory.ReceiveVoid()),
              S_OK);
    return factory;
  }

  // Factories and objects keep a reference to it, so it must outlive them; the pointers in a test
  // body are released before the fixture is destroyed.
  platform::com::ServerModule m_module;
};

TEST_F(ServerPlumbing, AnswersItsInterfacesWithOneIdentity) {
  ComPtr<ITestCounter> counter;
  ASSERT_EQ(Factory()->CreateInstance(nullptr, testing_support::kTestCounterIid, counter.ReceiveVoid()), S_OK);
  ComPtr<IUnknown> viaCounter, viaSafety;
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(counter->QueryInterface(IID_IObjectSafety, safety.ReceiveVoid()), S_OK);
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, viaCounter.ReceiveVoid()), S_OK);
  ASSERT_EQ(safety->QueryInterface(IID_IUnknown, viaSafety.ReceiveVoid()), S_OK);
  // COM identity: the IUnknown pointer must be the same whichever interface is asked.
  EXPECT_EQ(viaCounter.get(), viaSafety.get());
  // Starts non-null, so the check below shows that a refused request writes null.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(counter->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(counter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ServerPlumbing, FactoryRefusesOtherClassesAndAggregationForOtherInterfaces) {
  const platform::com::ClassEntry classes[] = {{&testing_support::kTestCounterClsid, &Create}};
  void* object = nullptr;
  EXPECT_EQ(platform::com::GetClassObject(m_module, classes, testing_support::kTestCounterIid, IID_IClassFactory, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  // Here the class matches and a factory is built, but its QueryInterface refuses IDispatch, and
  // the Release that follows deletes it.
  EXPECT_EQ(platform::com::GetClassObject(m_module, classes, testing_support::kTestCounterClsid, IID_IDispatch, &object),
            E_NOINTERFACE);

  ComPtr<IClassFactory> factory = Factory();
  ComPtr<ITestCounter> outer;
  ASSERT_EQ(factory->CreateInstance(nullptr, testing_support::kTestCounterIid, outer.ReceiveVoid()), S_OK);
  // An aggregate may first be asked only for IUnknown, as that is the one interface which does not
  // delegate to the outer object.
  EXPECT_EQ(factory->CreateInstance(outer.get(), testing_support::kTestCounterIid, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ServerPlumbing, AggregatedObjectDelegatesToItsOuterObject) {
  // The outer object is a plain counter; the inner one is created for it.
  ComPtr<ITestCounter> outer;
  ASSERT_EQ(Factory()->CreateInstance(nullptr, testing_support::kTestCounterIid, outer.ReceiveVoid()), S_OK);
  ComPtr<IUnknown> inner;
  ASSERT_EQ(Factory()->CreateInstance(outer.get(), IID_IUnknown, inner.ReceiveVoid()), S_OK);
  // Declared after inner so that it is released first: its reference is counted by outer, and the
  // inner object is deleted as soon as inner lets go.
  ComPtr<IObjectSafety> innerSafety;
  ASSERT_EQ(inner->QueryInterface(IID_IObjectSafety, innerSafety.ReceiveVoid()), S_OK);
  // Asked for IUnknown, the inner object's interfaces answer the outer identity.
  ComPtr<IUnknown> identity, outerIdentity;
  // innerSafety passes the request to its controlling unknown, which is outer, and outer answers
  // with its own inner unknown.
  ASSERT_EQ(innerSafety->QueryInterface(IID_IUnknown, identity.ReceiveVoid()), S_OK);
  ASSERT_EQ(outer->QueryInterface(IID_IUnknown, outerIdentity.ReceiveVoid()), S_OK);
  EXPECT_EQ(identity.get(), outerIdentity.get());
  EXPECT_NE(identity.get(), inner.get());
}

TEST_F(ServerPlumbing, LockCountFollowsObjectsAndServerLocks) {
  ComPtr<IClassFactory> factory = Factory();
  EXPECT_EQ(platform::com::CanUnloadNow(m_module), S_OK);  // a factory alone does not hold it
  {
    ComPtr<ITestCounter> counter;
    ASSERT_EQ(factory->CreateInstance(nullptr, testing_support::kTestCounterIid, counter.ReceiveVoid()), S_OK);
    EXPECT_EQ(platform::com::CanUnloadNow(m_module), S_FALSE);
  }
  EXPECT_EQ(platform::com::CanUnloadNow(m_module), S_OK);
  factory->LockServer(1);
  EXPECT_EQ(platform::com::CanUnloadNow(m_module), S_FALSE);
  factory->LockServer(0);
  EXPECT_EQ(platform::com::CanUnloadNow(m_module), S_OK);
  // An interface the object lacks leaves nothing alive behind.
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &object), E_NOINTERFACE);
  // The object was built before IDispatch was refused: the count went to 1 and back to 0 when
  // Create dropped its last reference.
  EXPECT_EQ(platform::com::CanUnloadNow(m_module), S_OK);
}

// Registration tables and creation through the registry, with a real server library.
class ComRegistry : public testing_support::SandboxTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // This handle serves to call the registration exports; CoCreateInstance finds the server by
    // itself through the registered path.
    m_server = platform::DynamicLibrary::Load(testing_support::LibraryBeside("zentu-test-com-server"));
    ASSERT_NE(m_server, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed to load the library, hence the null check; a test that
    // stopped halfway is unregistered here.
    if (m_server) m_server->FindFunction<DllRegisterServerFunction>("DllUnregisterServer")();
    m_server.reset();
    CoUninitialize();
  }
  HRESULT Call(const char* name) { return m_server->FindFunction<DllRegisterServerFunction>(name)(); }
  // nullopt means the key could not be opened; a key without a default value gives "", so the
  // result tested as a bool tells whether the key exists.
  static std::optional<std::string> Default(const std::string& path) {
    RegKey key;
    if (!key.Open(RegRoot::ClassesRoot, path)) return std::nullopt;
    return key.QueryString("").value_or("");
  }

  std::unique_ptr<platform::DynamicLibrary> m_server;
};

TEST_F(ComRegistry, CreatesByProgIdAndByClsidUntilUnregistered) {
  ComPtr<ITestCounter> counter;
  EXPECT_EQ(CoCreateInstance(testing_support::kTestCounterClsid, nullptr, CLSCTX_INPROC_SERVER,
                             testing_support::kTestCounterIid, counter.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);

  CLSID clsid{};
  const std::u16string progId = u"Zentu.TestCounter";
  ASSERT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId.c_str()), &clsid), S_OK);
  EXPECT_EQ(clsid, testing_support::kTestCounterClsid);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, testing_support::kTestCounterIid,
                             counter.ReceiveVoid()),
            S_OK);
  LONG count = 0;
  ASSERT_EQ(counter->Increment(&count), S_OK);
  ASSERT_EQ(counter->Increment(&count), S_OK);
  EXPECT_EQ(count, 2);
  counter.Reset();

  const std::u16string unknown = u"Zentu.NoSuchClass";
  EXPECT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(unknown.c_str()), &clsid), CO_E_CLASSSTRING);
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  // Creation fails again although the library is still loaded, since CoGetClassObject reads the
  // registry before it looks at loaded servers.
  EXPECT_EQ(CoCreateInstance(testing_support::kTestCounterClsid, nullptr, CLSCTX_INPROC_SERVER,
                             testing_support::kTestCounterIid, counter.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComRegistry, RegistrationWritesTheTableAndRemovesOnlyWhatItWrote) {
  // A stale subkey of the class key goes; a value of someone else's under a ProgID key stays.
  const std::string classKey = "CLSID\\{6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A11}";
  RegKey stale, foreign, neighbour;
  ASSERT_TRUE(stale.Create(RegRoot::ClassesRoot, classKey + "\\Stale"));
  // Another class under the shared "CLSID" key, to show that unregistering leaves that key and its
  // neighbours alone.
  ASSERT_TRUE(neighbour.Create(RegRoot::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-00000000ABCD}"));
  stale.Close();
  neighbour.Close();
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_FALSE(Default(classKey + "\\Stale"));

  EXPECT_EQ(Default("Zentu.TestCounter.1"), "Test Counter");
  EXPECT_EQ(Default("Zentu.TestCounter\\CurVer"), "Zentu.TestCounter.1");
  EXPECT_EQ(Default(classKey + "\\ProgID"), "Zentu.TestCounter.1");
  EXPECT_EQ(Default(classKey + "\\VersionIndependentProgID"), "Zentu.TestCounter");
  const auto path = Default(classKey + "\\InprocServer32");
  ASSERT_TRUE(path);
  EXPECT_NE(path->find("zentu-test-com-server"), std::string::npos) << *path;
  RegKey server;
  ASSERT_TRUE(server.Open(RegRoot::ClassesRoot, classKey + "\\InprocServer32"));
  EXPECT_EQ(server.QueryString("ThreadingModel"), "Both");
  server.Close();

  // The key already exists, so this adds a value to it that the server's table does not list.
  ASSERT_TRUE(foreign.Create(RegRoot::ClassesRoot, "Zentu.TestCounter"));
  ASSERT_TRUE(foreign.SetString("Owner", "someone else"));
  foreign.Close();
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(Default(classKey));
  EXPECT_FALSE(Default("Zentu.TestCounter.1"));
  EXPECT_FALSE(Default("Zentu.TestCounter\\CLSID"));
  // The key remains because of "Owner"; even with its default value removed, Default gives ""
  // rather than nullopt, which counts as present.
  EXPECT_TRUE(Default("Zentu.TestCounter"));
  EXPECT_TRUE(Default("CLSID\\{00000000-0000-0000-0000-00000000ABCD}"));
  RegKey::DeleteTree(RegRoot::ClassesRoot, "Zentu.TestCounter");
  RegKey::DeleteTree(RegRoot::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-00000000ABCD}");
}

}  // namespace

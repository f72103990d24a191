// The library as COM and the system see it: its exports, the object's identity with
// and without an aggregating owner, and registration with the filter mapper.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "framecatch/dshow/filter_registration.h"
#include "framecatch/frame_grabber.h"
#include "platform/com_util.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "testing/com_scope.h"
#include "testing/framecatch_library.h"
#include "testing/registered_filter.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"

namespace framecatch {
namespace {

// {5C0A7F3E-2B1D-4E8A-9F60-1A2B3C4D5E6F}: an interface only the test's owner object has.
constexpr IID kOwnerOnly = {0x5C0A7F3E, 0x2B1D, 0x4E8A, {0x9F, 0x60, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};

// An object that aggregates the filter: answers kOwnerOnly itself and hands every
// other interface to the inner object.
class Owner : public IUnknown {
 public:
  // Queries for its own two identities end here and count on the owner; anything else goes to the
  // inner object, so inner must be set before such a query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == kOwnerOnly) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, object);
  }
  // Release only counts down and deletes nothing: the test keeps the owner on its stack, so
  // reaching zero must not free it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  // Filled in by the aggregating CreateInstance call. It is a raw pointer that the owner does not
  // release, so the test has to.
  IUnknown* inner = nullptr;
  // Starts at one for the test's own hold, so a single interface handed out reads as two.
  std::atomic<ULONG> references{1};
};

// The members are built in the order written and destroyed in reverse, so m_com outlives
// m_library.
class FramecatchModuleTest : public testing_support::SandboxTest {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test calls into a library
  // that did not load.
  void SetUp() override { ASSERT_TRUE(m_library.Loaded()); }

  testing_support::ComScope m_com;
  testing_support::FramecatchLibrary m_library;
};

TEST_F(FramecatchModuleTest, ServesOneClassAndStaysLoadedWhileItsObjectsLive) {
  void* object = nullptr;
  EXPECT_EQ(m_library.GetClassObject()(kOwnerOnly, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The S_OK just below is the baseline: the S_FALSE answers that follow come from the lock and
  // the filter made here.
  const auto canUnload = m_library.CanUnloadNow();
  EXPECT_EQ(canUnload(), S_OK);

  // A factory alone does not hold the library; a server lock or an object does.
  IClassFactory* factory = m_library.Factory();
  ASSERT_NE(factory, nullptr);
  // The lock is taken through one factory and dropped through another, which shows that it belongs
  // to the library and not to the factory object.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  factory = m_library.Factory();
  // Dropped before the filter is created, and the factory is released before the next check, so
  // the S_FALSE there can only be the filter's doing.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  factory->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  filter->Release();
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(FramecatchModuleTest, AnswersItsInterfacesAndItsPins) {
  IBaseFilter* filter = m_library.CreateGrabber();
  ASSERT_NE(filter, nullptr);
  for (const IID* iid : {&IID_IUnknown, &IID_IFrameGrabber, &IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist,
                         &IID_IAMovieSetup}) {
    IUnknown* answer = nullptr;
    EXPECT_EQ(filter->QueryInterface(*iid, reinterpret_cast<void**>(&answer)), S_OK);
    // Every successful query hands out a reference. EXPECT_EQ does not stop the test, hence the
    // null check before giving it back.
    if (answer != nullptr) answer->Release();
  }
  // Starts as a non-null value that is not a real object, so the null check after the call proves
  // that a failed query clears the caller's pointer.
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(filter->QueryInterface(kOwnerOnly, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(filter->QueryInterface(IID_IFrameGrabber, nullptr), E_POINTER);

  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_FrameGrabberFilter);
  for (auto [name, direction] : {std::pair{OLESTR("XForm In"), PINDIR_INPUT}, std::pair{OLESTR("XForm Out"), PINDIR_OUTPUT}}) {
    IPin* pin = nullptr;
    // Fatal on failure, because the pin is dereferenced on the next lines.
    ASSERT_EQ(filter->FindPin(name, &pin), S_OK);
    PIN_INFO info{};
    EXPECT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.dir, direction);
    // The string object makes this compare characters; two plain pointers would compare addresses.
    EXPECT_TRUE(std::basic_string<WCHAR>(info.achName) == name);
    EXPECT_EQ(info.pFilter, filter);
    // QueryPinInfo adds a reference to the filter it reports, and the caller has to give it back
    // or the filter outlives the test.
    info.pFilter->Release();
    pin->Release();
  }
  IPin* pin = nullptr;
  EXPECT_EQ(filter->FindPin(OLESTR("Input"), &pin), VFW_E_NOT_FOUND);
  filter->Release();
}

TEST_F(FramecatchModuleTest, AggregatedFilterAnswersThroughItsOwner) {
  IClassFactory* factory = m_library.Factory();
  ASSERT_NE(factory, nullptr);
  Owner owner;
  IBaseFilter* refused = nullptr;
  // COM lets an aggregating caller ask for nothing but IUnknown at creation, since the owner needs
  // the inner object's own identity to control its lifetime. Any other interface is refused.
  EXPECT_EQ(factory->CreateInstance(&owner, IID_IBaseFilter, reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);
  // This IUnknown is the inner object's own: it does not lead back to the owner, so the owner can
  // forward queries to it without going round in circles.
  ASSERT_EQ(factory->CreateInstance(&owner, IID_IUnknown, reinterpret_cast<void**>(&owner.inner)), S_OK);
  factory->Release();

  IFrameGrabber* frames = nullptr;
  // The owner forwards this query to the filter, whose interface counts its references on the
  // owner: one becomes two.
  ASSERT_EQ(owner.QueryInterface(IID_IFrameGrabber, reinterpret_cast<void**>(&frames)), S_OK);
  EXPECT_EQ(owner.references, 2u) << "the reference is the owner's";
  IUnknown* back = nullptr;
  // The way back: the filter's interface passes the query to the owner, which answers with itself.
  // The count goes to three, and the two releases below bring it back to one.
  ASSERT_EQ(frames->QueryInterface(kOwnerOnly, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back, &owner);
  back->Release();
  frames->Release();
  EXPECT_EQ(owner.references, 1u);
  // Released last, once no interface of the filter is out any more.
  owner.inner->Release();
}

// For comparing library paths, whose letter case may differ between the registry and the test.
std::string Lower(const std::string& text) { return platform::text::ToLowerAscii(text); }

TEST_F(FramecatchModuleTest, RegistersItsClassAndItsMapperEntryAndRemovesBoth) {
  const std::string library = testing_support::LibraryBeside("framecatch");
  const std::string classKey = "CLSID\\" + platform::com::GuidToString(CLSID_FrameGrabberFilter);
  ASSERT_TRUE(testing_support::RegisterComServer(library));

  platform::RegKey key, server;
  ASSERT_TRUE(key.Open(platform::RegRoot::ClassesRoot, classKey));
  EXPECT_EQ(key.QueryString(""), "FC Image Grabber");
  ASSERT_TRUE(server.Open(platform::RegRoot::ClassesRoot, classKey + "\\InprocServer32"));
  EXPECT_EQ(Lower(server.QueryString("").value_or("")), Lower(library));
  EXPECT_EQ(server.QueryString("ThreadingModel"), "Both");
  // Closed before the class is unregistered, so the test has no handle open on keys that are about
  // to be deleted. The variable key is used again for the check after removal.
  key.Close();
  server.Close();

  const auto registered = testing_support::FindRegisteredFilter(CLSID_FrameGrabberFilter);
  ASSERT_TRUE(registered.has_value());
  EXPECT_EQ(registered->name, "FC Image Grabber");
  EXPECT_EQ(registered->data.merit, 0x00200000u);
  // Fatal, because both entries are indexed below: the input pin first, then the output pin.
  ASSERT_EQ(registered->data.pins.size(), 2u);
  EXPECT_EQ(registered->data.pins[0].flags, 0u);  // input: not rendered, not zero, not many
  EXPECT_EQ(registered->data.pins[1].flags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
  for (const dshow::FilterDataPin& pin : registered->data.pins) {
    ASSERT_EQ(pin.types.size(), 1u);
    EXPECT_TRUE(pin.types[0].first == GUID_NULL && pin.types[0].second == GUID_NULL) << "any media type";
  }

  // Registered, the class is created as a graph builder creates it.
  IFrameGrabber* created = nullptr;
  // Goes through the registry entries just written instead of the fixture's own library handle, so
  // it also proves that they lead to a working class.
  ASSERT_EQ(CoCreateInstance(CLSID_FrameGrabberFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IFrameGrabber,
                             reinterpret_cast<void**>(&created)),
            S_OK);
  created->Release();
  // Asks COM to drop in-process libraries that report they can unload; the object has to be
  // released first for that to apply here.
  CoFreeUnusedLibraries();

  // With true as the second argument the same helper unregisters, as the two lookups below
  // confirm.
  ASSERT_TRUE(testing_support::RegisterComServer(library, true));
  EXPECT_FALSE(key.Open(platform::RegRoot::ClassesRoot, classKey));
  EXPECT_FALSE(testing_support::FindRegisteredFilter(CLSID_FrameGrabberFilter).has_value());
  // Gone already: still a success.
  EXPECT_TRUE(testing_support::RegisterComServer(library, true));
}

}  // namespace
}  // namespace framecatch

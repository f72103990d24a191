// Linux stand-in of the DirectShow declarations: the interfaces, structures, codes and
// identifiers that filters, pins and graphs use, with the names, slot order, layouts and
// GUID values they have on Windows, over the COM basics of com.h. There is no filter
// graph manager here; graphs of our own drive filters through these interfaces.
// Included through directshow.h only.
#pragma once

#include <cstdint>

#include "platform/com.h"

using BYTE = std::uint8_t;
using LONGLONG = std::int64_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using WCHAR = OLECHAR;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using REFERENCE_TIME = LONGLONG;
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

#ifndef TRUE
// Declares the DirectShow types and interfaces that filters, pins and graphs share, for builds
// where the SDK is not there. Nothing here runs: the interfaces are pure virtual, and the code on
// either side of a connection implements them. Structures carry formats and buffer sizes between
// those parts, and the codes and identifiers at the end are what calls return and what
// QueryInterface and media types compare. The order of virtual methods and of structure members is
// part of the contract, so entries may not be moved, inserted or dropped.
#define TRUE 1
#define FALSE 0
#endif
// UTF-16 literals, as L"..." is on Windows.
#define OLESTR(text) u##text

// Right and bottom lie just outside the area, so the width is right - left: 0 and 640 make 640
// pixels.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Describes one picture in memory. Rows of RGB pictures are padded to a multiple of 4 bytes: 5
// pixels of 24 bits take 15 bytes and occupy 16.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // The sign matters for RGB: a positive height means that the bottom row comes first in memory, a
  // negative one that the top row does. Take the absolute value before computing sizes.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  // May be 0 for BI_RGB, in which case the size has to be computed from width, height and bit
  // count.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// 4 + 4 + 4 + 2 + 2 and six members of 4 bytes make 40. The number also has to match biSize, by
// which readers recognize the structure.
static_assert(sizeof(BITMAPINFOHEADER) == 40);
inline constexpr DWORD BI_RGB = 0;

// The format block of a media type whose formattype is FORMAT_VideoInfo.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // In units of 100 ns: 25 frames a second give 400000.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
// Two rectangles of 16 bytes, two rates of 4, one time of 8 and the header of 40 make 88; the time
// falls on offset 40, so no padding is needed.
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// Describes what flows over a connection. Plain assignment copies only the pointers, so two copies
// would share one format block; a real copy needs a new block and a reference added to pUnk.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  // Readers must check formattype and this size before they cast pbFormat: a VIDEOINFOHEADER needs
  // at least 88 bytes.
  ULONG cbFormat;
  // Allocated with the COM task allocator, and freed with it by whoever owns the media type.
  BYTE* pbFormat;
};

// What two pins agree on for their buffers. A 640 x 480 picture of 2 bytes a pixel needs a
// cbBuffer of 614400; cbPrefix bytes come in front of that and are not part of it.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
// Counts characters including the closing zero, so a name has at most 127; longer ones must be cut
// when they are copied into the arrays below.
inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;
// Makes GetBuffer return at once with VFW_E_TIMEOUT when no buffer is free, instead of waiting.
inline constexpr DWORD AM_GBF_NOWAIT = 4;

// The structures and interfaces below point to one another, so the names have to be known before
// their definitions.
struct IBaseFilter;
struct IFilterGraph;
struct IEnumFilters;
struct IEnumMediaTypes;

struct PIN_INFO {
  // Comes back with a reference added; whoever called QueryPinInfo releases it, or the filter is
  // never freed.
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  // Referenced for the caller like the filter in PIN_INFO, but null while the filter is in no
  // graph.
  IFilterGraph* pGraph;
};

// The filter mapper's records of a filter's pins.
struct REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};

struct REGFILTERPINS {
  LPWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const WCHAR* strConnectsToPin;
  // The number of entries in the array at lpMediaType.
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
};

// Flags to be combined: a rendered output pin is 0x2 | 0x8 = 0xA. They say the same as the
// separate BOOL members of REGFILTERPINS.
enum { REG_PINFLAG_B_ZERO = 0x1, REG_PINFLAG_B_RENDERER = 0x2, REG_PINFLAG_B_MANY = 0x4, REG_PINFLAG_B_OUTPUT = 0x8 };

// Its one method follows the three of IUnknown, so it has slot 3 counted from 0. The slots of
// IMediaFilter and IBaseFilter continue from there.
struct IPersist : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
};

// Times are in units of 100 ns, so 10000000 is one second.
struct IReferenceClock : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) = 0;
  // Signals the event once, when the clock reaches baseTime + streamTime. The cookie is what
  // Unadvise takes to cancel it.
  virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                               DWORD_PTR* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                   HSEMAPHORE semaphore, DWORD_PTR* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) = 0;
};

struct IMediaFilter : IPersist {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  // start is the clock time at which stream time 0 falls: with a start of 50000000, a sample
  // stamped 400000 is due at 50400000, that is 40 ms in.
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
  // Can return VFW_S_STATE_INTERMEDIATE while a change of state is still going on. That is a
  // success code, so testing for failure alone does not tell whether the state is reached.
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
  // A null clock is allowed and means running without timing.
  virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) = 0;
};

struct IPin;
struct IEnumPins;

struct IBaseFilter : IMediaFilter {
  virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) = 0;
  // Takes the identifiers that IPin::QueryId gives out, so the two must agree.
  virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) = 0;
  // The filter keeps the graph pointer without adding a reference, because the graph already holds
  // the filter and the two would keep each other alive. A null graph means that the filter is
  // being removed.
  virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) = 0;
};

struct IPin : IUnknown {
  // Called on the output pin, which settles the type and then calls ReceiveConnection on the
  // receiver. The type may be null or only partly filled in, leaving the choice to the pins.
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  // Gives a reference that the caller releases, or VFW_E_NOT_CONNECTED.
  virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) = 0;
  // Fills a structure of the caller with a copy, whose format block the caller then frees.
  virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) = 0;
  // The text comes from the COM task allocator and is freed by the caller.
  virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) = 0;
  // A refusal is S_FALSE, which SUCCEEDED lets through; compare with S_OK.
  virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
  // Comes from another thread than the samples, and must free a Receive that is blocked. Samples
  // are turned away until EndFlush.
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
  // S_FALSE means that fewer pins than asked for were left. Each pin returned carries a reference
  // for the caller.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) = 0;
};

struct IEnumMediaTypes : IUnknown {
  // Each type is a separate allocation: the caller frees its format block, releases its pUnk, and
  // then frees the structure itself.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) = 0;
};

struct IFilterGraph : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IMediaEventSink : IUnknown {
  // The meaning of the two parameters depends on the code; they are as wide as a pointer and can
  // carry one.
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// One buffer on its way through the graph. Its last Release hands it back to the allocator instead
// of destroying it, so holding on to samples can starve the stream.
struct IMediaSample : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) = 0;
  // Returns the capacity itself, not a result code; GetActualDataLength likewise returns the bytes
  // in use.
  virtual LONG STDMETHODCALLTYPE GetSize() = 0;
  // Gives stream times relative to the start passed to Run, or VFW_E_SAMPLE_TIME_NOT_SET when the
  // sample has none.
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // The yes-or-no questions of this interface answer with S_OK or S_FALSE, so SUCCEEDED would take
  // both for yes.
  virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) = 0;
  virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
  // S_FALSE and a null type mean that the format is the same as before. Any other type is a change
  // from this sample on, and the caller frees it.
  virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
};

struct IMemAllocator : IUnknown {
  // Has to come before Commit. The allocator may settle on other values than those requested, so
  // callers must go by actual.
  virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  // Also wakes threads waiting in GetBuffer, which then fail; without that, stopping could hang.
  virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
  // Waits until a sample is free unless AM_GBF_NOWAIT is given, and fails with VFW_E_NOT_COMMITTED
  // outside Commit and Decommit.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                              DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) = 0;
  // Tells the input pin which allocator was chosen. With readOnly set, the receiver must not
  // change the buffers in place.
  virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
  // A receiver that needs the sample after returning must add a reference of its own.
  virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};

// Late or early frames, told upstream by renderers.
enum QualityMessageType { Famine = 0, Flood = 1 };
// Passed by value, so size and member order matter to the call itself. Proportion is in
// thousandths, 1000 being the full rate, and Late is positive when frames come too late.
struct Quality {
  QualityMessageType Type;
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};
struct IQualityControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality quality) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) = 0;
};

// Seeking and position, which a transform filter's output pin passes upstream.
struct IMediaSeeking : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) = 0;
  // A null format stands for the one currently set.
  virtual HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                      const GUID* sourceFormat) = 0;
  // The positions are read and can be written back, depending on the flags, so callers must pass
  // variables they can afford to see changed.
  virtual HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                 DWORD stopFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRate(double rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRate(double* rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) = 0;
};

using REFTIME = double;

struct IMediaPosition : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Rate(double rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Rate(double* rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* canSeek) = 0;
  virtual HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* canSeek) = 0;
};

struct IAMovieSetup : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Register() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};

// The codes with the values Windows gives them.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
// The codes with S in their names are positive and pass SUCCEEDED, though they say something other
// than S_OK.
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
inline constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;
// The literal does not fit a signed 32-bit number, hence the cast; 0x80040204 becomes -2147220988,
// and the negative sign is what FAILED tests.
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020A);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022A);
inline constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022E);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = static_cast<HRESULT>(0x80040251);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = static_cast<HRESULT>(0x80040266);

// In a partly filled media type this leaves the field open, so it matches whatever the other side
// offers.
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Compared by value in QueryInterface: a wrong digit still compiles, but the interface is then not
// found. Being inline, the constants can be defined in a header that several sources include.
inline constexpr IID IID_IPersist = {0x0000010c, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPin = {0x56a86891, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56a86892, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {0x89c31040, 0x846b, 0x11ce, {0x97, 0xd3, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr IID IID_IFilterGraph = {0x56a8689f, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaFilter = {0x56a86899, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56a86895, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IReferenceClock = {0x56a86897, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaSample = {0x56a8689a, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMemAllocator = {0x56a8689c, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMemInputPin = {0x56a8689d, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaEventSink = {0x56a868a2, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IQualityControl = {0x56a868a5, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36b73880, 0xc2c8, 0x11cf, {0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60}};
inline constexpr IID IID_IMediaPosition = {0x56a868b2, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IAMovieSetup = {0xa3d8cec0, 0x7e5a, 0x11cf, {0xbb, 0xc5, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x20}};

// Major type and subtype are compared separately, and both have to fit before a connection is
// accepted.
inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MEDIASUBTYPE_YUY2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RGB565 = {0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555 = {0xe436eb7c, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
// Tells how pbFormat is to be read; here it holds a VIDEOINFOHEADER. The block of
// FORMAT_VideoInfo2 is laid out differently and must not be read through that structure.
inline constexpr GUID FORMAT_VideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr GUID FORMAT_VideoInfo2 = {0xf72a76a0, 0xeb0a, 0x11d0, {0xac, 0xe4, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};
// The DirectShow filters category, where filters register by default.
inline constexpr CLSID CLSID_LegacyAmFilterCategory = {
    0x083863f1, 0x70de, 0x11d0, {0xbd, 0x40, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};

// DirectShow, and the COM it stands on, for the filter of framecatch and its test
// filters. Windows: the SDK's own headers. Linux: declarations of our own with the same
// names, identifiers and layouts (directshow_posix.h), over the COM basics.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>
#include <dvdmedia.h>
#include <control.h>
#include <evcode.h>
#include <vfwmsgs.h>
#else
#include "platform/directshow_posix.h"
#endif

// The engine's result codes: 0, or the code of the last failure. A failure sets its
// code and the operation returns 0; the next status report carries the code ("&sc=").
#pragma once

enum ResultCode : int {
  kResultNone = 0,
  // The update list.
  kResultServerListNotFetched = 121,   // the server's allverx.dat not fetched
  kResultServerListUnreadable = 122,   // the server's allverx.dat not readable
  kResultLocalListUnreadable = 123,    // the installation's allverx.dat not readable
  // The installation.
  kResultNotAllDownloaded = 130,       // installation started before every archive was downloaded
  kResultExtractionCancelled = 131,    // a file stayed in use, or the user cancelled
  kResultExtractionFailed = 132,       // an archive not extracted, a file not backed up, the journal not written
  // The post-setup script and the version list.
  kResultPostSetupNotFetched = 141,    // postsetup.dat not fetched
  kResultPostSetupPathUnresolved = 142,  // a post-setup path holds neither variable
  kResultArchiveNotDownloaded = 143,   // update archives, or a post-setup archive, not downloaded
  kResultPostSetupArchiveNotExtracted = 144,
  kResultRegDllFailed = 145,           // "regdll" failed
  kResultExecWaitDelFailed = 146,      // "execwaitdel" failed
  kResultExecWaitFailed = 147,         // "execwait" failed
  kResultVersionListNotCopied = 148,   // allverx.dat not copied into the installation folder
  kResultStatusNotRemoved = 149,       // update.status not deleted
  // The self-update.
  kResultUpdaterNotDownloaded = 201,   // RUDU.exe.dat not downloaded
  kResultUpdaterCopyNotMade = 202,     // the updater's temporary copy not made
  kResultUpdaterCopyNotStarted = 203,  // the updater's temporary copy not started
  kResultUpdaterVersionNotRecorded = 204,
  kResultUpdaterNotInstalled = 205,    // the new updater not extracted, not trusted or not put in place
};

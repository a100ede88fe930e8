// The installer's exit codes: what WinMain returns, and so the process's exit code. Several endings
// share a value; each has a name of its own, so that the place that ends the run says why. Any other
// code is passed on as it came: msiexec's exit code, the package integrity check's code, or the error
// of clearing the MSI status values. The table of when each is returned: install/README.md.
#pragma once

// The runtime was installed; the destination page ended with an answer other than OK, Cancel or
// Back.
constexpr int kExitSuccess = 0;
constexpr int kExitTestPageShown = 0;
constexpr int kExitNewerBuildInstalled = 0;
constexpr int kExitDownloadOnlyCompleted = 0;
// A silent download-only run whose configuration asks to ignore it.
constexpr int kExitDownloadOnlyIgnored = 0;

constexpr int kExitAnotherInstallRunning = -1;
// The installed build of this release is a static installation and STATIC is not set.
constexpr int kExitReinstallRefused = -1;
constexpr int kExitLockFileNotCreated = -1;
// The configuration URL is not found, cannot be reached, or the user gave up on reaching it.
constexpr int kExitConfigUrlUnavailable = -1;
constexpr int kExitMsiexecNotFound = -1;

// /h, or an /installurl that is not a URL.
constexpr int kExitUsageShown = -2;
constexpr int kExitStoppedBySponsorOffer = -2;

constexpr int kExitNotEnoughDiskSpace = -3;
// The configuration URL names a .msi file that is not found.
constexpr int kExitMsiUrlNotFound = -7;
constexpr int kExitCancelledOnDestination = -20;
constexpr int kExitSilentDownloadFailed = -62;
// A downloaded package is missing or fails its digest.
constexpr int kExitPackageNotVerified = -63;
constexpr int kExitDecompressionFailed = -64;
// The download page, or the welcome page shown again after Back, did not end with OK.
constexpr int kExitDownloadPageNotCompleted = -65;
// A refused switch or settings file.
constexpr int kExitConfigNotLoaded = -80;
// A setting that does not fit where the flow keeps it (MSI_CMDLINE, CMDLINE, METHOD or INSTALLDIR in
// the msiexec options; /installurl, /installmethod): refused, never cut.
constexpr int kExitSettingTooLong = -80;
// The runtime settings file cannot be written before the installation.
constexpr int kExitSettingsNotExported = -80;

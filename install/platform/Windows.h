// The emulated Windows machine: include this one header. Each area has its own folder of headers (and
// their .cpp files); add an include line here for a new public header. The machine's own headers
// (machine/) are private to the platform and never included here.
#pragma once

#include "WinTypes.h"

#include "WinBrowseFolder.h"
#include "WinCmdLine.h"
#include "WinCodePage.h"
#include "WinCom.h"
#include "WinCrt.h"
#include "WinCrypt.h"
#include "WinDialog.h"
#include "WinDialogUnits.h"
#include "WinError.h"
#include "WinFile.h"
#include "WinFileMapping.h"
#include "WinFolders.h"
#include "WinGdi.h"
#include "WinGuid.h"
#include "WinHandle.h"
#include "WinInet.h"
#include "WinKnownFolders.h"
#include "WinLocale.h"
#include "WinMenu.h"
#include "WinMessage.h"
#include "WinModule.h"
#include "WinOle.h"
#include "WinPipe.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinRegistryTypes.h"
#include "WinResource.h"
#include "WinSecurity.h"
#include "WinShell.h"
#include "WinSync.h"
#include "WinSystem.h"
#include "WinThread.h"
#include "WinTime.h"
#include "WinToolhelp.h"
#include "WinUi.h"
#include "WinUrlMon.h"
#include "WinUser.h"
#include "WinWebBrowser.h"
#include "WinWideFile.h"

// The program's entry, defined by a program linked with the platform's start-up (wpx_winmain), which
// calls it with the program's module handle, the command line after the program's name and
// SW_SHOWNORMAL; its result is the process exit code.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

// The emulated Windows machine: include this one header. Each area has its own header (and its own
// .cpp in this folder); add an include line here for a new area.
#pragma once

#include "WinTypes.h"

#include "WinCodePage.h"
#include "WinCrt.h"
#include "WinError.h"
#include "WinFile.h"
#include "WinFileMapping.h"
#include "WinFolders.h"
#include "WinGuid.h"
#include "WinHandle.h"
#include "WinInet.h"
#include "WinKnownFolders.h"
#include "WinLocale.h"
#include "WinMachine.h"
#include "WinModule.h"
#include "WinOle.h"
#include "WinRegistry.h"
#include "WinSecurity.h"
#include "WinSync.h"
#include "WinSystem.h"
#include "WinThread.h"
#include "WinTime.h"
#include "WinToolhelp.h"
#include "WinUi.h"
#include "WinWideFile.h"

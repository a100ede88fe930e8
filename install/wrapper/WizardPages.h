// The installer's wizard pages: welcome, destination folder, connection error, installation
// incomplete and the retry splash; IDialog and the page conventions they share.
#pragma once

#include "ChangeFolder.h"
#include "ErrorHelpDialog.h"
#include "IDialog.h"
#include "PageStyle.h"
#include "RetrySplashScreen.h"
#include "SetupCompleteError.h"
#include "WelcomeDialog.h"

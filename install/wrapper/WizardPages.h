// The installer's wizard pages: welcome, destination folder, connection error, installation
// incomplete and the retry splash; IDialog and the page conventions they share.
#pragma once

#include "wrapper/ChangeFolder.h"
#include "wrapper/ErrorHelpDialog.h"
#include "wrapper/IDialog.h"
#include "wrapper/PageStyle.h"
#include "wrapper/RetrySplashScreen.h"
#include "wrapper/SetupCompleteError.h"
#include "wrapper/WelcomeDialog.h"

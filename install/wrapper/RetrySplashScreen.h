// The splash shown while a previous update completes (dialog 2043): no caption and no buttons; its
// creator ends it. Escape (or the script's "click 2") ends a splash run modally by itself.
#pragma once

#include "wrapper/PageStyle.h"

class CRetrySplashScreen : public CDialogImpl<CRetrySplashScreen> {
public:
    enum { IDD = 2043 };

    BEGIN_MSG_MAP(CRetrySplashScreen)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorDlg(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL &);

private:
    pages::PageStyle style;
};

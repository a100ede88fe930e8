// The welcome page (dialog 110): Install goes on, Cancel asks first and records the decline; the
// check box asks for another destination folder.
#pragma once

#include "wrapper/PageStyle.h"

class CWelcomeDialog : public CAxDialogImpl<CWelcomeDialog>, public pages::Page<CWelcomeDialog> {
public:
    enum { IDD = 110 };

    // In: the initial state of "Change destination folder"; out: its state when the page ended with
    // IDOK.
    bool changeFolder = false;
    // Hides that check box.
    bool hideChangeFolder = false;

    BEGIN_MSG_MAP(CWelcomeDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    NOTIFY_HANDLER(487001, NM_CLICK, OnLink)
    NOTIFY_HANDLER(487001, NM_RETURN, OnLink)
    NOTIFY_HANDLER(487002, NM_CLICK, OnLink)
    NOTIFY_HANDLER(487002, NM_RETURN, OnLink)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnOK(WORD, WORD, HWND, BOOL &);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL &);

private:
};

// The connection-error page (dialog 109): a message, a link-like help address and Retry or Cancel.
#pragma once

#include "wrapper/PageStyle.h"

class CErrorHelpDialog : public CAxDialogImpl<CErrorHelpDialog>, public pages::Page<CErrorHelpDialog> {
public:
    enum { IDD = 109 };

    // Id of the string shown as the message (the flow passes 2029).
    UINT messageId = 0;

    BEGIN_MSG_MAP(CErrorHelpDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    COMMAND_ID_HANDLER(205, OnHelpLink)
    COMMAND_ID_HANDLER(IDOK, OnRetry)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnHelpLink(WORD, WORD, HWND, BOOL &);
    LRESULT OnRetry(WORD, WORD, HWND, BOOL &);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL &);

private:
    HFONT smallFont = nullptr;
};

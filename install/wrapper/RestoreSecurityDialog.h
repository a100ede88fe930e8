// The offer to restore hidden security prompts (dialog 120): its check box is the answer; Next and
// Back end it, nothing else does.
#pragma once

#include "res/resource.h"
#include "wrapper/IDialog.h"
#include "wrapper/PageStyle.h"
#include "wrapper/SecurityPrompts.h"

class CRestoreSecurityDialog : public CAxDialogImpl<CRestoreSecurityDialog>,
                               public pages::Page<CRestoreSecurityDialog>,
                               public IDialog {
public:
    enum { IDD = 120 };

    // The page reads and updates data, which outlives it.
    explicit CRestoreSecurityDialog(RestoreSecurityData &data) : data(data) {}

    // 1 (Next) or IDC_BACK (Back), with data.restore updated.
    int Show() override;

    BEGIN_MSG_MAP(CRestoreSecurityDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    MESSAGE_HANDLER(WM_CTLCOLORBTN, OnCtlColorStatic)
    COMMAND_ID_HANDLER(IDOK, OnNext)
    COMMAND_ID_HANDLER(IDC_BACK, OnBack)
    COMMAND_ID_HANDLER(IDCANCEL, OnIgnoredCancel)
    NOTIFY_HANDLER(6005, NM_CLICK, OnLink)
    NOTIFY_HANDLER(6005, NM_RETURN, OnLink)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnNext(WORD, WORD, HWND, BOOL &);
    LRESULT OnBack(WORD, WORD, HWND, BOOL &);
    LRESULT OnIgnoredCancel(WORD, WORD, HWND, BOOL &) { return 0; } // Escape leaves the page open

private:
    void end(int code);

    RestoreSecurityData &data;
};

// The notice that the browser plug-in is disabled (dialog 119), the first of the end-of-install panes
// when it applies. Only its Next button ends it.
#pragma once

#include "wrapper/IDialog.h"
#include "wrapper/PageStyle.h"

class COrvikPluginDialog : public CAxDialogImpl<COrvikPluginDialog>,
                           public pages::Page<COrvikPluginDialog>,
                           public IDialog {
public:
    enum { IDD = 119 };

    COrvikPluginDialog() = default;

    // 1 (Next).
    int Show() override;

    BEGIN_MSG_MAP(COrvikPluginDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    COMMAND_ID_HANDLER(IDOK, OnNext)
    COMMAND_ID_HANDLER(IDCANCEL, OnIgnoredCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnNext(WORD, WORD, HWND, BOOL &);
    LRESULT OnIgnoredCancel(WORD, WORD, HWND, BOOL &) { return 0; } // Escape leaves the page open

private:
};

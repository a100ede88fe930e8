// The completion page (dialog 117): the success title (plain or the sponsor's), the notes that apply,
// and the offer to restart the browser. Close ends it with 2, Back with IDC_BACK.
#pragma once

#include "res/resource.h"
#include "wrapper/IDialog.h"
#include "wrapper/PageStyle.h"
#include "wrapper/SecurityPrompts.h"

class CSetupComplete : public CAxDialogImpl<CSetupComplete>,
                       public pages::Page<CSetupComplete>,
                       public IDialog {
public:
    enum { IDD = 117 };

    // The page reads data and writes its restartBrowser; data outlives the page.
    explicit CSetupComplete(SetupCompleteData &data) : data(data) {}
    ~CSetupComplete() override;

    // 2 (Close) or IDC_BACK (Back).
    int Show() override;

    BEGIN_MSG_MAP(CSetupComplete)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    COMMAND_ID_HANDLER(3041, OnUpdateSettingsLink)
    COMMAND_ID_HANDLER(3046, OnSecurityLevelLink)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    COMMAND_ID_HANDLER(IDC_BACK, OnBack)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnUpdateSettingsLink(WORD, WORD, HWND, BOOL &);
    LRESULT OnSecurityLevelLink(WORD, WORD, HWND, BOOL &);
    LRESULT OnClose(WORD, WORD, HWND, BOOL &);
    LRESULT OnBack(WORD, WORD, HWND, BOOL &);

private:
    void showControl(int id, bool visible);
    void paintIcon(HWND control, HDC dc);
    void releaseIcon();

    SetupCompleteData &data;
    HBITMAP icon = nullptr;
    HDC iconDc = nullptr;
    HGDIOBJ previousBitmap = nullptr;
};

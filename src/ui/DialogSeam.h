#pragma once
// Every modal dialog and message box of the program goes through here, so that
// tests can answer them without a person. In the program a request shows the
// real modal dialog; under a script it still runs a nested event loop, so the
// socket and the timer keep being served exactly as while a real dialog is open.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDialog;
class QWidget;
class TfrmReplace;

struct DialogRequest {
    enum Kind { ConnectionSettings, InputQuery, Message, FindReplace, Conflict, TrustCertificate };
    enum MessageKind { mtError, mtWarning, mtInformation, mtConfirmation };
    enum Buttons { mbOK = 1, mbYesNo = 2, mbOKCancel = 3, mbCancel = 4 };

    Kind kind = Message;
    QString caption;
    QStringList prompts;   // field labels of an input dialog
    QStringList values;    // initial field values
    QStringList placeholders; // hints shown in empty fields
    QString text;          // message text
    MessageKind messageKind = mtInformation;
    Buttons buttons = mbOK;
    QStringList checks;    // captions of the tick boxes (find and replace, connection settings)
    QList<bool> ticked;    // their initial states
    QWidget* form = nullptr; // find and replace: the program's own dialog, shown as it is
};

struct DialogReply {
    enum Button { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrMerge = 20, mrOverwrite = 21, mrTrust = 22 };
    Button button = mrNone;
    QStringList values;    // the fields as confirmed
    QList<bool> ticked = {}; // the tick boxes as left (find and replace)
    bool accepted() const { return button == mrOk || button == mrYes; }
};

namespace DialogSeam {

using Script = std::function<DialogReply(const DialogRequest&)>;

// Installs a script that answers every request; an empty function restores real dialogs.
void SetScript(Script script);
bool HasScript();

// Shows the request modally (or hands it to the script inside a nested event loop).
DialogReply Run(QWidget* parent, const DialogRequest& request);

// What the Connection Settings dialog edits.
struct ConnectionChoice {
    QString server;
    QString login;
    bool tls = false;       // "Use TLS"
    bool reconnect = false; // "Reconnect when the connection drops"
    bool mcp = true;        // "Use MCP": answer the server's MCP greeting
};

// A certificate no authority vouches for: first seen (changed false), or not
// the one trusted before for this server (changed true).
struct CertificateQuestion {
    QString server;      // "host:port"
    QString fingerprint; // SHA-256 of the certificate now presented
    QString trusted;     // the fingerprint trusted before (changed only)
    QString details;     // why no authority vouches for it, one reason a line
    bool changed = false;
};

// Convenience forms.
bool ConnectionSettings(QWidget* parent, ConnectionChoice& choice);
// mrTrust ("Trust", or "Trust the new certificate") or mrCancel.
DialogReply::Button TrustCertificate(QWidget* parent, const CertificateQuestion& question);
DialogRequest TrustCertificateRequest(const CertificateQuestion& question);
// example: shown in the empty field ("#12:name this none this").
bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                const QString& example = {});
// The find-and-replace dialog, kept by the program so its fields and ticks last
// between uses. A script is shown them and may answer new ones (also with
// Cancel: what was typed stays, as in the real dialog); an answer without them
// leaves the dialog's own. True on OK.
bool FindReplace(QWidget* parent, TfrmReplace* form);
void ShowError(QWidget* parent, const QString& text);
void ShowMessage(QWidget* parent, const QString& text);
DialogReply::Button MessageDlg(QWidget* parent, const QString& text, DialogRequest::MessageKind kind,
                               DialogRequest::Buttons buttons);

// A message box that opens once the handler running now has returned. Socket
// and timer handlers (and the examiners they call) use it: a modal loop inside
// them would stall the terminal or the queue. `then` gets the button pressed;
// a box whose parent has gone by then opens without a parent.
void ShowMessageLater(QWidget* parent, const QString& text,
                      DialogRequest::MessageKind kind = DialogRequest::mtInformation,
                      DialogRequest::Buttons buttons = DialogRequest::mbOK,
                      std::function<void(DialogReply::Button)> then = {});

// The real "Connection Settings" dialog for a request, built but not shown.
std::unique_ptr<QDialog> MakeConnectionSettingsDialog(QWidget* parent, const DialogRequest& request);

} // namespace DialogSeam

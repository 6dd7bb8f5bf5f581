/*
 * Routes every modal question through one entry point, Run, which either hands the request to an
 * installed script or builds the matching real dialog. Each convenience function fills a
 * DialogRequest, calls Run and copies the DialogReply back into its caller's values. A script
 * therefore sees the same fields and initial values the dialog would show. The script is a single
 * function held in file-local static state, shared by all callers, and it stays in effect until
 * replaced. Answers carry values and ticks by position, in the order the request listed them.
 */
#include "DialogSeam.h"

#include "ConflictDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "tarnwickReplace.h"

namespace {

// A function-local static, empty until SetScript installs a script.
DialogSeam::Script& script()
{
    static DialogSeam::Script s;
    return s;
}

// Reads the edited fields back by the object names that MakeConnectionSettingsDialog gives them,
// so the two must agree. There is one tick per requested check box, in order, and a cancelled
// dialog's reply carries no values or ticks.
DialogReply runConnectionSettings(QWidget* parent, const DialogRequest& req)
{
    const std::unique_ptr<QDialog> dlg = DialogSeam::MakeConnectionSettingsDialog(parent, req);
    DialogReply reply;
    if (dlg->exec() == QDialog::Accepted) {
        reply.button = DialogReply::mrOk;
        reply.values = {dlg->findChild<QLineEdit*>(QStringLiteral("eServer"))->text(),
                        dlg->findChild<QLineEdit*>(QStringLiteral("eLogin"))->text()};
        reply.ticked.clear();
        for (qsizetype i = 0; i < req.checks.size(); ++i)
            reply.ticked << dlg->findChild<QCheckBox*>(QStringLiteral("ckOption%1").arg(i))->isChecked();
    } else {
        reply.button = DialogReply::mrCancel;
    }
    return reply;
}

DialogReply runInputQuery(QWidget* parent, const DialogRequest& req)
{
    QInputDialog dlg(parent);
    dlg.setWindowTitle(req.caption);
    dlg.setLabelText(req.prompts.value(0));
    dlg.setTextValue(req.values.value(0));
    // Wide enough for the window manager to show the caption whole (with the
    // program's name it adds, in its own larger bold font, and its buttons), and
    // the example. The field sets the width: the dialog's layout overrides its own.
    if (auto* edit = dlg.findChild<QLineEdit*>()) {
        edit->setPlaceholderText(req.placeholders.value(0));
        const QFontMetrics fm(edit->font());
        const QString title = req.caption + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
        // The width is the largest of three values: 300, one and a half times the title's width
        // plus 100, and the example's width plus 40. A 200-pixel title and a 250-pixel example
        // give max(300, 400, 290) = 400.
        edit->setMinimumWidth(std::max({300, fm.horizontalAdvance(title) * 3 / 2 + 100,
                                    fm.horizontalAdvance(req.placeholders.value(0)) + 40}));
    }
    DialogReply reply;
    if (dlg.exec() == QDialog::Accepted) {
        reply.button = DialogReply::mrOk;
        // Only an accepted dialog returns the text; Cancel leaves the caller's value alone.
        reply.values = {dlg.textValue()};
    } else {
        reply.button = DialogReply::mrCancel;
    }
    return reply;
}

DialogReply runFindReplace(const DialogRequest& req)
{
    // The request carries the program's own find-and-replace dialog. Anything else answers Cancel
    // with no fields, which leaves that dialog's fields untouched.
    auto* form = qobject_cast<TfrmReplace*>(req.form);
    if (!form)
        return {DialogReply::mrCancel, {}};
    // The find field starts focused and fully selected, so typing replaces the last search.
    form->eFind->setFocus();
    form->eFind->selectAll();
    DialogReply reply;
    reply.button = form->exec() == QDialog::Accepted ? DialogReply::mrOk : DialogReply::mrCancel;
    // Fields and ticks are reported on Cancel too, so what was typed is kept, as in the real
    // dialog.
    reply.values = {form->eFind->text(), form->eReplace->text()};
    reply.ticked = {form->ckSelection->isChecked(), form->ckAll->isChecked(), form->ckCase->isChecked()};
    return reply;
}

DialogReply runMessage(QWidget* parent, const DialogRequest& req)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (req.messageKind) {
    case DialogRequest::mtError: icon = QMessageBox::Critical; break;
    case DialogRequest::mtWarning: icon = QMessageBox::Warning; break;
    case DialogRequest::mtInformation: icon = QMessageBox::Information; break;
    case DialogRequest::mtConfirmation: icon = QMessageBox::Question; break;
    }
    // mbOK, and any value not matched below, shows a single OK button.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (req.buttons == DialogRequest::mbYesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    else if (req.buttons == DialogRequest::mbOKCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if (req.buttons == DialogRequest::mbCancel)
        buttons = QMessageBox::Cancel;
    // An empty caption falls back to the application's name.
    QMessageBox box(icon, req.caption.isEmpty() ? QApplication::applicationName() : req.caption, req.text,
                    buttons, parent);
    // Plain text: server text must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Ok: return {DialogReply::mrOk, {}};
    case QMessageBox::Yes: return {DialogReply::mrYes, {}};
    case QMessageBox::No: return {DialogReply::mrNo, {}};
    // Anything other than OK, Yes or No reads as Cancel.
    default: return {DialogReply::mrCancel, {}};
    }
}

DialogReply runTrustCertificate(QWidget* parent, const DialogRequest& req)
{
    // An error kind gets the critical icon and any other kind gets a warning; the buttons are
    // added below.
    QMessageBox box(req.messageKind == DialogRequest::mtError ? QMessageBox::Critical : QMessageBox::Warning,
                    req.caption, req.text, QMessageBox::NoButton, parent);
    // Plain text: the server's name and the reasons come from outside.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The trust button's caption comes from the request's first prompt, which
    // TrustCertificateRequest words differently for each case.
    QPushButton* trust = box.addButton(req.prompts.value(0), QMessageBox::AcceptRole);
    trust->setObjectName(QStringLiteral("btnTrust"));
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Enter must never trust a certificate by accident.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Only a click on the trust button trusts. Cancel, Escape or closing the box all give
    // mrCancel.
    return {box.clickedButton() == trust ? DialogReply::mrTrust : DialogReply::mrCancel, {}};
}

} // namespace

namespace DialogSeam {

void SetScript(Script s)
{
    // Replaces any earlier script; an empty function makes Run show real dialogs again.
    script() = std::move(s);
}

bool HasScript()
{
    return static_cast<bool>(script());
}

DialogReply Run(QWidget* parent, const DialogRequest& request)
{
    // The script is copied out, so the copy that answers stays valid even if it calls SetScript.
    if (Script s = script()) {
        // Like a real modal dialog: a nested loop that keeps serving events while "open".
        DialogReply reply;
        QEventLoop loop;
        // The zero-delay timer starts the script only once the nested loop is running, so events
        // already queued are served around it, as under a real modal dialog. The script's answer
        // then ends the loop.
        QTimer::singleShot(0, &loop, [&] {
            reply = s(request);
            loop.quit();
        });
        loop.exec();
        return reply;
    }
    switch (request.kind) {
    case DialogRequest::ConnectionSettings: return runConnectionSettings(parent, request);
    case DialogRequest::InputQuery: return runInputQuery(parent, request);
    case DialogRequest::Message: return runMessage(parent, request);
    case DialogRequest::FindReplace: return runFindReplace(request);
    case DialogRequest::Conflict: return RunConflictDialog(parent, request);
    case DialogRequest::TrustCertificate: return runTrustCertificate(parent, request);
    }
    // Reached only for a kind outside the enum. The default reply has mrNone and counts as not
    // accepted.
    return {};
}

// The choice changes only on OK or Yes. Server and login come back as the first two values.
bool ConnectionSettings(QWidget* parent, ConnectionChoice& choice)
{
    DialogRequest req;
    req.kind = DialogRequest::ConnectionSettings;
    req.caption = QStringLiteral("Connection Settings");
    req.prompts = {QStringLiteral("Server"), QStringLiteral("Login")};
    req.values = {choice.server, choice.login};
    req.placeholders = {QStringLiteral("host:port, for example moo.example.org:7777"),
                        QStringLiteral("for example connect <name> <password>")};
    req.checks = {QStringLiteral("Use TLS"), QStringLiteral("Reconnect when the connection drops"),
                  QStringLiteral("Use MCP")};
    req.ticked = {choice.tls, choice.reconnect, choice.mcp};
    const DialogReply reply = Run(parent, req);
    if (!reply.accepted())
        return false;
    choice.server = reply.values.value(0);
    choice.login = reply.values.value(1);
    // An answer without the tick boxes leaves them as they were.
    if (reply.ticked.size() == req.checks.size()) {
        choice.tls = reply.ticked.at(0);
        choice.reconnect = reply.ticked.at(1);
        choice.mcp = reply.ticked.at(2);
    }
    return true;
}

DialogRequest TrustCertificateRequest(const CertificateQuestion& q)
{
    DialogRequest req;
    req.kind = DialogRequest::TrustCertificate;
    // The raw server, fingerprint and earlier fingerprint travel in values, in that order, so a
    // script can read them without parsing the text.
    req.values = {q.server, q.fingerprint, q.trusted};
    if (q.changed) {
        req.caption = QStringLiteral("Certificate Changed");
        req.messageKind = DialogRequest::mtError;
        req.prompts = {QStringLiteral("Trust the new certificate"), QStringLiteral("Cancel")};
        // %1 is the server, %2 the fingerprint trusted before, and %3 the one presented now.
        req.text = QStringLiteral("The certificate of %1 is not the one you trusted before.\n\n"
                                  "Someone may be intercepting the connection and reading what you send, "
                                  "your password included. Or the server's administrators replaced the "
                                  "certificate; ask them before you trust the new one.\n\n"
                                  "The connection was refused.\n\n"
                                  "Trusted before (SHA-256):\n%2\n\nPresented now (SHA-256):\n%3")
                       .arg(q.server, q.trusted, q.fingerprint);
    } else {
        req.caption = QStringLiteral("Unknown Certificate");
        req.messageKind = DialogRequest::mtWarning;
        req.prompts = {QStringLiteral("Trust"), QStringLiteral("Cancel")};
        // Here %2 is the list of reasons from details and %3 is the presented fingerprint.
        req.text = QStringLiteral("No certificate authority vouches for the certificate of %1:\n%2\n\n"
                                  "Its SHA-256 fingerprint is\n%3\n\n"
                                  "If the server's administrators publish a fingerprint, compare it. "
                                  "Trust makes Tarnwick accept this certificate for this server from now "
                                  "on, and warn you if it ever changes.")
                       .arg(q.server, q.details, q.fingerprint);
    }
    return req;
}

DialogReply::Button TrustCertificate(QWidget* parent, const CertificateQuestion& question)
{
    // Any answer other than mrTrust, including mrOk from a script, becomes mrCancel.
    return Run(parent, TrustCertificateRequest(question)).button == DialogReply::mrTrust ? DialogReply::mrTrust
                                                                                       : DialogReply::mrCancel;
}

bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                const QString& example)
{
    DialogRequest req;
    req.kind = DialogRequest::InputQuery;
    req.caption = caption;
    req.prompts = {prompt};
    req.values = {value};
    // Without an example no placeholder is set, and runInputQuery's lookup of the first
    // placeholder then gives an empty hint.
    if (!example.isEmpty())
        req.placeholders = {example};
    const DialogReply reply = Run(parent, req);
    if (!reply.accepted())
        return false;
    // The caller's value changes only when the answer is accepted.
    value = reply.values.value(0);
    return true;
}

bool FindReplace(QWidget* parent, TfrmReplace* form)
{
    DialogRequest req;
    req.kind = DialogRequest::FindReplace;
    // The request mirrors the dialog's current captions, fields and ticks, so a script sees what
    // the real dialog would show.
    req.caption = form->windowTitle();
    req.prompts = {form->Label1->text(), form->Label2->text()};
    req.values = {form->eFind->text(), form->eReplace->text()};
    req.checks = {form->ckSelection->text(), form->ckAll->text(), form->ckCase->text()};
    req.ticked = {form->ckSelection->isChecked(), form->ckAll->isChecked(), form->ckCase->isChecked()};
    req.form = form;
    const DialogReply reply = Run(parent, req);
    // Fields are written back whenever the answer has exactly two values, and ticks whenever it
    // has exactly three, whether or not it was accepted. Any other count leaves the dialog's own.
    if (reply.values.size() == 2) {
        form->eFind->setText(reply.values.at(0));
        form->eReplace->setText(reply.values.at(1));
    }
    if (reply.ticked.size() == 3) {
        form->ckSelection->setChecked(reply.ticked.at(0));
        form->ckAll->setChecked(reply.ticked.at(1));
        form->ckCase->setChecked(reply.ticked.at(2));
    }
    return reply.accepted();
}

void ShowError(QWidget* parent, const QString& text)
{
    // An error box with a single OK button; the answer is dropped.
    MessageDlg(parent, text, DialogRequest::mtError, DialogRequest::mbOK);
}

void ShowMessage(QWidget* parent, const QString& text)
{
    MessageDlg(parent, text, DialogRequest::mtInformation, DialogRequest::mbOK);
}

// No caption is set, so the real box is titled with the application's name.
DialogReply::Button MessageDlg(QWidget* parent, const QString& text, DialogRequest::MessageKind kind,
                               DialogRequest::Buttons buttons)
{
    DialogRequest req;
    req.kind = DialogRequest::Message;
    req.text = text;
    req.messageKind = kind;
    req.buttons = buttons;
    return Run(parent, req).button;
}

void ShowMessageLater(QWidget* parent, const QString& text, DialogRequest::MessageKind kind,
                      DialogRequest::Buttons buttons, std::function<void(DialogReply::Button)> then)
{
    // The guard becomes null if the parent is destroyed before the timer fires, and the box then
    // opens without a parent.
    QPointer<QWidget> guardedParent(parent);
    // The timer's context is the application rather than the parent, so the call still happens
    // after the parent is gone.
    QTimer::singleShot(0, qApp, [guardedParent, text, kind, buttons, then = std::move(then)] {
        const DialogReply::Button button = MessageDlg(guardedParent.data(), text, kind, buttons);
        if (then)
            then(button);
    });
}

std::unique_ptr<QDialog> MakeConnectionSettingsDialog(QWidget* parent, const DialogRequest& req)
{
    // The caller owns the returned dialog; every widget below is parented to it and is destroyed
    // with it.
    auto dlg = std::make_unique<QDialog>(parent);
    dlg->setWindowTitle(req.caption);
    // A fixed-size dialog: no minimise or maximise buttons.
    dlg->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* form = new QFormLayout(dlg.get());
    // Every control whole at its natural size, whatever the fonts.
    form->setSizeConstraint(QLayout::SetFixedSize);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    auto* eServer = new QLineEdit(req.values.value(0), dlg.get());
    auto* eLogin = new QLineEdit(req.values.value(1), dlg.get());
    // These object names, and ckOption<i> below, are how runConnectionSettings reads the answer
    // back.
    eServer->setObjectName(QStringLiteral("eServer"));
    eLogin->setObjectName(QStringLiteral("eLogin"));
    eServer->setPlaceholderText(req.placeholders.value(0));
    eLogin->setPlaceholderText(req.placeholders.value(1));
    // The login input is hidden because the login line carries the password, as its hint shows.
    eLogin->setEchoMode(QLineEdit::Password);
    // Wide enough for the longer hint and a typical address.
    const QFontMetrics fm(eServer->font());
    int wide = 300;
    for (const QString& hint : req.placeholders)
        wide = qMax(wide, fm.horizontalAdvance(hint) + 24);
    eServer->setMinimumWidth(wide);
    eLogin->setMinimumWidth(wide);
    form->addRow(req.prompts.value(0), eServer);
    form->addRow(req.prompts.value(1), eLogin);
    for (qsizetype i = 0; i < req.checks.size(); ++i) {
        auto* check = new QCheckBox(req.checks.at(i), dlg.get());
        check->setObjectName(QStringLiteral("ckOption%1").arg(i));
        // A missing initial state reads as unticked.
        check->setChecked(req.ticked.value(i));
        form->addRow(QString(), check);
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg.get());
    QObject::connect(box, &QDialogButtonBox::accepted, dlg.get(), &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg.get(), &QDialog::reject);
    form->addRow(box);
    return dlg;
}

} // namespace DialogSeam

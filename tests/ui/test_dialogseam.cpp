// The dialog seam's real dialogs and its message box for after the running handler.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "DialogSeam.h"

namespace {

// Calls `inspect` with the modal dialog once it is open, from inside its loop.
void WhenModalOpens(std::function<void(QWidget*)> inspect)
{
    // The timer has no parent and is started before the modal call blocks. Its timeout keeps
    // firing inside the dialog's own event loop, polling every 5 ms until a modal widget is
    // active.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            // deleteLater is used because the timer is still emitting timeout while this lambda
            // runs. Stopping it first keeps a later tick from inspecting the same dialog twice.
            poll->deleteLater();
            inspect(modal);
        }
    });
    poll->start();
}

TEST(DialogSeamReal, MessageBoxWithASingleCancelButton)
{
    // This test needs the real box, so no script may be installed. The fixture below installs one
    // and clears it again.
    ASSERT_FALSE(DialogSeam::HasScript());
    QStringList buttons;
    WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Each button's standard value is kept as a number, so the final check is a plain string
        // comparison. mbCancel must yield Cancel and no other button.
        for (QAbstractButton* b : box->buttons())
            buttons << QString::number(box->standardButton(b));
        // The angle brackets check that the text is shown as plain text, not read as rich-text
        // markup.
        EXPECT_EQ(box->text(), QStringLiteral("Waiting for <the> server"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Cancel)->click();
    });
    // WhenModalOpens was armed before this blocking call. The click on Cancel ends the box's loop,
    // and the pressed button comes back as mrCancel.
    const DialogReply::Button pressed = DialogSeam::MessageDlg(nullptr, QStringLiteral("Waiting for <the> server"),
                                                               DialogRequest::mtInformation, DialogRequest::mbCancel);
    EXPECT_EQ(pressed, DialogReply::mrCancel);
    EXPECT_EQ(buttons, QStringList{QString::number(QMessageBox::Cancel)});
}

TEST(DialogSeamReal, ConnectionSettingsGivesHintsAndShowsEveryControlWhole)
{
    DialogRequest req;
    req.kind = DialogRequest::ConnectionSettings;
    req.caption = QStringLiteral("Connection Settings");
    req.prompts = {QStringLiteral("Server"), QStringLiteral("Login")};
    req.values = {QString(), QString()};
    req.placeholders = {QStringLiteral("host:port, for example moo.example.org:7777"),
                        QStringLiteral("for example connect <name> <password>")};
    // The dialog is built but never executed, so it can be inspected and laid out without a modal
    // loop.
    const std::unique_ptr<QDialog> dlg = DialogSeam::MakeConnectionSettingsDialog(nullptr, req);
    auto* server = dlg->findChild<QLineEdit*>(QStringLiteral("eServer"));
    auto* login = dlg->findChild<QLineEdit*>(QStringLiteral("eLogin"));
    ASSERT_NE(server, nullptr);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(server->placeholderText(), req.placeholders[0]);
    EXPECT_EQ(login->placeholderText(), req.placeholders[1]);
    EXPECT_EQ(login->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);

    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Every control lies whole inside the dialog, at least at its natural height,
    // and the hints fit their fields.
    const QRect inside = dlg->rect();
    const QList<QWidget*> controls = dlg->findChildren<QWidget*>();
    // findChildren searches all descendants, but only visible direct children are checked below.
    ASSERT_GE(controls.size(), 5);
    for (QWidget* c : controls) {
        if (!c->isVisible() || c->parentWidget() != dlg.get())
            continue;
        SCOPED_TRACE(c->metaObject()->className());
        // mapTo gives the child's top-left in dialog coordinates; with its size, this is the
        // rectangle that must fit inside dlg->rect().
        const QRect r(c->mapTo(dlg.get(), QPoint(0, 0)), c->size());
        EXPECT_TRUE(inside.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(c->height(), c->minimumSizeHint().height());
    }
    // Each field must be wide enough to show its whole placeholder in its own font.
    for (QLineEdit* e : {server, login})
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->placeholderText()));
    dlg->hide();
}

class DialogSeamLater : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every request is recorded by its text and answered with Cancel, so no real box opens in
        // these tests.
        DialogSeam::SetScript([this](const DialogRequest& req) {
            shown << req.text;
            return DialogReply{DialogReply::mrCancel, {}};
        });
    }
    // Clearing the script after each test restores the real dialogs for the tests that follow.
    void TearDown() override { DialogSeam::SetScript({}); }
    QStringList shown;
};

TEST_F(DialogSeamLater, OpensAfterTheRunningHandlerAndReportsTheButton)
{
    QStringList order;
    DialogReply::Button got = DialogReply::mrNone;
    // A zero-time single shot runs the lambda as an event handler once the wait loop below starts
    // processing events.
    QTimer::singleShot(0, [&] {
        DialogSeam::ShowMessageLater(nullptr, QStringLiteral("Verb not found."), DialogRequest::mtError,
                                     DialogRequest::mbCancel, [&](DialogReply::Button b) {
                                         order << QStringLiteral("box answered");
                                         got = b;
                                     });
        order << QStringLiteral("handler returned");
        // ShowMessageLater must return before the script sees the request. The handler finishes
        // first, and only then is the box shown and its button reported.
        EXPECT_TRUE(shown.isEmpty());
    });
    // got starts as mrNone, so any reply ends this wait of up to 2000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got != DialogReply::mrNone; }, 2000));
    EXPECT_EQ(order, (QStringList{"handler returned", "box answered"}));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Verb not found.")});
    EXPECT_EQ(got, DialogReply::mrCancel);
}

TEST_F(DialogSeamLater, AParentGoneBeforeTheBoxOpensIsNoHarm)
{
    // The parent is deleted before any event runs, yet the deferred message must still reach the
    // script.
    auto* parent = new QWidget;
    DialogSeam::ShowMessageLater(parent, QStringLiteral("late"));
    delete parent;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000));
    EXPECT_EQ(shown, QStringList{QStringLiteral("late")});
}

} // namespace

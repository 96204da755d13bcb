/*
 * Lays out a fixed-size dialog that asks for a file name to receive into and a size, with a browse
 * button that fills the name from a save dialog. On closing with OK, FormClose copies the text of
 * both edits into FileName and FileSize; closing in any other way leaves both as they were.
 */
#include "app/ReceiveDialog.h"

#include "platform/SysUtils.h"
#include "toolkit/QtText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace lantern {

// Starts as null.
TReceiveDialog* ReceiveDialog = nullptr;

TReceiveDialog::TReceiveDialog(QWidget* Parent) : TForm(Parent)
{
    setObjectName(QStringLiteral("ReceiveDialog"));
    setWindowTitle(tr("受信ﾌｧｲﾙ"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(384, 92);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(4, 20, 349, 20);

    Label1 = new QLabel(tr("受信ﾌｧｲﾙ(&F)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 4);
    Label1->adjustSize();
    // The label's mnemonic moves the focus to the name edit.
    Label1->setBuddy(Edit1);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(356, 19, 23, 22);
    SpeedButton1->setAutoRaise(true); // flat
    // The browse button takes no focus, so tabbing skips it.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));

    // The size edit starts at "0".
    Edit2 = new QLineEdit(QStringLiteral("0"), this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(4, 64, 105, 20);

    Label2 = new QLabel(tr("受信ｻｲｽﾞ(&S)"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 48);
    Label2->adjustSize();
    Label2->setBuddy(Edit2);

    OKBtn = new QPushButton(tr("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(224, 60, 75, 25);
    CancelBtn = new QPushButton(tr("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(304, 60, 75, 25);
    BindModalResult(OKBtn, mrOk);
    BindModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OKBtn);
    SetCancelButton(CancelBtn);

    // Tab goes name, size, OK, Cancel.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave); // asks before overwriting
    SaveDialog1->setFileMode(QFileDialog::AnyFile);      // in an existing folder
    // "*" rather than "*.*": here a file name need not have an extension.
    SaveDialog1->setNameFilter(tr("すべてのﾌｧｲﾙ (*)"));
    // Qt's own file dialog is used instead of the platform's.
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);

    OnClick(SpeedButton1, [this] { SpeedButton1Click(); });
}

void TReceiveDialog::showEvent(QShowEvent* Event)
{
    // Centres the dialog on the primary screen's free area before each showing; without a screen
    // it stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    TForm::showEvent(Event);
}

void TReceiveDialog::SpeedButton1Click()
{
    // Cancelling or picking nothing leaves the name edit unchanged.
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return;
    Edit1->setText(SaveDialog1->selectedFiles().constFirst());
}

void TReceiveDialog::FormClose(TCloseAction& Action)
{
    (void)Action;
    // Only OK stores the values; Cancel keeps the earlier FileName and FileSize.
    if (GetModalResult() != mrOk)
        return;
    FileName = FromQString(Edit1->text());
    // The size text is converted with 0 given as the default.
    FileSize = StrToIntDef(FromQString(Edit2->text()), 0);
}

} // namespace lantern

/*
 * A dialog that asks for a PEM certificate file and its key file, each in a line edit with a
 * Browse button beside it. CertFile and KeyFile return the edits' text with surrounding spaces
 * trimmed. OK goes through the overridden accept. It keeps the dialog open while only one of the
 * two names is given, or while the pair cannot be loaded, and shows the reason in a message box.
 * Cancel closes without any check.
 */
#include "app/TlsCertificateDialog.h"

#include "app/TlsChoice.h"
#include "net/TlsContext.h"
#include "toolkit/Application.h"
#include "toolkit/QtText.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lantern {

namespace {

QWidget* FileRow(QWidget* Parent, QLineEdit* Edit, QPushButton* Browse)
{
    auto* row = new QWidget(Parent);
    auto* layout = new QHBoxLayout(row);
    // Zero margins line the edit and its button up with the other rows of the form.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Edit, 1);
    layout->addWidget(Browse);
    return row;
}

} // namespace

TTlsCertificateDialog::TTlsCertificateDialog(QWidget* Parent, const QString& CertFile, const QString& KeyFile)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("TlsCertificateDialog"));
    setWindowTitle(tr("TLS certificate"));
    EditCert = new QLineEdit(CertFile, this);
    EditCert->setObjectName(QStringLiteral("EditCert"));
    EditKey = new QLineEdit(KeyFile, this);
    EditKey->setObjectName(QStringLiteral("EditKey"));
    auto* browseCert = new QPushButton(tr("&Browse..."), this);
    auto* browseKey = new QPushButton(tr("B&rowse..."), this);
    // Each lambda uses this dialog as its connection context, so the connection ends when the
    // dialog is destroyed.
    connect(browseCert, &QPushButton::clicked, this, [this] { Browse(EditCert, tr("Certificate (PEM)")); });
    connect(browseKey, &QPushButton::clicked, this, [this] { Browse(EditKey, tr("Key (PEM)")); });

    auto* note = new QLabel(tr("Both empty: a self-signed certificate for localhost, 127.0.0.1 and ::1, kept in %1.")
                                .arg(QString::fromStdString(ConfigFolder())),
                            this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // QDialog::accept is virtual, so a call through this member pointer still reaches the accept
    // override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(tr("&Certificate:"), FileRow(this, EditCert, browseCert));
    form->addRow(tr("&Key:"), FileRow(this, EditKey, browseKey));
    form->addRow(note);
    form->addRow(buttons);
    resize(460, sizeHint().height());
}

QString TTlsCertificateDialog::CertFile() const
{
    return EditCert->text().trimmed();
}

QString TTlsCertificateDialog::KeyFile() const
{
    return EditKey->text().trimmed();
}

void TTlsCertificateDialog::Browse(QLineEdit* Edit, const QString& Caption)
{
    // The edit's current text is the starting location. Cancelling returns an empty name, and the
    // edit keeps its text.
    const QString file = QFileDialog::getOpenFileName(this, Caption, Edit->text(), tr("PEM files (*.pem *.crt *.key);;All files (*)"));
    if (!file.isEmpty())
        Edit->setText(file);
}

void TTlsCertificateDialog::accept()
{
    // Told now rather than at the next Run, which checks again (the files may change).
    std::string error;
    // A mismatch means exactly one of the two is empty. When both are empty the dialog is accepted
    // without loading anything.
    if (CertFile().isEmpty() != KeyFile().isEmpty())
        error = FromQString(tr("Give both the certificate and its key, or neither."));
    else if (!CertFile().isEmpty() && !TTlsContext::FromFiles(CertFile().toStdString(), KeyFile().toStdString(), error))
        error = FromQString(tr("TLS: %1").arg(QString::fromStdString(error)));
    if (!error.empty()) {
        Application->MessageBox(error, FromQString(windowTitle()), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    QDialog::accept();
}

} // namespace lantern

#pragma once
// Asks for the TLS certificate and its key (PEM files); both empty means the self-signed
// certificate for localhost in the configuration folder.
#include <QDialog>

class QLineEdit;

namespace lantern {

class TTlsCertificateDialog : public QDialog {
    Q_OBJECT
public:
    TTlsCertificateDialog(QWidget* Parent, const QString& CertFile, const QString& KeyFile);

    QLineEdit* EditCert;
    QLineEdit* EditKey;

    QString CertFile() const;
    QString KeyFile() const;

private:
    void Browse(QLineEdit* Edit, const QString& Caption);
    void accept() override;
};

} // namespace lantern

#pragma once
// The receive-file dialog: which file the bytes from a client go into, and how many.
// One shared instance; it keeps the name and size of the last OK for the next showing.
#include "toolkit/Form.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <string>

namespace lantern {

class TReceiveDialog : public TForm {
    Q_OBJECT
public:
    explicit TReceiveDialog(QWidget* Parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QToolButton* SpeedButton1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QFileDialog* SaveDialog1;

    std::string FileName; // CP932
    int FileSize = 0;

protected:
    void showEvent(QShowEvent* Event) override;
    void FormClose(TCloseAction& Action) override;

private:
    void SpeedButton1Click();
};

extern TReceiveDialog* ReceiveDialog;

} // namespace lantern

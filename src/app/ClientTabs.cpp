#include "app/ClientTabs.h"

#include "app/ClientForm.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

namespace lantern {

TClientTabs::TClientTabs(QWidget* Parent) : QWidget(Parent), tabs_(new QTabWidget(this))
{
    setObjectName(QStringLiteral("ClientTabs"));
    setWindowTitle(tr("Clients"));
    resize(720, 560);
    tabs_->setTabsClosable(true);
    tabs_->setMovable(true);
    tabs_->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int Index) {
        if (QWidget* page = tabs_->widget(Index))
            page->close(); // as closing its window: an attached form disconnects first
    });
}

TClientTabs::~TClientTabs() = default;

void TClientTabs::Show(TClientForm* Form)
{
    if (!Holds(Form)) {
        tabs_->addTab(Form, Form->windowTitle());
        Form->OnClosed = [this, Form] { Closed(Form); };
    }
    closing_ = false;
    if (tabs_->count() == 1)
        tabs_->setCurrentWidget(Form);
    if (!isVisible())
        show();
}

void TClientTabs::SetTitle(TClientForm* Form, std::uint64_t Number)
{
    const int index = tabs_->indexOf(Form);
    if (index >= 0)
        tabs_->setTabText(index, QString::number(Number) + QLatin1Char(' ') + Form->windowTitle());
}

void TClientTabs::Raise(TClientForm* Form)
{
    if (!Holds(Form))
        return;
    tabs_->setCurrentWidget(Form);
    show();
    raise();
    activateWindow();
}

int TClientTabs::Count() const
{
    return tabs_->count();
}

bool TClientTabs::Holds(const TClientForm* Form) const
{
    return tabs_->indexOf(const_cast<TClientForm*>(Form)) >= 0;
}

void TClientTabs::Closed(TClientForm* Form)
{
    const int index = tabs_->indexOf(Form);
    if (index < 0)
        return;
    tabs_->removeTab(index);
    Form->OnClosed = nullptr;
    Form->hide();
    if (closing_ && tabs_->count() == 0) {
        closing_ = false;
        hide();
    }
}

void TClientTabs::closeEvent(QCloseEvent* Event)
{
    std::vector<QWidget*> pages;
    for (int i = 0; i < tabs_->count(); ++i)
        pages.push_back(tabs_->widget(i));
    for (QWidget* page : pages)
        page->close();
    if (tabs_->count() == 0) {
        Event->accept();
        return;
    }
    // Attached forms go once their connections have ended; the window goes with the last.
    closing_ = true;
    Event->ignore();
}

} // namespace lantern

#pragma once
// Drives a widget through a drag as Qt would: enter, moves, then leave or drop, each event
// sent straight to the widget. Every call returns the action the widget answered with
// (Qt::IgnoreAction when it refused).
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <string>
#include <vector>

namespace lantern::test {

struct TDragSession {
    QWidget& Target;
    QMimeData Data;
    Qt::DropActions Actions = Qt::CopyAction | Qt::MoveAction;
    Qt::MouseButtons Buttons = Qt::LeftButton;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    QPoint Position{10, 20};

    explicit TDragSession(QWidget& target) : Target(target) {}

    void SetFiles(const std::vector<std::string>& utf8Paths)
    {
        QList<QUrl> urls;
        for (const std::string& path : utf8Paths)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
        Data.setUrls(urls);
    }

    Qt::DropAction Enter()
    {
        QDragEnterEvent event(Position, Actions, &Data, Buttons, Modifiers);
        return Send(event);
    }
    Qt::DropAction Move()
    {
        QDragMoveEvent event(Position, Actions, &Data, Buttons, Modifiers);
        return Send(event);
    }
    Qt::DropAction Drop()
    {
        QDropEvent event(QPointF(Position), Actions, &Data, Qt::NoButton, Modifiers);
        return Send(event);
    }
    void Leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&Target, &event);
    }

private:
    Qt::DropAction Send(QDropEvent& event)
    {
        event.setAccepted(false);
        QCoreApplication::sendEvent(&Target, &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
};

} // namespace lantern::test
